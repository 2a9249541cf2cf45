// A monkey at the desktop: presses of every button anywhere (cards, gaps, margins,
// outside the window) at random virtual times, many inside the game's pauses and some
// in bursts made while the thread sleeps; random menu choices, version dialogs and
// answers. After every delivered event and at every pause the game's state holds
// together and the window's outline shows it; every game reaches its result, and the
// profile file keeps exactly the record the monkey counted, across games and restarts.
// Each run of a few games is seeded: a failing one names its seed, and the same seed
// plays the same games again.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "forms/numbers.h"
#include "sim_game.h"
#include "temp_folder.h"
#include "win32/gdi.h"

namespace {

using forms::sim::ProcessEnded;

constexpr int kRuns = 20;
constexpr int kGamesPerRun = 5;
constexpr int64_t kMeanGapMs = 50;  // between presses made while the game pauses
constexpr int64_t kInputsForAGame = 100000;
constexpr const char* kQuitQuestion = "Play中の終了は「負け」としてカウントされますが終わりますか？";
constexpr const char* kAgainQuestion = "もう一度遊びますか？";

// Something the game must never do; ends the run.
struct Fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Tally {
  int wins = 0, losses = 0, draws = 0, best = 0;
  // As a new file holds it: the program writes the first one.
  std::string file_text() const {
    return test::in_new_file("[DATA]\nKATCHI=" + std::to_string(wins) + "\nMAKE=" + std::to_string(losses) +
                             "\nAIKO=" + std::to_string(draws) + "\nMAX=" + std::to_string(best) + "\n");
  }
  bool in_memory_of(const Form1& f) const {
    return f.Win_count == wins && f.Lose_count == losses && f.Draw_count == draws && f.Max_pairs == best;
  }
};

// The kinds of pause a turn has, told apart by the cards showing while it lasts.
enum class Pause { Flip, PairEdgeOn, BothUp, ComputerOpens };

int count_state(const Form1& f, float state) {
  return static_cast<int>(std::count(f.Card_state.begin(), f.Card_state.end(), state));
}

// Live objects of every kind in the process-wide table.
struct Gdi {
  int regions = win32::live_objects(win32::GdiKind::Region);
  int brushes = win32::live_objects(win32::GdiKind::Brush);
  int contexts = win32::live_objects(win32::GdiKind::DeviceContext);
};

// The invariants of the game's state: each throws Fault when broken.
class Invariants {
 public:
  // in_handler: inside a press handler, where a turn may be under way.
  void check(const Form1& f, const forms::App& app, const std::optional<QRegion>& outline, bool in_handler) {
    deck(f);
    const bool turn = f.Click_mode == 100;
    if (!turn && f.Click_mode != 0 && f.Click_mode != 1)
      fail("the input phase is " + std::to_string(f.Click_mode));
    if (turn && !in_handler) fail("the phase stays busy after the handler returned");
    if (!turn) picks_.fill(false);
    for (int s = 0; s < kSlots; ++s)
      if (turn && (f.Card_state[s] == kFaceUp || f.Card_state[s] == kTurning)) picks_[s] = true;
    showing(f, turn);
    memory(f, turn);
    counts(f, turn);
    handles(app);
    drawn(f, outline);
  }

 private:
  [[noreturn]] static void fail(const std::string& what) { throw Fault(what); }

  static void deck(const Form1& f) {
    std::array<bool, kSlots> seen{};
    for (const float value : f.Card_value) {
      const auto v = static_cast<int>(value);
      if (v != value || v < 0 || v >= kSlots || seen[v]) fail("the deal is not a permutation of 0..51");
      seen[v] = true;
    }
    for (const float state : f.Card_state)
      if (state != kFaceDown && state != kFaceUp && state != kTurning && state != kTaken)
        fail("a card state of " + std::to_string(state));
  }

  static void showing(const Form1& f, bool turn) {
    const int up = count_state(f, kFaceUp) + count_state(f, kTurning);
    if (turn) {
      if (up > 2) fail(std::to_string(up) + " cards showing in one turn");
      return;
    }
    const int expected = f.Click_mode == 1 ? 1 : 0;
    if (up != expected || (expected == 1 && f.Card_state[slot_index(f.First_card)] != kFaceUp))
      fail("outside a turn the cards showing are not just the first pick");
  }

  // A remembered slot holds its own card and is face down, or one of this turn's picks.
  void memory(const Form1& f, bool turn) const {
    for (int s = 0; s < kSlots; ++s) {
      if (f.Com_memory[s] == kNothing) continue;
      if (f.Com_memory[s] != f.Card_value[s]) fail("slot " + std::to_string(s) + " remembers another card");
      if (f.Card_state[s] == kFaceDown) continue;
      const bool pick =
          turn ? picks_[s] : f.Click_mode == 1 && static_cast<std::size_t>(s) == slot_index(f.First_card);
      if (!pick) fail("slot " + std::to_string(s) + " is remembered but not face down");
    }
  }

