// The strip as it appears at start-up: 52 face-down cards on a shaped, frameless window.

#include <algorithm>
#include <sstream>

#include "harness.h"

namespace e2e {
namespace {

constexpr int kSlots = 52;
constexpr QSize kStripSize{520, 20};
constexpr int kStripLeft = 100;
constexpr int kPictureTop = 6;  // card pictures hang from this row of the window

// Left edge of slot s's picture: 9-pixel pitch, 4 more pixels after every group of four.
int picture_left(int slot) { return 9 * slot + 4 * (slot / 4); }
QRect card_outline(int slot) { return {picture_left(slot) + 1, kPictureTop + 1, 9, 13}; }
// A card-back outline below the window that stays part of the shape.
const QRect kAnchor{1, 27, 9, 13};

QRegion card_outlines() {
  QRegion region;
  for (int slot = 0; slot < kSlots; ++slot) region += card_outline(slot);
  return region;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return "[" + out + "]";
}

using StripTest = NabeloTest;

// The desktop a window manager advertises in _NET_WORKAREA (x, y, width, height); none: the whole screen.
struct WorkArea {
  const char* name;
  std::vector<long> advertised;
  int expected_top;
};
void PrintTo(const WorkArea& area, std::ostream* out) { *out << area.name; }

class StripPlacementTest : public NabeloTest, public ::testing::WithParamInterface<WorkArea> {
 protected:
  void before_launch() override {
    if (!GetParam().advertised.empty())
      x().set_cardinal_property(x().root(), "_NET_WORKAREA", GetParam().advertised);
  }
};

TEST_P(StripPlacementTest, StripSitsOnTheWorkAreaBottomAtX100) {
  const QRect expected({kStripLeft, GetParam().expected_top}, kStripSize);
  wait_until([&] { return form1_geometry() == expected; }, 20s);
  EXPECT_EQ(form1_geometry(), expected);
}

INSTANTIATE_TEST_SUITE_P(WorkAreas, StripPlacementTest,
                         ::testing::Values(WorkArea{"WholeScreen", {}, 768 - 20},
                                           WorkArea{"PanelBelow", {0, 0, 1024, 728}, 728 - 20},
                                           WorkArea{"PanelAbove", {0, 32, 1024, 736}, 768 - 20},
                                           WorkArea{"PanelsBothSides", {48, 24, 976, 704}, 728 - 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two monitors, the primary one right of the other and lower down: the strip keeps to the
// primary, 100 pixels from its left edge and on its bottom.
class StripOnTwoMonitorsTest : public NabeloTest {
 protected:
  StripOnTwoMonitorsTest() { use_screen({2048, 1000}); }
  void before_launch() override { x().set_monitors({QRect(1024, 232, 1024, 768), QRect(0, 0, 1024, 1000)}); }
};

TEST_F(StripOnTwoMonitorsTest, StripSitsOnThePrimaryMonitorWhereverItLies) {
  const QRect expected({1024 + kStripLeft, 1000 - 20}, kStripSize);
  wait_until([&] { return form1_geometry() == expected; }, 20s);
  EXPECT_EQ(form1_geometry(), expected);
}

TEST_F(StripTest, StripIsTheOnlyWindowOnScreen) {
  EXPECT_EQ(x().viewable_top_levels(), std::vector<WindowId>{form1()});
}

TEST_F(StripTest, StripAsksForNoWindowFrame) {
  // _MOTIF_WM_HINTS: flags, functions, decorations, ...; flag bit 1 makes decorations count.
  const std::vector<long> hints = x().cardinal_property(form1(), "_MOTIF_WM_HINTS");
  const bool undecorated = hints.size() >= 3 && (hints[0] & 2) != 0 && hints[2] == 0;
  EXPECT_TRUE(undecorated || x().override_redirect(form1()))
      << "neither override-redirect nor _MOTIF_WM_HINTS without decorations";
}

TEST_F(StripTest, StripCarriesTheProgramIcon) { EXPECT_TRUE(carries_program_icon(x(), form1())); }

TEST_F(StripTest, ShapeIsTheCardOutlinesPlusTheAnchor) {
  const QRegion expected = card_outlines() + kAnchor;
  const QRegion actual = x().shape(form1(), ShapeKind::Bounding);
  EXPECT_TRUE(same_region(actual, expected)) << describe_region_difference(expected, actual);
}

TEST_F(StripTest, OnlyCardOutlinesTakeThePointer) {
  // The server's own hit test, pixel by pixel: gaps and margins must fall through to the desktop.
  const QRect strip = form1_geometry();
  // One pixel around the window too, except off the screen's edge where the pointer cannot go.
  const QRect probed =
      QRect(strip.adjusted(-1, -1, 1, 1) & QRect({0, 0}, x().screen_size())).translated(-strip.topLeft());
  const QRegion taken = pixels_where(probed, [&](int x_pos, int y) {
    return x().window_under(strip.topLeft() + QPoint(x_pos, y)) == form1();
  });
  const QRegion expected = card_outlines();
  EXPECT_TRUE(same_region(taken, expected)) << describe_region_difference(expected, taken);
}

TEST_F(StripTest, EveryCardShowsItsBackOverTheDesktop) {
  const QImage back(NABELO_ASSET_DIR "/picture_00.xpm");
  ASSERT_FALSE(back.isNull()) << "cannot read the card-back picture";

  const QSize screen = x().screen_size();
  const QPoint origin = form1_geometry().topLeft();
  QImage expected(screen, QImage::Format_RGB32);
  expected.fill(kDesktop);
  for (int slot = 0; slot < kSlots; ++slot) {
    const QRect outline = card_outline(slot);
    for (int y = outline.top(); y <= outline.bottom(); ++y)
      for (int x_pos = outline.left(); x_pos <= outline.right(); ++x_pos)
        expected.setPixel(origin + QPoint(x_pos, y), back.pixel(x_pos - picture_left(slot), y - kPictureTop));
  }

  QImage shot;
  const auto matches = [&] {
    shot = x().screenshot();
    return shot == expected;
  };
  wait_until(matches, 20s, 100ms);
  const auto path = save_screenshot(shot);

  std::ostringstream wrong;
  int wrong_pixels = 0;
  for (int slot = 0; slot < kSlots; ++slot) {
    const QRect outline = card_outline(slot).translated(origin);
    int bad = 0;
    for (int y = outline.top(); y <= outline.bottom(); ++y)
      for (int x_pos = outline.left(); x_pos <= outline.right(); ++x_pos)
        bad += rgb_at(shot, x_pos, y) != rgb_at(expected, x_pos, y);
    if (bad > 0) wrong << " card " << slot << " (" << bad << " px)";
    wrong_pixels += bad;
  }
  const QRegion cards = card_outlines().translated(origin);
  const QRegion not_desktop = pixels_where(QRect({0, 0}, screen), [&](int x_pos, int y) {
    return rgb_at(shot, x_pos, y) != kDesktop && !cards.contains(QPoint(x_pos, y));
  });

  EXPECT_EQ(wrong_pixels, 0) << "cards not showing the back:" << wrong.str() << "\nsee " << path;
  EXPECT_TRUE(not_desktop.isEmpty()) << "desktop hidden outside the cards, window-relative:\n"
                                     << describe_region_difference({}, not_desktop.translated(-origin))
                                     << "see " << path;
}

// Under a window manager that frames and composites it, the strip keeps its outline: the
// manager's frame around it takes the pointer on the cards only.
class StripUnderWindowManagerTest : public NabeloTest, public ::testing::WithParamInterface<WindowManager> {
 protected:
  void before_launch() override { start_window_manager(GetParam()); }
};

TEST_P(StripUnderWindowManagerTest, OutlineIsTheCardsAndOnlyTheyTakeThePointer) {
  const QRegion expected = card_outlines() + kAnchor;
  const QRegion shape = x().shape(form1(), ShapeKind::Bounding);
  EXPECT_TRUE(same_region(shape, expected)) << describe_region_difference(expected, shape);
  const QRect strip = form1_geometry();
  const WindowId frame = x().top_level_of(form1());
  const QRect probed =
      QRect(strip.adjusted(-1, -1, 1, 1) & QRect({0, 0}, x().screen_size())).translated(-strip.topLeft());
  QRegion taken;
  // The manager may shape its frame a moment after the strip shows.
  wait_until(
      [&] {
        taken = pixels_where(probed, [&](int x_pos, int y) {
          return x().window_under(strip.topLeft() + QPoint(x_pos, y)) == frame;
        });
        return same_region(taken, card_outlines());
      },
      10s, 100ms);
  EXPECT_TRUE(same_region(taken, card_outlines())) << describe_region_difference(card_outlines(), taken);
}

INSTANTIATE_TEST_SUITE_P(Desktops, StripUnderWindowManagerTest,
                         ::testing::Values(WindowManager::Openbox, WindowManager::Xfwm4,
                                           WindowManager::Mutter, WindowManager::Kwin),
                         [](const auto& info) { return name_of(info.param); });

// Catches map requests like a window manager, which reads _NET_WM_STATE only then.
class StripUnderManagerTest : public NabeloTest {
 protected:
  void before_launch() override { x().intercept_maps(); }
};

TEST_F(StripUnderManagerTest, SkipTaskbarIsSetBeforeMapAndKept) {
  // Start-up may still touch the window after the map; let it finish first.
  wait_until([&] { return x().serve_requests(), false; }, 300ms);
  const auto& seen = x().state_when_mapped();
  ASSERT_TRUE(seen.contains(form1())) << "the strip was mapped without a map request";
  EXPECT_TRUE(contains(seen.at(form1()), "_NET_WM_STATE_SKIP_TASKBAR"))
      << "_NET_WM_STATE at map time = " << joined(seen.at(form1()));
  EXPECT_TRUE(contains(x().net_wm_state(form1()), "_NET_WM_STATE_SKIP_TASKBAR"))
      << "_NET_WM_STATE after showing = " << joined(x().net_wm_state(form1()));
}

}  // namespace
}  // namespace e2e
