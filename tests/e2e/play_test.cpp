// Playing on the real window: cards turning over, pairs and misses, and a whole game to the record.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <thread>

#include "harness.h"

namespace e2e {
namespace {

constexpr int kSlots = 52;
constexpr int kPictureTop = 6;  // card pictures hang from this row of the window
constexpr int kEdgeOnPicture = 1;
constexpr int kFirstSuit = 3;      // 3, 4 black; 5, 6 red
constexpr int kFirstRank = 7;      // 7..19 black
constexpr int kFirstRedRank = 20;  // 20..32
constexpr int kLastPicture = 32;
constexpr QRgb kWhite = 0xFFFFFF;

int picture_left(int slot) { return 9 * slot + 4 * (slot / 4); }
QRect card_outline(int slot) { return {picture_left(slot) + 1, kPictureTop + 1, 9, 13}; }
QRect bar_outline(int slot) { return {picture_left(slot) + 4, kPictureTop + 1, 3, 13}; }
QPoint card_centre(int slot) { return {picture_left(slot) + 5, kPictureTop + 7}; }
const QRect kAnchor{1, 27, 9, 13};  // a card-back outline below the window, always in the shape

// Parts of a picture, in picture coordinates.
const QRect kWholeCard{1, 1, 9, 13};
const QRect kRankPart{1, 1, 9, 7};
const QRect kSuitPart{1, 8, 9, 6};
const QRect kBar{4, 1, 3, 13};
const QRect kLeftOfBar{1, 1, 3, 13};
const QRect kRightOfBar{7, 1, 3, 13};

const std::vector<QImage>& pictures() {
  static const std::vector<QImage> loaded = [] {
    std::vector<QImage> all;
    for (int i = 0; i <= kLastPicture; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/picture_%02d.xpm", i);
      all.emplace_back(QString(NABELO_ASSET_DIR) + name);
    }
    return all;
  }();
  return loaded;
}

enum class Look { Back, EdgeOn, FaceUp, Gone, Other };

void PrintTo(Look look, std::ostream* out) {
  static const char* const kNames[] = {"Back", "EdgeOn", "FaceUp", "Gone", "Other"};
  *out << kNames[static_cast<int>(look)];
}

struct Card {
  Look look = Look::Other;
  int rank_picture = -1;  // face up only
  int suit_picture = -1;
  int rank() const { return (rank_picture - kFirstRank) % 13; }
};

// What the desktop shows where the strip's outline leaves it uncovered: its own colour, or,
// under a manager that casts a shadow around its windows, that colour darkened.
struct Backdrop {
  QRgb colour = 0;
  bool shadowed = false;
};

// Whether `seen` is `colour` under a shadow: every part of it scaled down alike, by at most
// half (mutter's darkest, right under the cards, keeps three quarters).
bool shade_of(QRgb seen, QRgb colour) {
  const double kept = static_cast<double>(qRed(seen) + qGreen(seen) + qBlue(seen)) /
                      (qRed(colour) + qGreen(colour) + qBlue(colour));
  const auto near = [kept](int part, int of) { return std::abs(part - of * kept) <= 2.0; };
  return kept >= 0.5 && kept <= 1.0 && near(qRed(seen), qRed(colour)) && near(qGreen(seen), qGreen(colour)) &&
         near(qBlue(seen), qBlue(colour));
}

// One moment of the strip: its pixels (a capture of the window's rectangle) and its shape.
struct Frame {
  QImage image;
  QRegion shape;
  Backdrop backdrop;
  std::array<Card, kSlots> cards;