  // Inside a turn the last pair may be taken before it is counted.
  static void counts(const Form1& f, bool turn) {
    const int taken = count_state(f, kTaken);
    const float pairs = f.You_pairs + f.Com_pairs;
    const bool whole = f.You_pairs == std::floor(f.You_pairs) && f.Com_pairs == std::floor(f.Com_pairs);
    const bool adds_up = taken == 2 * pairs || (turn && taken == 2 * pairs + 2);
    if (!whole || pairs > 26 || !adds_up)
      fail("pair counts " + forms::number_text(f.You_pairs) + " and " + forms::number_text(f.Com_pairs) +
           " for " + std::to_string(taken) + " taken slots");
  }

  // Events run only between frames: no region is pending then, and every loaded form
  // has its one device context.
  void handles(const forms::App& app) const {
    const Gdi now;
    const auto forms = static_cast<int>(app.Forms().size());
    if (now.regions != base_.regions || now.brushes != base_.brushes ||
        now.contexts != base_.contexts + forms)
      fail("live GDI objects: " + std::to_string(now.regions) + " regions, " + std::to_string(now.brushes) +
           " brushes, " + std::to_string(now.contexts) + " device contexts for " + std::to_string(forms) +
           " forms");
  }

  // Events run only after a repaint: the window's outline shows the strip as it is.
  void drawn(const Form1& f, const std::optional<QRegion>& outline) {
    if (f.Card_state != drawn_states_) {
      drawn_states_ = f.Card_state;
      expected_outline_ = test::kAnchor;
      for (int s = 0; s < kSlots; ++s) {
        const int left = test::picture_left(s);
        if (f.Card_state[s] == kTurning)
          expected_outline_ += QRegion(left + 4, 7, 3, 13);
        else if (f.Card_state[s] != kTaken)
          expected_outline_ += test::card_outline(s);
      }
    } else if (outline && *outline == checked_outline_) {
      return;  // the same frame as at the last check
    }
    // Compared as point sets: two equal regions may be banded differently.
    if (!outline || !outline->xored(expected_outline_).isEmpty())
      fail("the window's outline is not the strip's");
    checked_outline_ = *outline;
  }

  const Gdi base_;
  std::array<bool, kSlots> picks_{};  // slots seen showing in the turn under way
  std::array<float, kSlots> drawn_states_{-1};
  QRegion expected_outline_;
  QRegion checked_outline_;
};

class Monkey {
 public:
  // Half the runs start from a record already stored.
  Monkey(uint64_t seed, std::filesystem::path folder) : rng_(seed), folder_(std::move(folder)) {
    if (!chance(0.5)) return;
    tally_ = {.wins = pick(100), .losses = pick(100), .draws = pick(10), .best = pick(27)};
    test::write_file((folder_ / "nabelo.ini").string(), tally_.file_text());
  }

  // Plays until `games` games have reached their result, starting the program again
  // whenever it ends on a No to another game.
  void play(int games) {
    while (results_ < games) {
      if (!game_) start_program();
      idle_presses();
      try {
        game_->sim.run();
      } catch (const ProcessEnded&) {
        if (!declined_) throw Fault("the program ended, but nobody declined another game");
        declined_ = false;
        game_.reset();
      }
      if (inputs_this_game_ > kInputsForAGame) throw Fault("a game never reaches its result");
    }
  }

  // Where a failing run stood.
  std::string position() const {
    std::ostringstream out;
    out << results_ << " games finished, " << inputs_ << " inputs in all";
    if (game_)
      out << ", at " << game_->sim.now_ms() << " ms, phase " << game_->form.Click_mode << ", strip "
          << test::strip_text(game_->form);
    return out.str();
  }
  const std::set<Pause>& pauses_pressed_in() const { return pauses_pressed_in_; }

