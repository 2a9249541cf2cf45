/*
 * Checks the wording of record faults twice: the cause table against its own lookup, then the
 * lookup against words spelled out here.
 */
#include "game/record_faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "win32/profile_file.h"

namespace {

TEST(RecordFaults, EachCauseHasOneRowAndItsWords) {
  std::set<int> seen;
  for (const RecordFaultCause& cause : record_fault_causes()) {
    // insert() gives false in .second for a number already seen, so a repeated row fails here.
    EXPECT_TRUE(seen.insert(cause.error).second) << "a second row for " << cause.error;
    EXPECT_NE(cause.error, 0);
    EXPECT_STREQ(record_fault_words(cause.error), cause.words);
  }
  // The loop above would pass a wrongly worded row, since table and lookup would still agree;
  // these literals catch it.
  struct Case {
    int error;
    const char* words;
  } const cases[] = {
      {EACCES, "書き込み禁止"},
      {EROFS, "書き込み禁止"},
      {ENOSPC, "ディスクがいっぱい"},
#ifdef EDQUOT
      {EDQUOT, "ディスクがいっぱい"},
#endif
      {EFBIG, "ファイルが大きすぎる"},
      {ENOENT, "フォルダがない"},
      {EISDIR, "通常のファイルではない"},
      {win32::profile_file::kNotRegularFile, "通常のファイルではない"},
      // A bad path or argument says nothing of what stands at the path.
      {EINVAL, "書き込みエラー"},
      {EIO, "書き込みエラー"},
      {kRecordUnreadable, "ファイルが読めない"},
      {-2, "書き込みエラー"},
  };
  for (const Case& c : cases) {
    // Names the error number in a failure, as all cases share one expectation.
    SCOPED_TRACE(c.error);
    EXPECT_STREQ(record_fault_words(c.error), c.words);
  }
}

}  // namespace
