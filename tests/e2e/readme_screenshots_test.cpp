// The pictures a newcomer sees first: the real strip with two cards face up, and its menu with
// the record open, magnified three times without smoothing. They land with the other
// screenshots, and also in $NABELO_README_SCREENSHOTS when that is set (make screenshots).

#include <cstdlib>
#include <fstream>
#include <thread>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

int picture_left(int slot) { return 9 * slot + 4 * (slot / 4); }
QPoint card_centre(int slot) { return {picture_left(slot) + 5, 13}; }

class ReadmeScreenshots : public NabeloTest {
 protected:
  void before_launch() override {
    std::ofstream(folder() / "nabelo.ini") << "[DATA]\nKATCHI=7\nMAKE=4\nAIKO=1\nMAX=17\n";
  }

  // A face shows white and no blue: a back is blue inside, an edge-on bar and the desktop
  // have no white.
  bool face_up(const QImage& strip, int slot) {
    bool white = false, blue = false;
    for (int y = 7; y < 20; ++y)
      for (int x = picture_left(slot) + 1; x < picture_left(slot) + 10; ++x) {
        white = white || rgb_at(strip, x, y) == 0xFFFFFF;
        blue = blue || rgb_at(strip, x, y) == 0x0000FF;
      }
    return white && !blue;
  }

  std::vector<WindowId> popups() {
    std::vector<WindowId> found;
    for (const WindowId w : x().viewable_top_levels())
      if (w != form1() && x().override_redirect(w) && x().geometry(w).width() > 50) found.push_back(w);
    return found;
  }

  void keep(const QImage& shot, const std::string& name) {
    const QImage big = shot.scaled(shot.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    save_screenshot(big, "");
    const char* dir = std::getenv("NABELO_README_SCREENSHOTS");
    if (dir == nullptr || *dir == '\0') return;
    fs::create_directories(dir);
    const fs::path path = fs::path(dir) / name;
    EXPECT_TRUE(big.save(QString::fromStdString(path.string()), "PNG")) << path;
  }
};

TEST_F(ReadmeScreenshots, StripWithTwoCardsFaceUp) {
  // The strip with a margin of desktop above and on both sides, the screen's edge below.
  const QRect strip = form1_geometry();
  const QRect area = strip.adjusted(-12, -2, 12, 0);
  // Both stay up through the second's pause before the pair check.
  QImage shot;
  const auto shown = [&](int a, int b) {
    shot = x().screenshot(area);
    const QImage window = shot.copy(QRect(strip.topLeft() - area.topLeft(), strip.size()));
    return face_up(window, a) && face_up(window, b);
  };
  // A press that lands while the move before is still finishing is dropped: press again.
  const auto turn_up = [&](int slot, int other) {
    for (int tries = 0; tries < 5; ++tries)
      if (click_at(card_centre(slot)) && wait_until([&] { return shown(slot, other); }, 1500ms)) return true;
    return false;
  };
  ASSERT_TRUE(turn_up(21, 21));
  ASSERT_TRUE(turn_up(22, 21));
  keep(shot, "strip.png");
}

TEST_F(ReadmeScreenshots, MenuWithTheRecordOpen) {
  ASSERT_TRUE(click_at(card_centre(20), 3));
  ASSERT_TRUE(wait_until([&] { return popups().size() == 1; }, 10s)) << "no popup menu";
  const QRect menu = x().geometry(popups().front());
  // Hovering the record item, the second row, opens its submenu; the pointer keeps moving
  // along the row until the menu follows it.
  int step = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        x().window_under(menu.topLeft() + QPoint(30 + 10 * (++step % 2), menu.height() * 5 / 16));
        return popups().size() == 2;
      },
      20s, 200ms))
      << "no record submenu";
  std::this_thread::sleep_for(300ms);  // both painted
  QRect area = form1_geometry().adjusted(-12, -2, 12, 0);
  for (const WindowId w : popups()) area |= x().geometry(w).adjusted(-12, -12, 12, 0);
  keep(x().screenshot(area), "menu.png");
}

}  // namespace
}  // namespace e2e