 private:
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  void start_program() {
    game_ = std::make_unique<test::SimGame>();
    forms::sim::SimWindowSystem& sim = game_->sim;
    sim.executable_info = {folder_.string(), "nabelo"};
    sim.seed_value = rng_();
    // Mostly 96 dots per inch; now and then another whole number of twips per pixel.
    static constexpr double kTwipsPerPixel[] = {15, 15, 15, 12, 10, 20};
    sim.screen_info.twips_per_pixel_x = sim.screen_info.twips_per_pixel_y = kTwipsPerPixel[pick(6)];
    sim.during_sleep = [this](int32_t ms) { pause(ms); };
    sim.after_event = [this] {
      check();
      if (game_->form.Click_mode == 100) pauses_pressed_in_.insert(last_pause_);
    };
    sim.answer_unscripted_message = [this](const forms::MessageBoxSpec& box) { return answer(box); };
    sim.choose_unscripted_item = [this](const forms::MenuItem&) { return choose(); };
    sim.during_unscripted_modal = [this](forms::WindowId dialog) { close_later(dialog); };
    // Counts how deep in press handlers the game is.
    game_->form.OnMouseDown = [this, handler = game_->form.OnMouseDown](int16_t b, int16_t s, float x,
                                                                        float y) {
      struct Depth {
        int& n;
        ~Depth() { --n; }
      } depth{++handler_depth_};
      handler(b, s, x, y);
    };
    game_->start();
    if (!tally_.in_memory_of(game_->form)) throw Fault("the record read at start-up is not the one counted");
    check();
  }

  void check() { invariants_.check(game_->form, game_->app, game_->window().shape, handler_depth_ > 0); }

  // A press of a random button, made at at_ms, somewhere the monkey's hand may land.
  void press(int64_t at_ms) {
    static constexpr int16_t kButtons[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 4, 4};
    game_->sim.press_at(at_ms, random_point(), kButtons[pick(20)], static_cast<int16_t>(pick(8)));
    ++inputs_;
    ++inputs_this_game_;
  }

  QPoint random_point() {
    const QPoint window = game_->window().geometry.topLeft();
    const int r = pick(100);
    if (r < 15) {  // where the eye is: a card that is showing, on its outline
      const int slot = slot_where([](float state) { return state == kFaceUp || state == kTurning; });
      const int column = game_->form.Card_state[slot] == kTurning ? 4 + pick(3) : 1 + pick(9);
      return window + QPoint(test::picture_left(slot) + column, 7 + pick(13));
    }
    if (r < 60) {
      const int slot = slot_where([](float state) { return state != kTaken; });
      return window + QPoint(test::picture_left(slot) + pick(11), 7 + pick(13));
    }
    if (r < 75) return window + QPoint(test::picture_left(pick(kSlots)) + pick(11), pick(20));
    if (r < 85) {  // the gaps between groups and the margins at both ends
      const int x = chance(0.2) ? (chance(0.5) ? 0 : 517 + pick(3)) : 40 * pick(13) + 37 + pick(3);
      return window + QPoint(x, pick(20));
    }
    if (r < 97) return window + QPoint(pick(600) - 40, pick(70) - 30);  // around the window
    const QRect screen = game_->sim.screen_info.geometry;
    return QPoint(pick(screen.width()), pick(screen.height()));
  }

  // A random slot whose card state passes, or any slot when none does.
  int slot_where(bool (*passes)(float state)) {
    std::vector<int> found;
    for (int s = 0; s < kSlots; ++s)
      if (passes(game_->form.Card_state[s])) found.push_back(s);
    return found.empty() ? pick(kSlots) : found[pick(static_cast<int>(found.size()))];
  }

  // The game waits for input: a few presses soon.
  void idle_presses() {
    const int64_t now = game_->sim.now_ms();
    for (int i = 1 + pick(8); i > 0; --i) press(now + pick(600));
  }

  // The thread sleeps: presses made meanwhile, now and then a burst of them at once.
  void pause(int32_t ms) {
    check();
    last_pause_ = kind_of_pause(ms);
    const int64_t from = game_->sim.now_ms();
    for (int i = std::poisson_distribution<int>(ms / static_cast<double>(kMeanGapMs))(rng_); i > 0; --i)
      press(from + pick(ms + 1));
    if (chance(0.15)) {
      const int64_t at = from + pick(ms + 1);
      for (int i = 2 + pick(7); i > 0; --i) press(at);
    }
  }

  Pause kind_of_pause(int32_t ms) const {
    const int up = count_state(game_->form, kFaceUp);
    const int turning = count_state(game_->form, kTurning);
    if (ms == 200 && turning == 1 && up <= 1) return Pause::Flip;
    if (ms == 200 && turning == 2 && up == 0) return Pause::PairEdgeOn;
    if (ms == 1000 && up == 2 && turning == 0) return Pause::BothUp;
    if (ms == 1000 && up == 0 && turning == 0) return Pause::ComputerOpens;
    throw Fault("a pause of " + std::to_string(ms) + " ms with " + std::to_string(up) + " cards up and " +
                std::to_string(turning) + " turning");
  }

  forms::MsgBoxResult answer(const forms::MessageBoxSpec& box) {
    if (box.prompt == kQuitQuestion && box.buttons == forms::vbYesNo) return forms::vbNo;
    if (box.prompt == kAgainQuestion && box.buttons == forms::vbYesNo) {
      check_record();
      declined_ = chance(0.15);
      return declined_ ? forms::vbNo : forms::vbYes;
    }
    count_result(box);
    return forms::vbOK;
  }

