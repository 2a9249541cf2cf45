// The program on a Linux desktop: one copy per record, a strip that follows the panel,
// the platform it picks, high pixel densities.

#include <algorithm>
#include <fstream>
#include <thread>

#include "harness.h"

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
  // Maps a window of another program over the strip.
  WindowId cover_strip(WindowId strip) {
    const WindowId cover = x().create_window(x().geometry(strip).adjusted(-20, -20, 20, 0), kCover);
    x().map(cover);
    EXPECT_TRUE(wait_until([&] { return !above(strip, cover); }, 5s))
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
  EXPECT_EQ(second.wait_for_exit(10s), std::optional<int>(0));
  EXPECT_TRUE(wait_until([&] { return above(form1(), cover); }, 5s)) << "the strip was not raised";
  // Card 0's middle shows the card, not the cover.
  const QPoint card = strip.topLeft() + QPoint(5, 13);
  EXPECT_TRUE(
      wait_until([&] { return rgb_at(x().screenshot(QRect(card, QSize(1, 1))), 0, 0) != kCover; }, 5s));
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
  ASSERT_TRUE(wait_until([&] { return strips(x()) == 0; }, 5s));
  Child next = start_another_copy("next.log");
  const auto strip = x().wait_for_window("Form1", 10s);
  ASSERT_TRUE(strip.has_value()) << "no strip after the crash";
  const WindowId cover = cover_strip(*strip);

  Child third = start_another_copy("third.log");
  EXPECT_EQ(third.wait_for_exit(10s), std::optional<int>(0));
  EXPECT_TRUE(wait_until([&] { return above(*strip, cover); }, 5s)) << "the strip was not raised";
  EXPECT_TRUE(next.running());
  EXPECT_EQ(strips(x()), 1);
}

TEST_F(CopiesTest, CopiesWithTheirOwnRecordsRunSideBySide) {
  const fs::path other = folder().parent_path() / "other";
  fs::create_directory(other);
  fs::copy_file(folder() / "nabelo", other / "nabelo");
  fs::permissions(other / "nabelo", fs::perms::owner_all, fs::perm_options::add);
  Child second({(other / "nabelo").string()}, {{"DISPLAY", x().display_name()}, {"QT_QPA_PLATFORM", "xcb"}},
               other, folder().parent_path() / "other.log");
  EXPECT_TRUE(wait_until([&] { return strips(x()) == 2; }, 10s));
  EXPECT_TRUE(second.running());
}

// A panel started after the game, under a window manager that turns its strut into the
// work area.
class PanelTest : public NabeloTest {
 protected:
  void before_launch() override { start_window_manager(); }
  // A dock along the bottom edge, `height` pixels tall, that reserves its strip of the screen.
  void set_panel(WindowId panel, int height) {
    // left, right, top, bottom, then the start and end of each edge's stretch
    x().set_cardinal_property(panel, "_NET_WM_STRUT_PARTIAL", {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, 1023});
    x().set_cardinal_property(panel, "_NET_WM_STRUT", {0, 0, 0, height});
  }
};

TEST_F(PanelTest, StripMovesOntoTheWorkAreaAsAPanelComesGrowsAndGoes) {
  const auto strip_comes_to = [&](const QRect& place) {
    wait_until([&] { return form1_geometry() == place; }, 5s);
    return form1_geometry();
  };
  ASSERT_EQ(strip_comes_to({100, 748, 520, 20}), QRect(100, 748, 520, 20));
  const WindowId panel = x().create_window(QRect(0, 728, 1024, 40), 0x202020);
  x().set_atom_property(panel, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
  set_panel(panel, 40);
  x().map(panel);
  EXPECT_EQ(strip_comes_to({100, 708, 520, 20}), QRect(100, 708, 520, 20)) << "on a 40-pixel panel";
  set_panel(panel, 60);
  EXPECT_EQ(strip_comes_to({100, 688, 520, 20}), QRect(100, 688, 520, 20)) << "on a 60-pixel panel";
  x().unmap(panel);
  EXPECT_EQ(strip_comes_to({100, 748, 520, 20}), QRect(100, 748, 520, 20)) << "with the panel gone";
  EXPECT_TRUE(nabelo_running());
}

}  // namespace
}  // namespace e2e