  // Whether the desktop shows at (x, y): a shadow falls only where the outline leaves the
  // desktop to show; inside it the program's own pixels are there.
  bool desktop_at(int x, int y) const {
    const QRgb seen = rgb_at(image, x, y);
    return seen == backdrop.colour ||
           (backdrop.shadowed && !shape.contains(QPoint(x, y)) && shade_of(seen, backdrop.colour));
  }
};

constexpr int kDesktopShows = -1;

// Whether `slot` shows `part` of picture `index` (or the desktop) pixel for pixel.
bool shows(const Frame& frame, int slot, const QRect& part, int index) {
  for (int y = part.top(); y <= part.bottom(); ++y)
    for (int x = part.left(); x <= part.right(); ++x) {
      const int at_x = picture_left(slot) + x, at_y = kPictureTop + y;
      if (index == kDesktopShows
              ? !frame.desktop_at(at_x, at_y)
              : rgb_at(frame.image, at_x, at_y) != (pictures()[index].pixel(x, y) & 0xFFFFFFu))
        return false;
    }
  return true;
}

Card read_card(const Frame& frame, int slot) {
  const auto shown = [&](const QRect& part, int index) { return shows(frame, slot, part, index); };
  if (shown(kWholeCard, 0)) return {Look::Back};
  if (shown(kWholeCard, kDesktopShows)) return {Look::Gone};
  if (shown(kBar, kEdgeOnPicture) && shown(kLeftOfBar, kDesktopShows) && shown(kRightOfBar, kDesktopShows))
    return {Look::EdgeOn};
  Card card{Look::FaceUp};
  for (int i = kFirstRank; i <= kLastPicture && card.rank_picture < 0; ++i)
    if (shown(kRankPart, i)) card.rank_picture = i;
  for (int i = kFirstSuit; i < kFirstRank && card.suit_picture < 0; ++i)
    if (shown(kSuitPart, i)) card.suit_picture = i;
  return card.rank_picture >= 0 && card.suit_picture >= 0 ? card : Card{Look::Other};
}

// The shape the looks imply: face-up cards and backs are whole outlines, an edge-on card its bar.
QRegion shape_for(const std::array<Card, kSlots>& cards) {
  QRegion region = kAnchor;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (cards[slot].look == Look::Back || cards[slot].look == Look::FaceUp) region += card_outline(slot);
    if (cards[slot].look == Look::EdgeOn) region += bar_outline(slot);
  }
  return region;
}

char symbol(Look look) {
  switch (look) {
    case Look::Back: return 'b';
    case Look::EdgeOn: return '|';
    case Look::FaceUp: return 'U';
    case Look::Gone: return '.';
    case Look::Other: return '?';
  }
  return '?';
}

// b back, | edge-on, U face up, . gone, ? anything else; a space between groups of four.
std::string describe(const std::array<Card, kSlots>& cards) {
  std::string out;
  for (int slot = 0; slot < kSlots; ++slot)
    out += std::string(slot % 4 == 0 && slot > 0 ? " " : "") + symbol(cards[slot].look);
  return out;
}

int count(const std::array<Card, kSlots>& cards, Look look) {
  return static_cast<int>(
      std::count_if(cards.begin(), cards.end(), [look](const Card& c) { return c.look == look; }));
}

// The strip as the program draws it for these looks: each card's outline filled from its
// pictures, the desktop everywhere else.
QImage expected_strip(const std::array<Card, kSlots>& cards, QSize size, QRgb desktop) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(desktop);
  const auto copy = [&](int slot, const QRect& part, int index) {
    for (int y = part.top(); y <= part.bottom(); ++y)
      for (int x = part.left(); x <= part.right(); ++x)
        image.setPixel(picture_left(slot) + x, kPictureTop + y, pictures()[index].pixel(x, y) | 0xFF000000u);
  };
  for (int slot = 0; slot < kSlots; ++slot) {
    const Card& card = cards[slot];
    if (card.look == Look::Back) copy(slot, kWholeCard, 0);
    if (card.look == Look::EdgeOn) copy(slot, kBar, kEdgeOnPicture);
    if (card.look == Look::FaceUp) {
      copy(slot, kRankPart, card.rank_picture);
      copy(slot, kSuitPart, card.suit_picture);
    }
  }
  return image;
}

// Every pixel of the strip on the screen is the program's frame for what its cards show: its
// pictures exactly, and the desktop (under a shadow, where the manager casts one) elsewhere.
::testing::AssertionResult frame_is_exact(const Frame& frame) {
  if (std::any_of(frame.cards.begin(), frame.cards.end(),
                  [](const Card& c) { return c.look == Look::Other; }))
    return ::testing::AssertionFailure() << "a card shows no picture of its own: " << describe(frame.cards);
  const QRgb desktop = frame.backdrop.colour;
  const QImage expected = expected_strip(frame.cards, frame.image.size(), desktop);
  const QRegion wrong = pixels_where(frame.image.rect(), [&](int x, int y) {
    const QRgb wanted = rgb_at(expected, x, y);  // no picture uses the desktop's colour
    return wanted == desktop ? !frame.desktop_at(x, y) : rgb_at(frame.image, x, y) != wanted;
  });
  if (wrong.isEmpty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "pixels differ from the frame of " << describe(frame.cards) << " in " << wrong.boundingRect().x()
         << "," << wrong.boundingRect().y() << " " << wrong.boundingRect().width() << "x"
         << wrong.boundingRect().height();
}

class PlayTest : public NabeloTest {
 protected:
  void SetUp() override {
    for (int i = 0; i <= kLastPicture; ++i)
      ASSERT_FALSE(pictures()[i].isNull()) << "cannot read picture " << i;
    NabeloTest::SetUp();
    if (HasFatalFailure()) return;
    strip_ = form1_geometry();
    // The window can be mapped before its first painting reaches the screen.
    const Frame dealt =
        wait_for_frame([](const Frame& f) { return count(f.cards, Look::Back) == kSlots; }, 20s);
    ASSERT_EQ(count(dealt.cards, Look::Back), kSlots)
        << "the dealt strip never showed: " << describe(dealt.cards);
  }

  QImage capture_strip() { return x().screenshot(strip_); }

  Frame capture() {
    Frame frame{capture_strip(), x().shape(form1(), ShapeKind::Bounding), {kDesktop, shadowed_}, {}};
    for (int slot = 0; slot < kSlots; ++slot) frame.cards[slot] = read_card(frame, slot);
    return frame;
  }

  // A frame that holds still for a moment: a new shape reaches the screen a few
  // milliseconds before the pixels painted for it.
  Frame capture_steady() {
    Frame frame = capture();
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::this_thread::sleep_for(10ms);
      Frame again = capture();
      if (again.image == frame.image && same_region(again.shape, frame.shape)) return again;
      frame = std::move(again);
    }
    return frame;
  }

  // Polls until `done` holds for a captured frame; that frame (the last one on timeout).
  Frame wait_for_frame(const std::function<bool(const Frame&)>& done, Millis timeout, bool steady = false) {
    Frame frame;
    wait_until([&] { return frame = steady ? capture_steady() : capture(), done(frame); }, timeout, 5ms);
    return frame;
  }

  bool press(int slot) { return click_at(card_centre(slot)); }

  // Presses `slot` and waits for `done`. A press that lands in the repaint ending the move
  // before finds that move still busy and is dropped, so the card is pressed again while
  // the strip stays as it was; a second press queued on a pick changes nothing.
  Frame press_and_wait(int slot, const std::function<bool(const Frame&)>& done, Millis timeout,
                       bool steady = false) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    const auto until = [](Clock::time_point t) {
      return std::max(0ms, std::chrono::duration_cast<Millis>(t - Clock::now()));
    };
    const QImage before = capture_strip();
    Frame frame;
    bool moved = false;
    const auto moved_or_done = [&](const Frame& f) {
      return (moved = moved || f.image != before) || done(f);
    };
    while (!moved && Clock::now() < deadline && press(slot))
      frame = wait_for_frame(moved_or_done, until(std::min(deadline, Clock::now() + 1s)), steady);
    return moved && !done(frame) ? wait_for_frame(done, until(deadline), steady) : frame;
  }

  // Starts `manager`. mutter and kwin paint a background of their own over the root: a
  // desktop window of the test's colour goes below everything, as a file manager's desktop
  // does, so that what shows around the cards is known. mutter casts a shadow around the
  // cards over it.
  void start_desktop(WindowManager manager) {
    shadowed_ = manager == WindowManager::Mutter;
    start_window_manager(manager);
    if (HasFatalFailure() || (manager != WindowManager::Mutter && manager != WindowManager::Kwin)) return;
    const WindowId desktop = x().create_window(QRect(QPoint(0, 0), x().screen_size()), kDesktop);
    x().set_atom_property(desktop, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DESKTOP"});
    x().map(desktop);
    const QRect corner(0, x().screen_size().height() - 20, 1, 1);  // where the strip will be
    ASSERT_TRUE(wait_until([&] { return rgb_at(x().screenshot(corner), 0, 0) == kDesktop; }, 20s))
        << "the desktop window does not show";
  }

  QRect strip_;  // the window's rectangle on the screen
  bool shadowed_ = false;
};