  // The result message must be this game's, shown once its 26 pairs are gone.
  void count_result(const forms::MessageBoxSpec& box) {
    const Form1& f = game_->form;
    const int you = forms::round_to_int32(f.You_pairs);
    const int com = forms::round_to_int32(f.Com_pairs);
    const char* ending = you > com   ? "であなたの勝ちです"
                         : you < com ? "であなたの負けです"
                                     : "で引き分けです";
    if (you + com != 26 || box.buttons != forms::vbOKOnly ||
        box.prompt != std::to_string(you) + ":" + std::to_string(com) + ending)
      throw Fault("an unexpected message: " + box.prompt);
    ++(you > com ? tally_.wins : you < com ? tally_.losses : tally_.draws);
    tally_.best = std::max(tally_.best, you);
    ++results_;
    inputs_this_game_ = 0;
  }

  // Asked once the record is stored.
  void check_record() const {
    const std::string file = test::read_file((folder_ / "nabelo.ini").string());
    if (file != tally_.file_text())
      throw Fault("the file holds\n" + file + "where the results counted are\n" + tally_.file_text());
    if (!tally_.in_memory_of(game_->form)) throw Fault("the record in memory is not the one counted");
  }

  // Any item but quitting, and quitting only where it asks first (to be answered No).
  std::string choose() {
    const Form1& f = game_->form;
    const std::string score =
        "You：" + forms::number_text(f.You_pairs) + "組 Com：" + forms::number_text(f.Com_pairs) + "組";
    if (game_->menu.senka.Caption != score) throw Fault("the menu shows " + game_->menu.senka.Caption);
    static const char* const kItems[] = {"", "senka", "kako", "m_kachi", "m_max", "mver"};
    if (f.Game_start_f && chance(0.2)) return "mend";
    return kItems[pick(6)];
  }

  // The version dialog: Enter, or the title bar's close button, a little later.
  void close_later(forms::WindowId dialog) {
    forms::sim::SimWindowSystem& sim = game_->sim;
    const int64_t at = sim.now_ms() + pick(1500);
    if (chance(0.3)) sim.key_at(at, dialog, forms::Key::Escape);  // does nothing
    if (chance(0.5))
      sim.key_at(at + 1, dialog, forms::Key::Return);
    else
      sim.close_request_at(at + 1, dialog);
    inputs_ += 2;
  }

  std::mt19937_64 rng_;
  const std::filesystem::path folder_;
  std::unique_ptr<test::SimGame> game_;
  Invariants invariants_;
  Tally tally_;
  int results_ = 0;
  int handler_depth_ = 0;
  bool declined_ = false;
  int64_t inputs_ = 0;
  int64_t inputs_this_game_ = 0;
  Pause last_pause_ = Pause::Flip;
  std::set<Pause> pauses_pressed_in_;
};

uint64_t env_number(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text == nullptr || *text == '\0' ? fallback : std::strtoull(text, nullptr, 10);
}

void run_monkey(uint64_t seed) {
  test::TempFolder folder;
  Monkey monkey(seed, folder.path());
  try {
    monkey.play(kGamesPerRun);
  } catch (const std::exception& e) {
    FAIL() << "monkey seed " << seed << " (replay: --gtest_filter='*MonkeyRun*seed_" << seed
           << "', with NABELO_MONKEY_RUNS=" << seed << " above " << kRuns << "), " << monkey.position()
           << ":\n"
           << e.what();
  }
  EXPECT_EQ(monkey.pauses_pressed_in().size(), 4u)
      << "monkey seed " << seed << ": presses reach the game inside every kind of pause";
}

class MonkeyRun : public ::testing::TestWithParam<uint64_t> {
 protected:
  // A long run on the CPU alone: it gives way to the end-to-end tests beside it, whose
  // waits run on real time.
  static void SetUpTestSuite() {
#ifndef _WIN32
    setpriority(PRIO_PROCESS, 0, 19);
#endif
  }
};

TEST_P(MonkeyRun, NeverBreaksTheGameAndTheFileKeepsTheRecordCounted) { run_monkey(GetParam()); }

// NABELO_MONKEY_RUNS=n plays seeds 1 to n: a longer soak, run from the test binary.
INSTANTIATE_TEST_SUITE_P(Seeds, MonkeyRun,
                         ::testing::Range<uint64_t>(1, 1 + env_number("NABELO_MONKEY_RUNS", kRuns)),
                         [](const auto& info) { return "seed_" + std::to_string(info.param); });

}  // namespace
