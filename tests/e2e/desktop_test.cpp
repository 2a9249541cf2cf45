// The program on a Linux desktop: one copy per record, a strip that follows the panel,
// the platform it picks, high pixel densities.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>

#include "harness.h"
#include "temp_folder.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr QRgb kCover = 0x3C8C3C;  // a window of another program; in no card picture

int strips(XServer& x) { return static_cast<int>(x.find_windows("Form1").size()); }

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class CopiesTest : public NabeloTest {
 protected:
  // A copy of the program in a new folder beside the test's own.
  fs::path copy_program_to(const std::string& name) {
    const fs::path other = folder().parent_path() / name;
    fs::create_directory(other);
    fs::copy_file(folder() / "nabelo", other / "nabelo");
    fs::permissions(other / "nabelo", fs::perms::owner_all, fs::perm_options::add);
    return other;
  }
  // Maps a window of another program over the strip.
  WindowId cover_strip(WindowId strip) {
    const WindowId cover = x().create_window(x().geometry(strip).adjusted(-20, -20, 20, 0), kCover);
    x().map(cover);
    EXPECT_TRUE(wait_until([&] { return !above(strip, cover); }, 20s))
        << "the cover did not go over the strip";
    return cover;
  }
  // Whether window's top-level lies above other's in the stacking order.
  bool above(WindowId window, WindowId other) {
    const auto order = x().viewable_top_levels();
    const auto a = std::find(order.begin(), order.end(), x().top_level_of(window));
    const auto b = std::find(order.begin(), order.end(), x().top_level_of(other));
    return a != order.end() && b != order.end() && a > b;
  }
};

struct Desktop {
  const char* name;
  bool window_manager;
};
void PrintTo(const Desktop& d, std::ostream* out) { *out << d.name; }

class OneCopyTest : public CopiesTest, public ::testing::WithParamInterface<Desktop> {
 protected:
  static constexpr const char* kRecord = "[DATA]\nKATCHI=2\nMAKE=5\nAIKO=1\nMAX=15\n";
  void before_launch() override {
    std::ofstream(folder() / "nabelo.ini") << kRecord;
    if (GetParam().window_manager) start_window_manager();
  }
};

TEST_P(OneCopyTest, ASecondStartRaisesTheRunningStripAndEndsWritingNothing) {
  const QRect strip = form1_geometry();
  const WindowId cover = cover_strip(form1());
  const auto before = files_in(folder());

  Child second = start_another_copy("second.log");
  EXPECT_EQ(second.wait_for_exit(20s), std::optional<int>(0));
  EXPECT_TRUE(wait_until([&] { return above(form1(), cover); }, 20s)) << "the strip was not raised";
  // Card 0's middle shows the card, not the cover.
  const QPoint card = strip.topLeft() + QPoint(5, 13);
  EXPECT_TRUE(
      wait_until([&] { return rgb_at(x().screenshot(QRect(card, QSize(1, 1))), 0, 0) != kCover; }, 20s));
  save_screenshot(x().screenshot(strip.adjusted(-40, -40, 40, 0)));

  EXPECT_TRUE(nabelo_running());
  EXPECT_EQ(strips(x()), 1);
  EXPECT_EQ(read_file("nabelo.ini"), std::optional<std::string>(kRecord));
  EXPECT_EQ(files_in(folder()), before) << "the second copy wrote something";
}

