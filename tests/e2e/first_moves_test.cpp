// The first second of a game: a player who starts at once loses no press.

#include <thread>

#include "harness.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The program's clock runs at a fifth of the real one: the 10 ms between the end of the
// first flip's edge-on pause and the second press last 50 ms of real time, room for a
// loaded machine to deliver the first press late.
class FirstMovesTest : public NabeloTest {
 protected:
  void before_launch() override { set_clock_rate(kRate); }
  static constexpr double kRate = 0.2;
};

TEST_F(FirstMovesTest, TwoQuickPicksAsTheStripAppearsBothTurnTheirCards) {
  const auto appeared = Clock::now();
  const QPoint strip = form1_geometry().topLeft();
  // The first pick 150 ms after the strip appears, the second 210 ms after it: just after
  // the first card's 200 ms edge-on pause, while the player's eyes are still on the strip.
  std::this_thread::sleep_until(appeared + real_time(150ms));
  x().click_now(strip + card_middle(10));
  std::this_thread::sleep_until(appeared + real_time(360ms));
  x().click_now(strip + card_middle(30));

  // Both stay face up for the pair check's 1000 ms pause.
  EXPECT_TRUE(wait_until([&] { return shows_face_up(x(), form1(), 10); }, 20s)) << "the first pick did not turn";
  EXPECT_TRUE(wait_until([&] { return shows_face_up(x(), form1(), 30); }, 20s)) << "the second pick was lost";
  EXPECT_TRUE(nabelo_running());
}

}  // namespace
}  // namespace e2e
