/*
 * Checks that copy_key turns a Windows path into a short name that is the same for different
 * spellings of one path and different for other paths. Keys are compared with each other, not with
 * fixed values, so only their form is pinned down.
 */
#include "forms/copy_key.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CopyKey, EverySpellingOfOneRecordMeetsAndOtherRecordsDoNot) {
  const std::string key = forms::copy_key(R"(C:\Games\Nabelo\nabelo.ini)");
  // Seven characters of "nabelo-" and then 16 lower-case hex digits.
  EXPECT_EQ(key.size(), 7u + 16u);
  EXPECT_TRUE(key.starts_with("nabelo-")) << key;
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef", 7), std::string::npos) << key;
  struct Case {
    const char* name;
    const char* path;
    bool same;
  } const cases[] = {
      {"another case", R"(c:\GAMES\nabelo\NABELO.INI)", true},
      {"forward slashes", "C:/Games/Nabelo/nabelo.ini", true},
      {"runs of separators", R"(C:\\Games\Nabelo\\\nabelo.ini)", true},
      {"dot and dot-dot steps", R"(C:\Games\.\Other\..\Nabelo\nabelo.ini)", true},
      {"a step above the drive stays on it", R"(C:\..\Games\Nabelo\nabelo.ini)", true},
      {"another folder", R"(C:\Games\Nabelo2\nabelo.ini)", false},
      {"another drive", R"(D:\Games\Nabelo\nabelo.ini)", false},
      {"another name", R"(C:\Games\Nabelo\memory.ini)", false},
      {"a share of the same name", R"(\\C:\Games\Nabelo\nabelo.ini)", false},
  };
  // Rows marked false matter as much: a doubled separator at the very start means a share, so it
  // must not be folded like the runs inside a path.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(forms::copy_key(c.path) == key, c.same);
  }
}

TEST(CopyKey, JapaneseNamesMeetInAnyCaseOfTheirLatinLetters) {
  // 日本語フォルダ\Ｎａｂｅｌｏ.ini: fullwidth letters fold too.
  const char* upper = "C:\\\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\\\xEF\xBC\xAE\xEF\xBD\x81.ini";
  const char* lower = "c:\\\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\\\xEF\xBD\x8E\xEF\xBD\x81.INI";
  EXPECT_EQ(forms::copy_key(upper), forms::copy_key(lower));
  // This folder name lacks only its last character, which must be enough to change the key.
  EXPECT_NE(forms::copy_key(upper),
            forms::copy_key("C:\\\xE6\x97\xA5\xE6\x9C\xAC\\\xEF\xBC\xAE\xEF\xBD\x81.ini"));
}

}  // namespace