INSTANTIATE_TEST_SUITE_P(Desktops, OneCopyTest,
                         ::testing::Values(Desktop{"Bare", false}, Desktop{"WindowManager", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopiesTest, AfterACrashTheNextCopyRunsAndAnswersTheOneAfterIt) {
  kill_nabelo();
  ASSERT_TRUE(wait_until([&] { return strips(x()) == 0; }, 20s));
  Child next = start_another_copy("next.log");
  const auto strip = x().wait_for_window("Form1", 20s);
  ASSERT_TRUE(strip.has_value()) << "no strip after the crash";
  const WindowId cover = cover_strip(*strip);

  Child third = start_another_copy("third.log");
  EXPECT_EQ(third.wait_for_exit(20s), std::optional<int>(0));
  EXPECT_TRUE(wait_until([&] { return above(*strip, cover); }, 20s)) << "the strip was not raised";
  EXPECT_TRUE(next.running());
  EXPECT_EQ(strips(x()), 1);
}

TEST_F(CopiesTest, CopiesWithTheirOwnRecordsRunSideBySide) {
  Child second = start_another_copy("other.log", copy_program_to("other"));
  EXPECT_TRUE(wait_until([&] { return strips(x()) == 2; }, 20s));
  EXPECT_TRUE(second.running());
}

// Two installed copies in folders that take no file: both keep the record in the user's
// settings, so they are one copy.
class InstalledCopiesTest : public CopiesTest {
 protected:
  void before_launch() override {
    set_environment("XDG_CONFIG_HOME", (folder().parent_path() / "config").string());
    other_ = copy_program_to("other");
    for (const fs::path& f : {folder(), other_}) {
      read_only_.emplace_back(std::make_unique<test::ReadOnlyFolder>(f));
      if (!read_only_.back()->ok()) GTEST_SKIP() << "cannot make a folder read-only here";
    }
  }
  void TearDown() override {
    read_only_.clear();
    CopiesTest::TearDown();
  }
  fs::path other_;
  std::vector<std::unique_ptr<test::ReadOnlyFolder>> read_only_;
};

TEST_F(InstalledCopiesTest, ASecondInstalledCopyForTheSameRecordEnds) {
  Child second = start_another_copy("other.log", other_);
  EXPECT_EQ(second.wait_for_exit(20s), std::optional<int>(0));
  EXPECT_EQ(strips(x()), 1);
  EXPECT_FALSE(fs::exists(folder().parent_path() / "config")) << "the second copy wrote the record";
}

constexpr uid_t kOtherUser = 65534;

// Folders of another user's as the runtime folder and as the one a toolkit would make in
// the temporary folder in its place: the locks go to a folder of the user's own instead,
// never to the folder a copy starts in.
class RefusedRuntimeFolderTest : public InstalledCopiesTest {
 protected:
  void before_launch() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    const fs::path temporary = folder().parent_path() / "tmp";
    const fs::path runtime = folder().parent_path() / "foreign-runtime";
    for (const fs::path& foreign : {runtime, temporary / ("runtime-" + std::string(user->pw_name))}) {
      fs::create_directories(foreign);
      fs::permissions(foreign, fs::perms::owner_all, fs::perm_options::replace);
      ASSERT_EQ(::chown(foreign.c_str(), kOtherUser, kOtherUser), 0);
    }
    set_environment("TMPDIR", temporary.string());
    set_environment("XDG_RUNTIME_DIR", runtime.string());
    set_environment("XDG_CACHE_HOME", (folder().parent_path() / "cache").string());
    InstalledCopiesTest::before_launch();
  }
};

TEST_F(RefusedRuntimeFolderTest, TwoCopiesStartedFromTwoFoldersAreOne) {
  const WindowId cover = cover_strip(form1());
  Child second = start_another_copy("other.log", other_);
  EXPECT_EQ(second.wait_for_exit(20s), std::optional<int>(0));
  EXPECT_TRUE(wait_until([&] { return above(form1(), cover); }, 20s)) << "the strip was not raised";
  EXPECT_EQ(strips(x()), 1);
  EXPECT_TRUE(nabelo_running());
  for (const fs::path& f : {folder(), other_})
    for (const fs::path& name : files_in(f)) EXPECT_EQ(name, "nabelo") << "written in " << f;
}

// The record file reached by a second name: a copy beside each name is the same player.
class HardLinkTest : public CopiesTest {
 protected:
  void before_launch() override {
    std::ofstream(folder() / "nabelo.ini") << "[DATA]\nMAKE=1\n";
    other_ = copy_program_to("other");
    fs::create_hard_link(folder() / "nabelo.ini", other_ / "nabelo.ini");
  }
  fs::path other_;
};

TEST_F(HardLinkTest, ACopyBesideAnotherNameOfTheRecordEnds) {
  Child second = start_another_copy("other.log", other_);
  EXPECT_EQ(second.wait_for_exit(20s), std::optional<int>(0));
  EXPECT_EQ(strips(x()), 1);
  EXPECT_TRUE(nabelo_running());
}

// The name of the lock for a record file that is not made yet, as the program finds it.
fs::path lock_for(const fs::path& runtime, const fs::path& record) {
  const std::string resolved = (fs::canonical(record.parent_path()) / record.filename()).string();
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(resolved), QCryptographicHash::Sha256)
          .toHex()
          .left(16);
  return runtime / ("nabelo-" + digest.toStdString() + ".lock");
}