// A frame's shape against the looks of its cards.
::testing::AssertionResult shape_matches_looks(const Frame& frame) {
  const QRegion expected = shape_for(frame.cards);
  if (same_region(frame.shape, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "shape does not match the cards " << describe(frame.cards) << "\n"
                                       << describe_region_difference(expected, frame.shape);
}

// ---------------------------------------------------------------- the first pick

struct Press {
  const char* name;
  int slot;
  QPoint where;  // in picture coordinates: the outline spans columns 1..9, rows 1..13
};
void PrintTo(const Press& press, std::ostream* out) { *out << press.name; }

class FirstPressTest : public PlayTest, public ::testing::WithParamInterface<Press> {};

TEST_P(FirstPressTest, PressedCardTurnsFaceUpAndNoOtherCardMoves) {
  const int slot = GetParam().slot;
  ASSERT_TRUE(click_at({picture_left(slot) + GetParam().where.x(), kPictureTop + GetParam().where.y()}));
  const Frame frame =
      wait_for_frame([&](const Frame& f) { return f.cards[slot].look == Look::FaceUp; }, 10s, true);
  const auto path = save_screenshot(x().screenshot());

  const Card& card = frame.cards[slot];
  ASSERT_EQ(card.look, Look::FaceUp) << "slot " << slot << " in " << describe(frame.cards) << "\nsee "
                                     << path;
  EXPECT_EQ(count(frame.cards, Look::Back), kSlots - 1) << describe(frame.cards);
  EXPECT_EQ(card.rank_picture < kFirstRedRank, card.suit_picture < kFirstSuit + 2)
      << "rank picture " << card.rank_picture << " with suit picture " << card.suit_picture;
  const QRect field = card_outline(slot).adjusted(1, 1, -1, -1);  // inside the one-pixel frame
  int white = 0;
  for (const QRect& run :
       pixels_where(field, [&](int x_pos, int y) { return rgb_at(frame.image, x_pos, y) == kWhite; }))
    white += run.width() * run.height();
  EXPECT_GT(white, field.width() * field.height() / 2) << "a face-up card is mostly white; see " << path;
  EXPECT_TRUE(shape_matches_looks(frame));
}

// Neighbouring outlines in a group of four touch: the last pixel of one must not pick the next.
INSTANTIATE_TEST_SUITE_P(Presses, FirstPressTest,
                         ::testing::Values(Press{"FirstSlotTopLeftPixel", 0, {1, 1}},
                                           Press{"InsideGroupRightColumn", 5, {9, 7}},
                                           Press{"InsideGroupLeftColumn", 6, {1, 7}},
                                           Press{"GroupEndBottomRightPixel", 23, {9, 13}},
                                           Press{"LastSlotRightColumn", 51, {9, 4}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayTest, PressOnTheFaceUpFirstCardAgainChangesNothing) {
  const int first = 13, second = 38;
  ASSERT_TRUE(press(first));
  const Frame up = wait_for_frame([&](const Frame& f) { return f.cards[first].look == Look::FaceUp; }, 20s);
  ASSERT_EQ(up.cards[first].look, Look::FaceUp) << describe(up.cards);

  ASSERT_TRUE(press(first));
  // Taken as a second pick it would turn over within 1.2 s.
  const Frame changed = wait_for_frame([&](const Frame& f) { return f.image != up.image; }, 2s);
  EXPECT_TRUE(changed.image == up.image)
      << "after the second press on slot " << first << ": " << describe(changed.cards) << "\nsee "
      << save_screenshot(x().screenshot());

  // The first pick still stands: the next card is the second one.
  const Frame next = press_and_wait(
      second, [&](const Frame& f) { return f.cards[second].look != Look::Back; }, 10s);
  EXPECT_NE(next.cards[second].look, Look::Back) << describe(next.cards);
  EXPECT_EQ(next.cards[first].look, Look::FaceUp) << describe(next.cards);
}

// ---------------------------------------------------------------- on a slow clock

// The frame tests run on a bare server and under window managers that frame and composite
// the strip: there a grown outline's pixels can only be drawn once the manager has
// reshaped its frame, in the middle of the program's pause.
const auto kManagers = ::testing::Values(WindowManager::Bare, WindowManager::Openbox, WindowManager::Xfwm4,
                                         WindowManager::Mutter, WindowManager::Kwin);
const auto kManagerName = [](const auto& info) { return name_of(info.param); };

// nabelo's clock at a tenth of the real speed: a 200 ms pause lasts two seconds.
class SlowClockTest : public PlayTest, public ::testing::WithParamInterface<WindowManager> {
  void before_launch() override {
    set_clock_rate(0.1);
    start_desktop(GetParam());
  }
};

TEST_P(SlowClockTest, CardShowsOnlyItsEdgeOnBarThroughTheFlipPause) {
  const int slot = 22;
  ASSERT_TRUE(press(slot));
  // The first picture after the back must be the bar: each repaint reaches the screen before its pause.
  // A compositor shows a new outline a moment before the pixels painted for it: such a
  // frame between two pictures reads as no look of its own and is passed over.
  const auto settled = [](Look look) { return look != Look::Other; };
  const Frame bar = wait_for_frame(
      [&](const Frame& f) { return f.cards[slot].look != Look::Back && settled(f.cards[slot].look); },
      real_time(400ms) + 10s, true);
  const auto seen = std::chrono::steady_clock::now();
  const auto path = save_screenshot(x().screenshot(), ".edge_on");

  ASSERT_EQ(bar.cards[slot].look, Look::EdgeOn) << describe(bar.cards) << "\nsee " << path;
  EXPECT_EQ(count(bar.cards, Look::Back), kSlots - 1) << describe(bar.cards);
  EXPECT_TRUE(same_region(bar.shape & card_outline(slot), bar_outline(slot)))
      << describe_region_difference(bar_outline(slot), bar.shape & card_outline(slot));
  EXPECT_TRUE(shape_matches_looks(bar));
  EXPECT_TRUE(frame_is_exact(bar)) << "see " << path;

  const Frame up = wait_for_frame(
      [&](const Frame& f) { return f.cards[slot].look != Look::EdgeOn && settled(f.cards[slot].look); },
      real_time(400ms) + 10s, true);
  const auto lasted = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - seen);
  EXPECT_EQ(up.cards[slot].look, Look::FaceUp) << "after the bar: " << describe(up.cards);
  EXPECT_GE(lasted, real_time(100ms)) << "the bar went before half its 200 ms pause";
  EXPECT_TRUE(shape_matches_looks(up));
  EXPECT_TRUE(frame_is_exact(up));
}

// A menu asked for while the second card turns opens once that card is up, in the processing of
// events before the pair check's pause; closed, it leaves the strip whole at once, not only
// after that pause: the strip repaints what the menu covered while the program pauses.
TEST_P(SlowClockTest, StripIsWholeAgainAsSoonAsAMenuClosesBeforeThePairCheckPause) {
  const int first = 2, second = 3;
  ASSERT_TRUE(press(first));
  const Frame one = wait_for_frame([&](const Frame& f) { return f.cards[first].look == Look::FaceUp; },
                                   real_time(400ms) + 10s, true);
  ASSERT_EQ(one.cards[first].look, Look::FaceUp) << describe(one.cards);
  ASSERT_TRUE(press(second));
  const Frame turning = wait_for_frame([&](const Frame& f) { return f.cards[second].look == Look::EdgeOn; },
                                       real_time(400ms) + 10s);
  ASSERT_EQ(turning.cards[second].look, Look::EdgeOn) << describe(turning.cards);

  // Asked for over the pair: the menu hangs above the pointer, over the strip.
  ASSERT_TRUE(click_at(card_centre(second), 3));
  ASSERT_TRUE(wait_for_popup().has_value()) << "no popup menu";
  ASSERT_TRUE(wait_until([&] { return x().keyboard_grabbed(); }, 20s)) << "the menu never took the keyboard";
  const auto covered = save_screenshot(x().screenshot(), ".menu");
  ASSERT_TRUE(keys_to_popup({"Escape"}));
  ASSERT_TRUE(wait_until([&] { return !popup_open(); }, 20s)) << "the menu stayed open";
  const auto closed = std::chrono::steady_clock::now();

  // The pause after the menu lasts ten seconds here; the strip is whole well inside it.
  const auto both_up = [&](const Frame& f) {
    return f.cards[first].look == Look::FaceUp && f.cards[second].look == Look::FaceUp;
  };
  const Frame whole =
      wait_for_frame([&](const Frame& f) { return both_up(f) && frame_is_exact(f); }, real_time(300ms), true);
  const auto path = save_screenshot(x().screenshot(), ".after_menu");
  ASSERT_LT(std::chrono::steady_clock::now() - closed, real_time(1000ms))
      << "the pause was over before the strip was seen; see " << path;
  EXPECT_TRUE(both_up(whole)) << describe(whole.cards) << "; see " << path << " and " << covered;
  EXPECT_TRUE(frame_is_exact(whole)) << "see " << path << " and " << covered;
}

INSTANTIATE_TEST_SUITE_P(Desktops, SlowClockTest, kManagers, kManagerName);

// ---------------------------------------------------------------- events in a pause

// A tenth of the real speed on a bare server: a flip's pause lasts two seconds, a pair
// check's ten, and the strip's moves reach the server straight from the program.
class PauseTest : public PlayTest {
  void before_launch() override { set_clock_rate(0.1); }

 protected:
  static constexpr int kFirst = 40, kSecond = 44, kBystander = 45, kMenuAt = 5;
  // The menu asked for on a card far left of the picks, and what the strip shows while it is
  // open: the program waits in it, inside the turn.
  Frame strip_while_the_menu_opens(const std::string& pause) {
    EXPECT_TRUE(click_at(card_centre(kMenuAt), 3));
    EXPECT_TRUE(wait_for_popup().has_value()) << "no popup menu";
    EXPECT_TRUE(wait_until([&] { return x().keyboard_grabbed(); }, 20s))
        << "the menu never took the keyboard";
    const Frame seen = capture();
    save_screenshot(x().screenshot(strip_.adjusted(0, -200, 0, 0)), "." + pause);
    EXPECT_TRUE(keys_to_popup({"Escape"}));
    EXPECT_TRUE(wait_until([&] { return !popup_open(); }, 20s)) << "the menu stayed open";
    return seen;
  }
  Frame wait_for(int slot, Look look) {
    const Frame f =
        wait_for_frame([&](const Frame& f) { return f.cards[slot].look == look; }, real_time(400ms) + 20s);
    EXPECT_EQ(f.cards[slot].look, look) << slot << ": " << describe(f.cards);
    return f;
  }
};

// Asked for in a pause, the menu opens once the pause is over, in the processing of events
// after the turn's next frame, and the turn goes on after it.
TEST_F(PauseTest, ARightPressInEachPauseOpensTheMenuAsThatPauseEnds) {
  ASSERT_TRUE(press(kFirst));
  wait_for(kFirst, Look::EdgeOn);
  const Frame flip = strip_while_the_menu_opens("flip");
  EXPECT_EQ(flip.cards[kFirst].look, Look::FaceUp)
      << "the menu opened inside the flip: " << describe(flip.cards);
  wait_for(kFirst, Look::FaceUp);

  ASSERT_TRUE(press(kSecond));
  wait_for(kSecond, Look::FaceUp);  // both face up: the pair check's pause
  const Frame check = strip_while_the_menu_opens("pair_check");
  EXPECT_EQ(check.cards[kFirst].look, Look::EdgeOn) << describe(check.cards);
  EXPECT_EQ(check.cards[kSecond].look, Look::EdgeOn) << "the menu opened inside the pair check's pause";
  // The turn goes on: both cards vanish or turn back.
  const Frame after = wait_for_frame(
      [&](const Frame& f) {
        return f.cards[kFirst].look != Look::EdgeOn && f.cards[kFirst].look != Look::FaceUp;
      },
      real_time(400ms) + 20s);
  EXPECT_TRUE(after.cards[kFirst].look == Look::Back || after.cards[kFirst].look == Look::Gone)
      << describe(after.cards);
}

// A left press in a pause reaches the handler nested, while the turn is busy: it picks nothing.
TEST_F(PauseTest, ALeftPressInEachPauseTurnsNoCard) {
  ASSERT_TRUE(press(kFirst));
  wait_for(kFirst, Look::EdgeOn);
  ASSERT_TRUE(press(kSecond - 1));  // in the flip's pause
  const Frame up = wait_for(kFirst, Look::FaceUp);
  EXPECT_EQ(up.cards[kSecond - 1].look, Look::Back) << describe(up.cards);

  // The second pick is the next press's card, not the one pressed in the pause.
  ASSERT_TRUE(press(kSecond));
  const Frame both = wait_for(kSecond, Look::FaceUp);
  EXPECT_EQ(both.cards[kSecond - 1].look, Look::Back) << describe(both.cards);
  ASSERT_TRUE(press(kBystander));  // in the pair check's pause
  const Frame checked = wait_for_frame(
      [&](const Frame& f) {
        return f.cards[kFirst].look != Look::FaceUp && f.cards[kFirst].look != Look::Other;
      },
      real_time(1200ms) + 20s);
  EXPECT_EQ(checked.cards[kFirst].look, Look::EdgeOn) << describe(checked.cards);
  EXPECT_EQ(checked.cards[kBystander].look, Look::Back) << describe(checked.cards);
  const Frame settled = wait_for_frame(
      [&](const Frame& f) {
        return f.cards[kFirst].look == Look::Back || f.cards[kFirst].look == Look::Gone;
      },
      real_time(400ms) + 20s);
  EXPECT_EQ(settled.cards[kBystander].look, Look::Back) << describe(settled.cards);
  EXPECT_EQ(count(settled.cards, Look::FaceUp), 0) << describe(settled.cards);
}

// A panel comes while a card turns: the strip moves as the pause ends, before the card's next
// frame is drawn; no frame is drawn in the old place.
TEST_F(PauseTest, APanelThatComesInAPauseMovesTheStripBeforeTheNextFrame) {
  ASSERT_EQ(form1_geometry(), QRect(100, 748, 520, 20));
  x().watch(form1());
  ASSERT_TRUE(press(kFirst));
  wait_for(kFirst, Look::EdgeOn);
  x().changes(form1());  // what came before the pause
  x().set_cardinal_property(x().root(), "_NET_WORKAREA", {0, 0, 1024, 728});
  ASSERT_TRUE(wait_until([&] { return form1_geometry().y() == 708; }, real_time(400ms) + 20s))
      << "the strip did not move: y " << form1_geometry().y();
  std::vector<XServer::Change> changes;
  wait_until(
      [&] {
        for (const XServer::Change& c : x().changes(form1())) changes.push_back(c);
        return std::any_of(changes.begin(), changes.end(),
                           [](const XServer::Change& c) { return c.kind == XServer::Change::Shaped; });
      },
      real_time(400ms) + 20s);
  std::string order;
  for (const XServer::Change& c : changes)
    order += c.kind == XServer::Change::Shaped ? " shaped" : " moved to y " + std::to_string(c.position.y());
  const auto shaped = std::find_if(changes.begin(), changes.end(), [](const XServer::Change& c) {
    return c.kind == XServer::Change::Shaped;
  });
  ASSERT_NE(shaped, changes.end()) << "no frame after the pause:" << order;
  EXPECT_TRUE(std::any_of(
      changes.begin(), shaped,
      [](const XServer::Change& c) { return c.kind == XServer::Change::Moved && c.position.y() == 708; }))
      << "the card's next frame came before the move:" << order;
}

// Half speed: every picture of a turn lasts long enough to be seen, however busy the machine.
class HalfSpeedClockTest : public PlayTest, public ::testing::WithParamInterface<WindowManager> {
  void before_launch() override {
    set_clock_rate(0.5);
    start_desktop(GetParam());
  }

 protected:
  // Follows two cards that are face up for `hold`: what went wrong in that time (a frame not
  // drawn exactly, or the cards down before it was over), or nothing.
  std::string follow_exact(const std::function<bool(const Frame&)>& both_up, Millis hold) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < hold) {
      const Frame f = capture();
      if (!both_up(f))
        return "both were up for only " +
               std::to_string(
                   std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start).count()) +
               " ms: " + describe(f.cards);
      if (const auto exact = frame_is_exact(f); !exact) return exact.message();
    }
    return {};
  }
};

