/*
 * Maps the error of a failed or refused record write to the short phrase the menu shows, by a
 * linear search of one constant table.
 */
#include "game/record_faults.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "win32/profile_file.h"

namespace {

constexpr const char* kProtected = "書き込み禁止";
constexpr const char* kDiskFull = "ディスクがいっぱい";
constexpr const char* kTooLarge = "ファイルが大きすぎる";
constexpr const char* kNoFolder = "フォルダがない";
constexpr const char* kNoOrdinaryFile = "通常のファイルではない";
constexpr const char* kUnreadable = "ファイルが読めない";

// Several errors may share one phrase; the first matching row wins, so each value needs only one.
constexpr RecordFaultCause kCauses[] = {
    {EACCES, kProtected},
    {EPERM, kProtected},
    {EROFS, kProtected},
#ifdef EDQUOT  // not every C library has it
    {EDQUOT, kDiskFull},
#endif
    {ENOSPC, kDiskFull},
    {EFBIG, kTooLarge},
    {ENOENT, kNoFolder},
    {ENOTDIR, kNoFolder},
    {EISDIR, kNoOrdinaryFile},
    {ELOOP, kNoOrdinaryFile},
    {win32::profile_file::kNotRegularFile, kNoOrdinaryFile},
    {kRecordUnreadable, kUnreadable},
};

}  // namespace

// The view points at static storage, so it stays valid after the call.
std::span<const RecordFaultCause> record_fault_causes() { return kCauses; }

const char* record_fault_words(int error) {
  const auto row = std::find_if(std::begin(kCauses), std::end(kCauses),
                                [error](const RecordFaultCause& cause) { return cause.error == error; });
  // 0 has no row either and would read as a failure, so Show_record_fault tests for it first.
  return row == std::end(kCauses) ? kOtherWriteFault : row->words;
}