// Another user made the lock file first, and holds it, hoping to keep the game out.
class ForeignLockTest : public NabeloTest {
 protected:
  void before_launch() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    for (const fs::path& lock :
         {lock_for(scratch() / "runtime", folder() / "nabelo.ini"), folder() / ".nabelo.ini.lock"}) {
      fs::create_directories(lock.parent_path());
      const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
      ASSERT_GE(fd, 0) << lock;
      ASSERT_EQ(::fchown(fd, kOtherUser, kOtherUser), 0);
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
      held_.push_back(fd);
    }
  }
  void TearDown() override {
    for (const int fd : held_) ::close(fd);
    NabeloTest::TearDown();
  }
  std::vector<int> held_;
};

TEST_F(ForeignLockTest, TheGameRunsAndSaysSoOnce) {
  // SetUp has seen the strip.
  const std::string output = nabelo_output();
  size_t lines = 0;
  for (size_t at = 0; (at = output.find("is not trusted", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 2u) << output;  // one for each lock
  EXPECT_TRUE(nabelo_running());
}

// The lock beside the record holds whatever runtime folder a copy was given.
TEST_F(CopiesTest, ACopyGivenAnotherRuntimeFolderStillEnds) {
  const fs::path runtime = scratch() / "other-runtime";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  Child second = start_another_copy("second.log", {}, {{"XDG_RUNTIME_DIR", runtime.string()}});
  EXPECT_EQ(second.wait_for_exit(20s), std::optional<int>(0));
  EXPECT_EQ(strips(x()), 1);
  EXPECT_TRUE(nabelo_running());
}

// The copies meet by names outside the file system: of the game's files, the runtime folder
// holds the lock alone, while the game runs and after it ends.
TEST_F(CopiesTest, TheRuntimeFolderHoldsOnlyTheLock) {
  const fs::path runtime = scratch() / "runtime";
  const auto games_files = [&] {
    std::vector<fs::path> names = files_in(runtime);
    std::erase_if(names, [](const fs::path& name) { return !name.string().starts_with("nabelo"); });
    return names;
  };
  const std::vector<fs::path> lock{lock_for(runtime, folder() / "nabelo.ini").filename()};
  EXPECT_EQ(games_files(), lock);
  quit_during_a_game();
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0)) << nabelo_output();
  EXPECT_EQ(games_files(), lock);
}

// Copies of the program started at the same moment, as a double click on a launcher starts
// them: one runs, and every other reaches it and ends, round after round.
class StartedAtOnceTest : public CopiesTest, public ::testing::WithParamInterface<int> {};

TEST_P(StartedAtOnceTest, OneRunsAndTheOthersReachItEveryTime) {
  kill_nabelo();
  ASSERT_TRUE(wait_until([&] { return strips(x()) == 0; }, 20s));
  const int copies = GetParam();
  constexpr int kRounds = 12;
  std::map<std::string, int> rounds;  // by what came of them
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Child> started;
    std::vector<std::string> logs;
    for (int i = 0; i < copies; ++i) {
      logs.push_back("round" + std::to_string(round) + "-" + std::to_string(i) + ".log");
      started.push_back(start_another_copy(logs.back()));
    }
    const auto running = [&] {
      int count = 0;
      for (Child& copy : started) count += copy.running() ? 1 : 0;
      return count;
    };
    wait_until([&] { return running() <= 1; }, 20s);
    wait_until([&] { return running() == 0 || strips(x()) > 0; }, 20s);
    std::string what = std::to_string(running()) + " running, " + std::to_string(strips(x())) + " strips";
    for (size_t i = 0; i < started.size(); ++i) {
      if (started[i].running()) continue;
      std::ifstream file(scratch() / logs[i]);
      const std::string log{std::istreambuf_iterator<char>(file), {}};
      if (started[i].exit_status() != std::optional<int>(0) ||
          log.find("did not answer") != std::string::npos)
        what += "; a later copy: " + log;
    }
    ++rounds[what];
    for (Child& copy : started) copy.kill();
    ASSERT_TRUE(wait_until([&] { return strips(x()) == 0; }, 20s));
  }
  EXPECT_EQ(rounds, (std::map<std::string, int>{{"1 running, 1 strips", kRounds}}));
}