TEST_P(HalfSpeedClockTest, SecondCardShowsBesideTheFirstThenBothGoOrTurnBackByRank) {
  const int first = 9, second = 44, bystander = 30;
  ASSERT_TRUE(press(first));
  const Frame up = wait_for_frame([&](const Frame& f) { return f.cards[first].look == Look::FaceUp; },
                                  real_time(2s) + 10s);
  ASSERT_EQ(up.cards[first].look, Look::FaceUp) << describe(up.cards);

  // The looks of the two cards, one letter each, every time they change.
  std::vector<std::string> seen = {{symbol(Look::FaceUp), symbol(up.cards[second].look)}};
  std::optional<bool> same_rank;
  bool pressed_bystander = false;
  std::string trouble;
  // When both were first and last seen face up: they stay so through the 1000 ms pause.
  std::optional<std::chrono::steady_clock::time_point> up_from, up_until;
  const auto finished = [&](const Frame& f) {
    const Look a = f.cards[first].look, b = f.cards[second].look;
    // A compositor's frame between two pictures (new outline, old pixels) is passed over.
    if (a == Look::Other || b == Look::Other) return false;
    const std::string looks{symbol(a), symbol(b)};
    if (seen.back() != looks) {
      seen.push_back(looks);
      if (!shape_matches_looks(f) && trouble.empty()) trouble = shape_matches_looks(f).message();
      if (count(f.cards, Look::Back) != kSlots - 2 + (a == Look::Back) + (b == Look::Back) && trouble.empty())
        trouble = "another card moved: " + describe(f.cards);
    }
    if (a == Look::FaceUp && b == Look::FaceUp) {
      up_until = std::chrono::steady_clock::now();
      if (!up_from) up_from = up_until;
      same_rank = f.cards[first].rank() == f.cards[second].rank();
      if (const auto exact = frame_is_exact(f); !exact && trouble.empty())
        trouble = "both up: " + std::string(exact.message());
      // A press while both are up is swallowed; the computer moves only after its own pause.
      if (!pressed_bystander) pressed_bystander = press(bystander);
    }
    return a == b && (a == Look::Gone || a == Look::Back);
  };
  const Frame last = press_and_wait(second, finished, real_time(3s) + 10s, true);
  const auto path = save_screenshot(x().screenshot());

  ASSERT_TRUE(same_rank.has_value()) << "both cards never showed face up together; see " << path;
  const char* outcome = *same_rank ? ".." : "bb";
  const std::vector<std::string> expected = {"Ub", "U|", "UU", "||", outcome};
  EXPECT_EQ(seen, expected) << "looks of slots " << first << " and " << second << "; see " << path;
  EXPECT_TRUE(trouble.empty()) << trouble;
  // The pause lasts two seconds here: most of it leaves a loaded machine time to look.
  EXPECT_GE(*up_until - *up_from, real_time(700ms))
      << "both were face up for only part of the pause; see " << path;
  EXPECT_TRUE(pressed_bystander);
  EXPECT_EQ(last.cards[bystander].look, Look::Back) << describe(last.cards);
}

