/*
 * Checks the helpers around the game: closing forms, waiting, and finding, reading and writing the
 * profile. The tests work on a simulated desktop with its own clock and describe the executable in
 * executable_info. The helpers are free functions that take no desktop or path, so that object has
 * to exist and be filled in before they are called. From the folder, the install folders and the
 * settings folder follows the profile's path, which reading and writing then share.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string_view>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "forms/profile_location.h"
#include "rgn/mod_RGN_UserFunction.h"
#include "sim_game.h"
#include "temp_folder.h"

namespace {

using forms::sim::ProcessEnded;
using namespace mod_RGN_UserFunction;

// Gives the names in the order in which the application lists its forms, so comparing with a
// vector checks the order too.
std::vector<std::string> loaded_names(const forms::App& app) {
  std::vector<std::string> names;
  for (const forms::Form* form : app.Forms()) names.push_back(form->Name());
  return names;
}

TEST(Closing, EitherMainFormClosedByTheSystemEndsTheProgramWithEveryFormClosed) {
  for (const bool via_menu_form : {false, true}) {
    SCOPED_TRACE(via_menu_form ? "frmMenu" : "Form1");
    test::SimGame game;
    game.start();
    int queries = 0;
    const auto count = [&queries, &game](forms::Form& form) {
      // The old handler is copied before it is replaced, so the wrapper calls the original and not
      // itself. The count goes up before that call because the last handler ends the process by an
      // exception and does not return.
      auto handler = form.OnQueryUnload;
      form.OnQueryUnload = [&queries, handler](int16_t& cancel, int16_t mode) {
        ++queries;
        handler(cancel, mode);
      };
    };
    count(game.form);
    count(game.menu);
    // Closing one main form has to bring down the other. Running the test from both sides shows
    // that neither depends on being closed first.
    game.sim.close_request_at(10, via_menu_form ? game.menu.hwnd() : game.form.hwnd());
    EXPECT_THROW(game.sim.run(), ProcessEnded);
    EXPECT_EQ(queries, 2) << "each form's handler runs once";
    // The process ends inside the second handler: the two main forms are mid-close, and
    // every other form has been closed.
    EXPECT_EQ(loaded_names(game.app), (std::vector<std::string>{"Form1", "frmMenu"}));
    EXPECT_TRUE(game.form.closing());
    EXPECT_TRUE(game.menu.closing());
  }
}

TEST(UnloadOthers, KeepsOnlyTheFormOfThatExactName) {
  test::SimDesktop desktop;
  // Two names differ only in their first letter's case. A comparison that ignored case would keep
  // both and fail the test.
  forms::Form a{"Alpha", {}}, b{"Beta", {}}, c{"beta", {}};
  for (forms::Form* f : {&a, &b, &c}) desktop.app.Load(*f);
  RGN_UnloadOthers("beta");
  EXPECT_EQ(loaded_names(desktop.app), (std::vector<std::string>{"beta"}));
  EXPECT_FALSE(desktop.sim.exists(a.hwnd()));
}

TEST(Wait, HandlesPendingEventsFirstThenSleeps) {
  test::SimDesktop desktop;
  forms::Form form{"Form", {}};
  desktop.app.Load(form);
  form.Show();
  // A time no event can have, standing for a press not handled yet.
  int64_t handled_at = -1;
  form.OnMouseDown = [&](int16_t, int16_t, float, float) { handled_at = desktop.sim.now_ms(); };
  desktop.sim.press_in(form.hwnd(), 0, QPoint(1, 1));
  // A wait of zero still handles what is pending but lets no time pass on the simulated clock.
  RGN_Wait(0);
  EXPECT_EQ(handled_at, 0);
  EXPECT_EQ(desktop.sim.now_ms(), 0);

  handled_at = -1;
  // Due at 50, so it is not yet there when the wait looks for events at 0. The sleep then runs to
  // 100 without looking again, and the press stays pending.
  desktop.sim.press_in(form.hwnd(), 50, QPoint(1, 1));  // made during the sleep
  RGN_Wait(100.5);                                      // 100.5 rounds to 100
  EXPECT_EQ(handled_at, -1) << "nothing is handled while the thread sleeps";
  EXPECT_EQ(desktop.sim.now_ms(), 100);
  // Handles the waiting press before sleeping, so the handler sees the clock at 100 and not at
  // 300.
  RGN_Wait(200);
  EXPECT_EQ(handled_at, 100);
}

TEST(ProfilePath, AddsASeparatorUnlessTheFolderEndsWithOne) {
  test::SimDesktop desktop;
  struct Case {
    const char* folder;
    const char* path;
  } const cases[] = {
#ifdef _WIN32
      {"C:\\", "C:\\nabelo.ini"},
      {"C:\\Games", "C:\\Games\\nabelo.ini"},
      {"C:\\Games\\", "C:\\Games\\nabelo.ini"},
#else
      {"/", "/nabelo.ini"},
      {"/opt/games", "/opt/games/nabelo.ini"},
      {"/opt/games/", "/opt/games/nabelo.ini"},
#endif
  };
  for (const Case& c : cases) {
    // No settings folder is given, so the path stays beside the executable although these folders
    // need not exist or be writable here.
    desktop.sim.executable_info = {c.folder, "nabelo"};
    EXPECT_EQ(mod_RGN_Proc::profile_path(), c.path);
  }
}

// The executable's folder as a case finds it. Foreign: another user's (root's, when the
// test does not run as root).
enum class Folder { Writable, ReadOnly, Missing, Foreign };

// Gives folder to another user; false where that cannot be done.
bool give_away(const std::filesystem::path& folder) {
#ifdef _WIN32
  (void)folder;
  return false;
#else
  // Changing a folder's owner takes root's rights, so other users get false without a try.
  if (::geteuid() != 0) return false;
  return ::chown(folder.c_str(), 65534, 65534) == 0;  // nobody
#endif
}

// The profile moves to the settings folder if its own folder is read-only, missing, another
// user's, or an install folder or below one, but only when there is a settings folder to go to. A
// file already beside the executable keeps it there in a read-only folder, yet not in an install
// folder or another user's. Folders are compared by whole names: games is not below gam.
TEST(ProfilePath, StaysBesideTheExecutableUnlessItCannotBeKeptThereOrIsInstalled) {
  struct Case {
    const char* name;
    Folder folder;
    bool holds_file;
    bool settings_folder;
    bool beside;
    std::string executable = "nabelo";  // its name
    const char* install_folder = "";    // relative to the case's folder
  } const cases[] = {
      {"a writable folder", Folder::Writable, false, true, true},
      {"a read-only folder that holds the file", Folder::ReadOnly, true, true, true},
      {"a read-only folder without the file", Folder::ReadOnly, false, true, false},
      {"a folder that is gone", Folder::Missing, false, true, false},
      {"no settings folder to go to", Folder::ReadOnly, false, false, true},
      {"a renamed copy keeps its name in the settings folder", Folder::ReadOnly, false, true, false,
       "memory"},
      {"a renamed copy keeps its name beside it", Folder::Writable, false, true, true, "memory"},
      {"the install folder, writable and holding a file", Folder::Writable, true, true, false, "nabelo",
       "games"},
      {"below the install folder", Folder::Writable, false, true, false, "nabelo", "."},
      {"an install folder given with a separator at its end", Folder::Writable, false, true, false, "nabelo",
       "games/"},
      {"a folder whose name only begins like the install folder", Folder::Writable, false, true, true,
       "nabelo", "gam"},
#ifdef _WIN32
      {"the install folder in other letter case", Folder::Writable, false, true, false, "nabelo", "GAMES"},
#else
      {"another user's folder, writable and holding a file", Folder::Foreign, true, true, false},
      {"another user's folder, and no settings folder to go to", Folder::Foreign, true, false, true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder temp;
    const auto games = temp.path() / "games";
    if (c.folder != Folder::Missing) std::filesystem::create_directory(games);
    if (c.holds_file) test::write_file((games / (c.executable + ".ini")).string(), "[DATA]\nMAX=3\n");
    // Optional because only some cases need it. Declared after temp, it is destroyed first, while
    // the folder still exists.
    std::optional<test::ReadOnlyFolder> read_only;
    if (c.folder == Folder::ReadOnly) {
      read_only.emplace(games);
      if (!read_only->ok()) continue;  // this file system cannot make a folder read-only here
    }
    test::SimDesktop desktop;
    std::string folder = games.string();
    if (c.folder == Folder::Foreign && !give_away(games)) {
#ifndef _WIN32
      // Root could normally give the folder away, so a failure here leaves nothing to test with.
      // For other users the root folder serves as the foreign one.
      if (::geteuid() == 0) GTEST_SKIP() << "cannot give a folder away";
#endif
      folder = "/";  // root's
    }
    // Only the path is worked out. The folder is not created, since choosing a path must not
    // depend on it being there.
    const std::string settings = c.settings_folder ? (temp.path() / "config" / "nabelo").string() : "";
    desktop.sim.executable_info = {folder, c.executable, settings};
    if (*c.install_folder) {
      std::string install = (temp.path() / c.install_folder).string();
      // Takes the case's folder itself, which is the parent of games, instead of a path ending in
      // a dot.
      if (std::string_view(c.install_folder) == ".") install = temp.path().string();
#ifdef _WIN32
      for (char& ch : install) ch = ch == '/' ? '\\' : ch;
#endif
      desktop.sim.executable_info.install_folders = {install};
    }
    EXPECT_EQ(mod_RGN_Proc::profile_path(),
              (c.beside ? std::filesystem::path(forms::beside_executable(desktop.sim.executable_info))
                        : std::filesystem::path(settings) / (c.executable + ".ini"))
                  .string());
  }
}

// One run of an installed copy as root left its record beside it: each user starts from
// it, once, and keeps their own from then on; the file beside it stays as it was.
TEST(ProfilePath, AnInstalledCopyStartsEachUserFromTheRecordBesideItOnce) {
  test::TempFolder temp;
  const auto games = temp.path() / "games";
  std::filesystem::create_directory(games);
  const std::string left = "[DATA]\r\nKATCHI=2\r\nMAKE=5\r\n";
  test::write_file((games / "nabelo.ini").string(), left);
  test::SimDesktop desktop;
  const auto settings = temp.path() / "home" / ".config" / "nabelo";
  // The folder of the executable is also listed as an install folder, so the profile belongs in
  // the settings folder even though the file beside it could be written.
  desktop.sim.executable_info = {games.string(), "nabelo", settings.string(), {games.string()}};

  EXPECT_EQ(RGN_ReadIni("DATA", "KATCHI"), "2");
  EXPECT_EQ(RGN_ReadIni("DATA", "MAKE"), "5");
  EXPECT_FALSE(std::filesystem::exists(settings)) << "reading makes nothing";
  // The first write carries the whole old record over, not just its own key: KATCHI=2 arrives with
  // it, CRLF line ends included.
  EXPECT_EQ(RGN_WriteIni("DATA", "MAKE", "6"), 0);
  EXPECT_EQ(test::read_file((settings / "nabelo.ini").string()), "[DATA]\r\nKATCHI=2\r\nMAKE=6\r\n");
  EXPECT_EQ(test::read_file((games / "nabelo.ini").string()), left);

  // A changed file beside the executable must have no effect any more. If reading still fell back
  // on it, KATCHI would be 40.
  test::write_file((games / "nabelo.ini").string(), "[DATA]\nKATCHI=40\n");
  EXPECT_EQ(RGN_ReadIni("DATA", "KATCHI"), "2") << "the user's own record is read now";
  EXPECT_EQ(RGN_WriteIni("DATA", "AIKO", "1"), 0);
  EXPECT_EQ(test::read_file((settings / "nabelo.ini").string()),
            "[DATA]\r\nKATCHI=2\r\nMAKE=6\r\nAIKO=1\r\n");
}

TEST(ProfilePath, TheSettingsFolderIsMadeByTheFirstWriteForItsOwnerOnly) {
  test::TempFolder temp;
  const auto games = temp.path() / "games";
  std::filesystem::create_directory(games);
  test::ReadOnlyFolder read_only(games);
  if (!read_only.ok()) GTEST_SKIP() << "cannot make a folder read-only here";
  test::SimDesktop desktop;
  const auto settings = temp.path() / "home" / ".config" / "nabelo";
  desktop.sim.executable_info = {games.string(), "nabelo", settings.string()};

  EXPECT_EQ(RGN_ReadIni("DATA", "MAX"), "");
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "home")) << "reading makes no folder";
  // One write makes all three missing levels: home, .config and nabelo.
  RGN_WriteIni("DATA", "MAX", "13");
  EXPECT_EQ(test::read_file((settings / "nabelo.ini").string()), "[DATA]\nMAX=13\n");
  // The mask leaves out the set-id and sticky bits, so only the read, write and search rights are
  // compared. Group and others must have none.
  EXPECT_EQ(std::filesystem::status(settings).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(RGN_ReadIni("DATA", "MAX"), "13");
  EXPECT_FALSE(std::filesystem::exists(games / "nabelo.ini"));
}

TEST(ReadIni, TrimsSpacesAndCutsAtFiveHundredTenCharacters) {
  test::TempFolder folder;
  test::SimDesktop desktop;
  desktop.sim.executable_info = {folder.path().string(), "nabelo"};
  EXPECT_EQ(RGN_ReadIni("DATA", "MAX"), "") << "no file yet";
  // Each key tries one rule. The quotes are removed before the trimming, so spaces inside them go
  // as well, and of the 600 letters the first 510 are kept.
  test::write_file(folder.file("nabelo.ini"),
                   "[DATA]\nMAX=  12  \nNAME= a b \nQUOTED=\"  12  \"\nTABS=\"\t12\t\"\nLONG=" +
                       std::string(600, 'x') + "\n");
  EXPECT_EQ(RGN_ReadIni("DATA", "MAX"), "12");
  EXPECT_EQ(RGN_ReadIni("DATA", "NAME"), "a b");
  EXPECT_EQ(RGN_ReadIni("DATA", "QUOTED"), "12") << "spaces inside the quotes are trimmed here";
  EXPECT_EQ(RGN_ReadIni("DATA", "TABS"), "\t12\t") << "only spaces are trimmed";
  EXPECT_EQ(RGN_ReadIni("DATA", "LONG"), std::string(510, 'x'));
  EXPECT_EQ(RGN_ReadIni("DATA", "NONE"), "");
  EXPECT_EQ(RGN_ReadIni("OTHER", "MAX"), "");
  RGN_WriteIni("DATA", "MAX", "13");
  // The write replaced the 12 under MAX, and both section and key are found in small letters as
  // well.
  EXPECT_EQ(RGN_ReadIni("data", "max"), "13");
}

}  // namespace