INSTANTIATE_TEST_SUITE_P(Copies, StartedAtOnceTest, ::testing::Values(2, 3),
                         [](const auto& info) { return std::to_string(info.param); });

// A record in a folder that takes no new file is rewritten in place: a copy given another
// runtime folder still finds the running one through the record itself.
class InPlaceRecordTest : public CopiesTest {
 protected:
  void before_launch() override {
    std::ofstream(folder() / "nabelo.ini") << "[DATA]\nMAKE=10\n";
    read_only_ = std::make_unique<test::ReadOnlyFolder>(folder());
    if (!read_only_->ok()) GTEST_SKIP() << "cannot make a folder read-only here";
  }
  void TearDown() override {
    read_only_.reset();
    CopiesTest::TearDown();
  }
  std::unique_ptr<test::ReadOnlyFolder> read_only_;
};

TEST_F(InPlaceRecordTest, ACopyGivenAnotherRuntimeFolderRaisesTheRunningStripAndEnds) {
  const WindowId cover = cover_strip(form1());
  const fs::path runtime = scratch() / "other-runtime";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  Child second = start_another_copy("second.log", {}, {{"XDG_RUNTIME_DIR", runtime.string()}});
  EXPECT_EQ(second.wait_for_exit(20s), std::optional<int>(0));
  EXPECT_TRUE(wait_until([&] { return above(form1(), cover); }, 20s)) << "the strip was not raised";
  EXPECT_EQ(strips(x()), 1);
  EXPECT_TRUE(nabelo_running());
}

// A panel started after the game, under a window manager that turns its strut into the
// work area.
class PanelTest : public NabeloTest, public ::testing::WithParamInterface<WindowManager> {
 protected:
  void before_launch() override { start_window_manager(GetParam()); }
  // A dock along the bottom edge, `height` pixels tall, that reserves its strip of the screen.
  void set_panel(WindowId panel, int height) {
    // left, right, top, bottom, then the start and end of each edge's stretch
    x().set_cardinal_property(panel, "_NET_WM_STRUT_PARTIAL", {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, 1023});
    x().set_cardinal_property(panel, "_NET_WM_STRUT", {0, 0, 0, height});
  }
  // The bottom of the work area as the window manager publishes it; kwin publishes none
  // while no panel reserves a part of the screen.
  int work_area_bottom() {
    const std::vector<long> area = x().cardinal_property(x().root(), "_NET_WORKAREA");
    return area.size() >= 4 ? static_cast<int>(area[1] + area[3]) : 768;
  }
};