// After the player's miss the computer turns two cards; both stay face up, exactly drawn,
// through the second it waits before its pair check and the second the pair check waits.
TEST_P(HalfSpeedClockTest, ComputersTwoPicksShowFaceUpThroughItsPause) {
  // The player misses: a second card of another rank than the first.
  std::optional<Frame> missed;
  for (int first = 0; first + 1 < kSlots && !missed; first += 2) {
    const int second = first + 1;
    const Frame up = press_and_wait(
        first, [&](const Frame& f) { return f.cards[first].look == Look::FaceUp; }, real_time(2s) + 10s,
        true);
    ASSERT_EQ(up.cards[first].look, Look::FaceUp) << describe(up.cards);
    const Frame after = press_and_wait(
        second,
        [&](const Frame& f) {
          const Look a = f.cards[first].look, b = f.cards[second].look;
          return a == b && (a == Look::Back || a == Look::Gone);
        },
        real_time(3s) + 10s, true);
    ASSERT_TRUE(after.cards[first].look == Look::Back || after.cards[first].look == Look::Gone)
        << describe(after.cards);
    if (after.cards[first].look == Look::Back) missed = after;  // a pair plays again
  }
  ASSERT_TRUE(missed.has_value()) << "every pick was a pair";

  // The computer's turn: one card up, then a second one beside it.
  const auto face_up_slots = [](const Frame& f) {
    std::vector<int> up;
    for (int slot = 0; slot < kSlots; ++slot)
      if (f.cards[slot].look == Look::FaceUp) up.push_back(slot);
    return up;
  };
  const Frame two =
      wait_for_frame([&](const Frame& f) { return face_up_slots(f).size() == 2; }, real_time(4s) + 10s, true);
  const auto path = save_screenshot(x().screenshot(), ".computer");
  const std::vector<int> picks = face_up_slots(two);
  ASSERT_EQ(picks.size(), 2u) << "the computer never showed two cards: " << describe(two.cards) << "; see "
                              << path;
  EXPECT_TRUE(frame_is_exact(two)) << "see " << path;
  // Both pauses last four seconds here: three of them are more than the second pause alone,
  // and leave a loaded machine a second to find the two cards.
  const std::string wrong = follow_exact(
      [&](const Frame& f) {
        return f.cards[picks[0]].look == Look::FaceUp && f.cards[picks[1]].look == Look::FaceUp;
      },
      real_time(1500ms));
  EXPECT_TRUE(wrong.empty()) << wrong;
}

