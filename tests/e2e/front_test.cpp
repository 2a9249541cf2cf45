// The strip in front of the player on the desktops people use: at start, above the window
// that has the focus, and brought back by a second start.

#include <algorithm>

#include "harness.h"

namespace e2e {
namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class DesktopsTest : public NabeloTest, public ::testing::WithParamInterface<WindowManager> {
 protected:
  void before_launch() override { start_window_manager(GetParam()); }
};

const auto kDesktops = ::testing::Values(WindowManager::Openbox, WindowManager::Xfwm4, WindowManager::Icewm,
                                         WindowManager::Mutter, WindowManager::Kwin);

TEST_P(DesktopsTest, StripShowsOnTheWorkAreaBottomOffTheTaskbar) {
  std::vector<long> area = x().cardinal_property(x().root(), "_NET_WORKAREA");
  if (area.size() < 4) area = {0, 0, 1024, 768};
  const QRect expected(static_cast<int>(area[0]) + 100, static_cast<int>(area[1] + area[3]) - 20, 520, 20);
  EXPECT_TRUE(wait_until([&] { return form1_geometry() == expected; }, 10s)) << form1_geometry().y();
  const auto state = x().net_wm_state(form1());
  EXPECT_TRUE(contains(state, "_NET_WM_STATE_SKIP_TASKBAR"));
  // Card 0 shows its back on the screen.
  EXPECT_TRUE(wait_until([&] { return shows_card_back(x(), form1(), 0); }, 10s));
  save_screenshot(x().screenshot());
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopsTest, kDesktops,
                         [](const auto& info) { return name_of(info.param); });

}  // namespace
}  // namespace e2e