TEST_P(PanelTest, StripMovesOntoTheWorkAreaAsAPanelComesGrowsAndGoes) {
  // Within a second of the manager's new work area, the strip sits on its bottom edge.
  const auto strip_follows = [&](int bottom) {
    if (!wait_until([&] { return work_area_bottom() == bottom; }, 20s)) return QRect();
    wait_until([&] { return form1_geometry() == QRect(100, bottom - 20, 520, 20); }, 1s);
    return form1_geometry();
  };
  const auto on = [](int bottom) { return QRect(100, bottom - 20, 520, 20); };
  // A manager's own panel (icewm's taskbar) keeps its part.
  const int own = work_area_bottom();
  ASSERT_EQ(strip_follows(own), on(own));
  const WindowId panel = x().create_window(QRect(0, 728, 1024, 40), 0x202020);
  x().set_atom_property(panel, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
  set_panel(panel, 40);
  x().map(panel);
  EXPECT_EQ(strip_follows(std::min(own, 728)), on(std::min(own, 728))) << "on a 40-pixel panel";
  set_panel(panel, 60);
  EXPECT_EQ(strip_follows(708), on(708)) << "on a 60-pixel panel";
  save_screenshot(x().screenshot(QRect(0, 568, 1024, 200)), ".panel");
  x().unmap(panel);
  EXPECT_EQ(strip_follows(own), on(own)) << "with the panel gone";
  save_screenshot(x().screenshot(QRect(0, 568, 1024, 200)));
  EXPECT_TRUE(nabelo_running());
}

INSTANTIATE_TEST_SUITE_P(Desktops, PanelTest,
                         ::testing::Values(WindowManager::Openbox, WindowManager::Xfwm4, WindowManager::Icewm,
                                           WindowManager::Mutter, WindowManager::Kwin),
                         [](const auto& info) { return name_of(info.param); });

// Started without a session bus, as under su: the game starts none, and when it ends no
// process started for its display is left.
class NoSessionBusTest : public NabeloTest {
 protected:
  void before_launch() override { set_environment("DBUS_SESSION_BUS_ADDRESS", ""); }
  // When a process started, in clock ticks since boot.
  static unsigned long long start_time(const std::string& pid) {
    std::ifstream stat_file("/proc/" + pid + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
    // The name in parentheses may hold blanks; the fields after it are plain.
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) return 0;  // gone meanwhile
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    for (int n = 3; n < 22; ++n) fields >> field;  // the start time is field 22
    unsigned long long ticks = 0;
    fields >> ticks;
    return ticks;
  }
  // Processes of ours, but for the X server, with the test's display in their environment,
  // started since the game: a display number is used again, and so may be a stray process's.
  std::vector<std::string> started_for_the_display() {
    std::vector<std::string> found;
    const std::string wanted = "DISPLAY=" + x().display_name();
    const unsigned long long game_started = start_time(std::to_string(launched_pid()));
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename().string();
      if (!std::all_of(pid.begin(), pid.end(), ::isdigit) || std::stoi(pid) == launched_pid()) continue;
      if (start_time(pid) < game_started) continue;
      std::ifstream environ(entry.path() / "environ", std::ios::binary);
      std::string environment((std::istreambuf_iterator<char>(environ)), {});
      std::ifstream comm_file(entry.path() / "comm");
      std::string comm;
      std::getline(comm_file, comm);
      std::string::size_type at = 0;
      for (std::string::size_type end; (end = environment.find('\0', at)) != std::string::npos; at = end + 1)
        if (environment.compare(at, end - at, wanted) == 0 && comm != "Xvfb")
          found.push_back(pid + " " + comm);
    }
    return found;
  }
};

TEST_F(NoSessionBusTest, TheGameStartsNoBusAndLeavesNoProcessBehind) {
  EXPECT_EQ(started_for_the_display(), std::vector<std::string>{}) << "while the game runs";
  choose({"Up", "Return"});  // quit, before any left press
  ASSERT_EQ(wait_for_exit(20s), std::optional<int>(0));
  EXPECT_EQ(started_for_the_display(), std::vector<std::string>{}) << "after the game";
}

// Two monitors side by side, the left one primary at the start; the right one reaches lower.
class PrimaryMonitorTest : public NabeloTest {
 protected:
  PrimaryMonitorTest() { use_screen({2048, 1000}); }
  void before_launch() override { x().set_monitors(kMonitors, 0); }
  QRect strip_comes_to(const QRect& place) {
    wait_until([&] { return form1_geometry() == place; }, 20s);
    return form1_geometry();
  }
  const std::vector<QRect> kMonitors{QRect(0, 0, 1024, 768), QRect(1024, 0, 1024, 1000)};
};

TEST_F(PrimaryMonitorTest, StripFollowsTheWorkAreaOfTheNewPrimaryMonitor) {
  ASSERT_EQ(strip_comes_to({100, 748, 520, 20}), QRect(100, 748, 520, 20));
  x().set_monitors(kMonitors, 1);
  ASSERT_EQ(strip_comes_to({1124, 980, 520, 20}), QRect(1124, 980, 520, 20)) << "on the new primary monitor";
  // A panel along the bottom of the right monitor, as a window manager advertises it: the work
  // area of the left one stays as it was.
  x().set_cardinal_property(x().root(), "_NET_WORKAREA", {0, 0, 2048, 960});
  EXPECT_EQ(strip_comes_to({1124, 940, 520, 20}), QRect(1124, 940, 520, 20)) << "on the new primary's panel";
  x().set_cardinal_property(x().root(), "_NET_WORKAREA", {0, 0, 2048, 1000});
  EXPECT_EQ(strip_comes_to({1124, 980, 520, 20}), QRect(1124, 980, 520, 20)) << "with the panel gone";
  EXPECT_TRUE(nabelo_running());
}