INSTANTIATE_TEST_SUITE_P(Desktops, HalfSpeedClockTest, kManagers, kManagerName);

// ---------------------------------------------------------------- a whole game

// nabelo's clock ten times as fast: a whole game takes half a minute.
class FastClockTest : public PlayTest, public ::testing::WithParamInterface<WindowManager> {
  void before_launch() override {
    set_clock_rate(10);
    start_desktop(GetParam());
  }

 protected:
  FastClockTest() { known_.fill(-1); }

  std::array<int, kSlots> known_;  // the rank each slot showed, -1 while unseen

  void remember(const Frame& frame) {
    for (int slot = 0; slot < kSlots; ++slot)
      if (frame.cards[slot].look == Look::FaceUp) known_[slot] = frame.cards[slot].rank();
  }

  // The computer plays after the player's miss until its own miss or the end of the game.
  // Its turn is over when nothing is turned any more and a card it turned is down again.
  // A long rest with every card down stands in for a turn a loaded machine let pass unseen:
  // far longer than the computer's longest still moment, the second before each of its turns.
  bool wait_for_computer(Millis timeout, std::optional<WindowId>* box) {
    const Millis long_rest = real_time(30s);
    std::vector<int> turned;
    QImage last;
    auto since = std::chrono::steady_clock::now();
    return wait_until(
        [&] {
          if ((*box = x().find_window("Nabelo"))) return true;
          const Frame f = capture();
          remember(f);
          const auto now = std::chrono::steady_clock::now();
          if (f.image != last) since = now;
          last = f.image;
          if (count(f.cards, Look::Gone) == kSlots) return false;  // only the result can come
          bool busy = false;
          for (int slot = 0; slot < kSlots; ++slot) {
            const Look look = f.cards[slot].look;
            if (look == Look::Back || look == Look::Gone) continue;
            busy = true;  // turning, face up, or caught between two paintings
            if (std::find(turned.begin(), turned.end(), slot) == turned.end()) turned.push_back(slot);
          }
          if (busy) return false;
          if (std::any_of(turned.begin(), turned.end(), [&](int s) { return f.cards[s].look == Look::Back; }))
            return true;
          turned.clear();  // a pair of the computer's: it plays on
          return now - since >= long_rest;
        },
        timeout, 5ms);
  }
};

TEST_P(FastClockTest, WholeGameEndsWithTheResultThenNoEndsTheProgramWithTheRecordWritten) {
  std::mt19937 generator{std::random_device{}()};
  const auto one_of = [&generator](const std::vector<int>& choices) {
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(generator)];
  };
  const auto stuck = [&](const std::string& what) {
    return what + "; strip " + describe(capture().cards) + "; see " +
           save_screenshot(x().screenshot(), ".stuck").string();
  };

  int my_pairs = 0;
  bool computer_plays = false;
  std::optional<WindowId> box;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  for (;;) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    ASSERT_GT(left, 0ms) << stuck("no result after 120 s of play");
    if (computer_plays) {
      ASSERT_TRUE(wait_for_computer(left, &box)) << stuck("the computer's turn did not end");
    } else {
      box = x().find_window("Nabelo");
    }
    if (box) break;

    const Frame board = capture();
    remember(board);
    if (count(board.cards, Look::Gone) == kSlots) {
      const auto emptied = std::chrono::steady_clock::now();
      box = x().wait_for_window("Nabelo", 20s);
      std::printf(
          "the result box came %lld ms after the strip was seen empty\n",
          static_cast<long long>(
              std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - emptied).count()));
      ASSERT_TRUE(box.has_value()) << stuck("every pair is taken and no result comes");
      break;
    }

    // A pair already seen if there is one, else an unseen card and, once its face shows,
    // its seen partner or another unseen card.
    std::vector<int> backs, unseen;
    for (int slot = 0; slot < kSlots; ++slot)
      if (board.cards[slot].look == Look::Back) {
        backs.push_back(slot);
        if (known_[slot] < 0) unseen.push_back(slot);
      }
    ASSERT_GE(backs.size(), 2u) << stuck("the player's turn with fewer than two cards left");
    std::optional<int> a, b;
    for (int i : backs)
      for (int j : backs)
        if (!a && i < j && known_[i] >= 0 && known_[i] == known_[j]) {
          a = i;
          b = j;
        }
    if (!a) a = one_of(unseen.empty() ? backs : unseen);

    // The first pick stays face up until the second is pressed.
    const Frame up = press_and_wait(
        *a, [&](const Frame& f) { return remember(f), f.cards[*a].look == Look::FaceUp; }, 10s);
    ASSERT_EQ(up.cards[*a].look, Look::FaceUp) << stuck("slot " + std::to_string(*a) + " did not turn up");
    if (!b) {
      std::vector<int> partners, others;
      for (int slot : backs) {
        if (slot == *a) continue;
        if (known_[slot] == known_[*a])
          partners.push_back(slot);
        else if (known_[slot] < 0)
          others.push_back(slot);
      }
      if (others.empty())
        for (int slot : backs)
          if (slot != *a) others.push_back(slot);
      b = !partners.empty() ? partners.front() : one_of(others);
    }

    // Both go together, or the first is down again with the second: a miss, also where the
    // computer has meanwhile turned one of them over once more.
    const auto decided = [&](const Frame& f) {
      const Look la = f.cards[*a].look, lb = f.cards[*b].look;
      return la != Look::FaceUp &&
             (la == Look::Back || lb == Look::Back || (la == Look::Gone && lb == Look::Gone));
    };
    const Frame after = press_and_wait(
        *b, [&](const Frame& f) { return remember(f), decided(f); }, 10s);
    ASSERT_TRUE(decided(after)) << stuck("slots " + std::to_string(*a) + " and " + std::to_string(*b) +
                                         " neither paired nor turned back");
    const bool paired = after.cards[*a].look == Look::Gone && after.cards[*b].look == Look::Gone;
    if (known_[*b] >= 0) {
      EXPECT_EQ(paired, known_[*a] == known_[*b])
          << "slots " << *a << " and " << *b << " showed ranks " << known_[*a] << " and " << known_[*b];
    }
    my_pairs += paired;
    computer_plays = !paired;
  }

  // The result, answered with OK; the record waits for that answer.
  const auto result_path = save_screenshot(x().screenshot(), ".result");
  EXPECT_FALSE(read_file("nabelo.ini").has_value())
      << "the record was written before the result was answered";
  EXPECT_TRUE(carries_program_icon(x(), *box)) << "the result box";
  ASSERT_TRUE(x().type_keys(*box, {"Return"}));
  const WindowId result = *box;
  const bool asked = wait_until(
      [&] {
        box = x().find_window("Nabelo");
        return box && *box != result;
      },
      20s);
  ASSERT_TRUE(asked) << "no second box after OK on the result; see " << result_path;
  const auto again_path = save_screenshot(x().screenshot(), ".play_again");
  EXPECT_TRUE(carries_program_icon(x(), *box)) << "the question to play again";

  const int com_pairs = 26 - my_pairs;
  std::ostringstream expected;
  const char* const nl = kRecordLineEnd;
  expected << "[DATA]" << nl << "KATCHI=" << (my_pairs > com_pairs) << nl << "MAKE=" << (my_pairs < com_pairs)
           << nl << "AIKO=" << (my_pairs == com_pairs) << nl << "MAX=" << my_pairs << nl;
  const std::optional<std::string> record = read_file("nabelo.ini");
  ASSERT_TRUE(record.has_value()) << "no nabelo.ini when asked to play again";
  EXPECT_EQ(*record, expected.str()) << "after " << my_pairs << ":" << com_pairs;

  // No: focus moves from the default Yes to No, and space presses it.
  ASSERT_TRUE(x().type_keys(*box, {"Tab", "space"}));
  const std::optional<int> status = wait_for_exit(20s);
  ASSERT_TRUE(status.has_value()) << "nabelo still runs after No; see " << again_path << " and "
                                  << save_screenshot(x().screenshot(), ".after_no");
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(read_file("nabelo.ini"), record) << "the record changed on the way out";
}

INSTANTIATE_TEST_SUITE_P(Desktops, FastClockTest, kManagers, kManagerName);

}  // namespace
}  // namespace e2e