// A Wayland session whose compositor cannot place windows, with XWayland to reach: here
// a WAYLAND_DISPLAY that leads nowhere and an X server.
class WaylandSessionTest : public NabeloTest {
 protected:
  void before_launch() override {
    set_environment("WAYLAND_DISPLAY", "wayland-nabelo-none");
    set_environment("XDG_SESSION_TYPE", "wayland");
    set_environment("QT_QPA_PLATFORM", "");
  }
};

TEST_F(WaylandSessionTest, StripGoesToTheXServerFirstAndSitsInItsPlace) {
  EXPECT_EQ(form1_geometry(), QRect(100, 748, 520, 20));
  // Qt's Wayland plugin (Debian's qt6-wayland) complains when it is tried and finds no
  // compositor; trying X first leaves it untried.
  std::string output = nabelo_output();
  std::transform(output.begin(), output.end(), output.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(output.find("wayland"), std::string::npos) << nabelo_output();
}

// A pure Wayland session: a headless compositor and no X display at all.
TEST(PureWaylandSession, StartsOnWaylandWithoutTryingXFirst) {
  test::TempFolder scratch;
  const fs::path runtime = scratch.path() / "runtime";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const std::string socket = "nabelo-wayland";
  Child compositor(
      {"weston", "--no-config", "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0"},
      {{"XDG_RUNTIME_DIR", runtime.string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, scratch.path(),
      scratch.path() / "weston.log");
  const auto read = [](const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(wait_until([&] { return fs::exists(runtime / socket) || !compositor.running(); }, 20s) &&
              compositor.running())
      << "weston did not come up; its output:\n"
      << read(scratch.path() / "weston.log");

  const fs::path game = scratch.path() / "game";
  fs::create_directory(game);
  fs::copy_file(NABELO_BINARY, game / "nabelo");
  const fs::path log = scratch.path() / "nabelo.log";
  Child nabelo({(game / "nabelo").string()},
               {{"XDG_RUNTIME_DIR", runtime.string()},
                {"WAYLAND_DISPLAY", socket},
                {"DISPLAY", ""},
                {"QT_QPA_PLATFORM", ""},
                {"LANG", "ja_JP.UTF-8"}},
               game, log);
  EXPECT_TRUE(wait_until([&] { return read(log).find("running on Wayland") != std::string::npos; }, 20s))
      << read(log);
  EXPECT_TRUE(nabelo.running()) << read(log);
  EXPECT_EQ(read(log).find("xcb"), std::string::npos) << read(log);
}

// A 3840 x 2160 screen at twice the usual density, asked for in one of the two ways.
struct Density {
  const char* name;
  std::map<std::string, std::string> env;
  const char* resources;  // the X resources a desktop sets on the root
};
void PrintTo(const Density& d, std::ostream* out) { *out << d.name; }

class HighDensityTest : public NabeloTest, public ::testing::WithParamInterface<Density> {
 protected:
  HighDensityTest() { use_screen({3840, 2160}); }
  void before_launch() override {
    for (const auto& [name, value] : GetParam().env) set_environment(name, value);
    if (*GetParam().resources) x().set_string_property(x().root(), "RESOURCE_MANAGER", GetParam().resources);
  }
  static constexpr int kScale = 2;
  // A press is told as its device pixel halved and rounded up at a half: pixel p takes device
  // pixels 2p - 1 and 2p, and each picture pixel shows there.
  static QRect scaled(const QRect& r) { return {r.topLeft() * kScale - QPoint(1, 1), r.size() * kScale}; }
  static int picture_left(int slot) { return 9 * slot + 4 * (slot / 4); }
};

TEST_P(HighDensityTest, StripIsTheOutlineScaledWithPicturePixelsOnly) {
  const QRect expected(100 * kScale, 2160 - 20 * kScale, 520 * kScale, 20 * kScale);
  wait_until([&] { return form1_geometry() == expected; }, 20s);
  ASSERT_EQ(form1_geometry(), expected);

  // Every outline rectangle scaled, and the anchor below the strip: the shape stays the cards' own.
  QRegion outline;
  for (int slot = 0; slot < 52; ++slot) outline += scaled(QRect(picture_left(slot) + 1, 7, 9, 13));
  const QRegion expected_shape = outline + scaled(QRect(1, 27, 9, 13));
  const QRegion shape = x().shape(form1(), ShapeKind::Bounding);
  EXPECT_TRUE(same_region(shape, expected_shape)) << describe_region_difference(expected_shape, shape);

  // Each device pixel of a card is its picture's pixel: scaled without smoothing.
  const QImage back(NABELO_ASSET_DIR "/picture_00.xpm");
  ASSERT_FALSE(back.isNull());
  const auto wrong_pixels = [&](const QImage& shot) {
    int wrong = 0;
    for (int slot = 0; slot < 52; ++slot)
      for (const QRect& r : QRegion(scaled(QRect(picture_left(slot) + 1, 7, 9, 13))))
        for (int y = r.top(); y <= r.bottom(); ++y)
          for (int x_pos = r.left(); x_pos <= r.right(); ++x_pos)
            wrong +=
                rgb_at(shot, x_pos, y) !=
                (back.pixel((x_pos + 1) / kScale - picture_left(slot), (y + 1) / kScale - 6) & 0xFFFFFFu);
    return wrong;
  };
  QImage shot;
  wait_until(
      [&] {
        shot = x().screenshot(expected);
        return wrong_pixels(shot) == 0;
      },
      20s, 100ms);
  const auto path = save_screenshot(shot);
  EXPECT_EQ(wrong_pixels(shot), 0) << "card pixels that are not the picture's, see " << path;
}

TEST_P(HighDensityTest, APressedCardTurnsUpInWholeScaledPixelsOfThePictureColours) {
  const QRect strip = form1_geometry();
  std::set<QRgb> palette;  // every colour of every card picture
  for (int i = 0; i <= 32; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/picture_%02d.xpm", i);
    const QImage picture(QString(NABELO_ASSET_DIR) + name);
    for (int y = 0; y < picture.height(); ++y)
      for (int x_pos = 0; x_pos < picture.width(); ++x_pos)
        palette.insert(picture.pixel(x_pos, y) & 0xFFFFFFu);
  }
  const QImage back(NABELO_ASSET_DIR "/picture_00.xpm");
  constexpr int kSlot = 5;
  const QRect card = scaled(QRect(picture_left(kSlot) + 1, 7, 9, 13)).translated(strip.topLeft());
  ASSERT_TRUE(x().click(card.center()));

  // Face up: the whole outline shows again, and not the back.
  QImage shot;
  const auto face_up = [&] {
    shot = x().screenshot(card);
    bool differs = false;
    for (int y = 0; y < shot.height(); ++y)
      for (int x_pos = 0; x_pos < shot.width(); ++x_pos) {
        if (rgb_at(shot, x_pos, y) == kDesktop) return false;
        differs |= rgb_at(shot, x_pos, y) != (back.pixel(1 + x_pos / kScale, 1 + y / kScale) & 0xFFFFFFu);
      }
    return differs;
  };
  ASSERT_TRUE(wait_until(face_up, 20s, 20ms)) << "card " << kSlot << " did not turn up";
  const auto path = save_screenshot(x().screenshot(strip), ".face_up");
  int off_palette = 0, blurred = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x_pos = 0; x_pos < shot.width(); ++x_pos) {
      off_palette += !palette.contains(rgb_at(shot, x_pos, y));
      blurred += rgb_at(shot, x_pos, y) != rgb_at(shot, x_pos / kScale * kScale, y / kScale * kScale);
    }
  EXPECT_EQ(off_palette, 0) << "pixels in no picture's colours, see " << path;
  EXPECT_EQ(blurred, 0) << "picture pixels not shown as whole " << kScale << " x " << kScale
                        << " blocks, see " << path;
}

INSTANTIATE_TEST_SUITE_P(Densities, HighDensityTest,
                         ::testing::Values(Density{"ScaleFactor", {{"QT_SCALE_FACTOR", "2"}}, ""},
                                           Density{"XftDpi", {}, "Xft.dpi:\t192\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
