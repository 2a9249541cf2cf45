// What a full repaint of the strip costs beside its floor (floor.h), in each card state
// and over a whole game on the headless desktop, with the ratio of each to its floor; and
// how the outline's cost grows with the number of face-up cards. Each round times a batch
// of ours and a batch of the floor back to back, so a busy machine slows both alike; the
// figures are the medians over the rounds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "floor.h"
#include "recorded_game.h"
#include "rgn/mod_RGN_UserFunction.h"
#include "sim_game.h"
#include "temp_folder.h"

namespace {

// A strip from one character a slot: '.' face down, 'U' face up, 'T' edge-on, '_' taken.
bench::Strip strip_of(const std::string& text) {
  bench::Strip strip;
  for (int s = 0; s < bench::kSlots; ++s) {
    const char c = text.at(s);
    strip.state[s] = c == '.' ? kFaceDown : c == 'U' ? kFaceUp : c == 'T' ? kTurning : kTaken;
    strip.value[s] = static_cast<float>((17 * s + 5) % 52);
  }
  return strip;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// CPU seconds of one call of each, and their ratio, as medians over the rounds.
struct Figure {
  double ours, floor, ratio;
};

Figure measure(const std::function<void()>& ours, const std::function<void()>& floor, int batch, int rounds) {
  std::vector<double> ours_times, floor_times, ratios;
  const auto time = [batch](const std::function<void()>& run) {
    const double start = thread_cpu_seconds();
    for (int i = 0; i < batch; ++i) run();
    return (thread_cpu_seconds() - start) / batch;
  };
  time(ours);  // warm caches and allocators first
  time(floor);
  for (int r = 0; r < rounds; ++r) {
    ours_times.push_back(time(ours));
    floor_times.push_back(time(floor));
    ratios.push_back(ours_times.back() / floor_times.back());
  }
  return {median(ours_times), median(floor_times), median(ratios)};
}

void print(const char* name, const Figure& f, const Figure* outline_only = nullptr) {
  std::printf("%-32s %9.1f us %9.1f us %6.2f  2.00", name, f.ours * 1e6, f.floor * 1e6, f.ratio);
  if (outline_only != nullptr) std::printf(" %9.1f us %6.2f", outline_only->ours * 1e6, outline_only->ratio);
  std::printf("\n");
}

// A started game whose strip holds the cards of `strip`.
void lay_out(test::SimGame& game, const bench::Strip& strip) {
  game.start();
  game.form.Card_state = strip.state;
  game.form.Card_value = strip.value;
}

void strip_figures(const char* name, const std::string& text) {
  test::SimGame game;
  const bench::Strip strip = strip_of(text);
  lay_out(game, strip);
  bench::Floor floor;
  const auto floor_frame = [&] { benchmark::DoNotOptimize(floor.repaint(strip)); };
  const Figure f = measure([&] { game.form.Draw_strip(); }, floor_frame, 200, 41);
  // The same calls with the canvas in outline mode: the state text, the twips and the
  // regions of every shape, nothing painted.
  game.form.Tag = "0,0";
  const Figure outline_only = measure([&] { game.form.Draw_strip(); }, floor_frame, 200, 21);
  print(name, f, &outline_only);
}

void game_figures() {
  // The record is written at the end of each game; in memory, where the file system has such
  // a place, so that the disk's syncs do not blur the figure.
  if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  const test::TempFolder folder;
  std::vector<bench::Strip> frames;
  bench::RecordedGame(folder.path().string()).play(&frames);
  bench::Floor floor;
  const Figure f = measure([&] { bench::RecordedGame(folder.path().string()).play(); },
                           [&] {
                             for (const bench::Strip& frame : frames)
                               benchmark::DoNotOptimize(floor.repaint(frame));
                           },
                           1, 41);
  char name[40];
  std::snprintf(name, sizeof name, "a whole game (%zu repaints)", frames.size());
  print(name, f);
  // The repaints alone: the game's frames drawn again, beside the floor drawing the same.
  test::SimGame game;
  game.start();
  const Figure repaints = measure(
      [&] {
        for (const bench::Strip& frame : frames) {
          game.form.Card_state = frame.state;
          game.form.Card_value = frame.value;
          game.form.Draw_strip();
        }
      },
      [&] {
        for (const bench::Strip& frame : frames) benchmark::DoNotOptimize(floor.repaint(frame));
      },
      1, 41);
  print("a whole game, repaints only", repaints);
}

// A canvas in outline mode for a strip of `cards` face-up cards; frame() draws them, rank then
// suit as the strip does, and applies the outline: the time of the outline's union alone.
class FaceUpCanvas {
 public:
  explicit FaceUpCanvas(int cards) : cards_(cards) {
    forms::App::current().Load(canvas_);
    mod_RGN_UserFunction::RGN_Init(canvas_, 0, 15 * (left(cards) + 11), 15 * 20);
  }
  void frame() {
    for (int s = 0; s < cards_; ++s) {
      const int v = s % 52;
      mod_RGN_UserFunction::RGN_Draw(7 + v % 13 + 13 * (v / 26), canvas_, 15 * left(s), 90);
      mod_RGN_UserFunction::RGN_Draw(3 + v / 13, canvas_, 15 * left(s), 90);
    }
    mod_RGN_UserFunction::RGN_Apply(canvas_);
  }

 private:
  static int left(int slot) { return 9 * slot + 4 * (slot / 4); }
  const int cards_;
  forms::Form canvas_{"Canvas", {}};
};

void outline_growth() {
  const test::SimDesktop desktop;
  FaceUpCanvas few(208), many(1664);
  // Rounds of each back to back, as above: the ratio is the median of theirs.
  const Figure f = measure([&] { few.frame(); }, [&] { many.frame(); }, 10, 21);
  std::printf("outline of 208 face-up cards      %9.1f us %9.1f ns a card\n", f.ours * 1e6,
              f.ours * 1e9 / 208);
  std::printf("outline of 1,664 face-up cards    %9.1f us %9.1f ns a card\n", f.floor * 1e6,
              f.floor * 1e9 / 1664);
  std::printf("8 times the cards: %.1f times the time (linear: 8)\n", 1 / f.ratio);
}

// One batch of `run`, alone in a function of its own so that callgrind can count it by name
// (make bench's instructions.sh counts `counted_batch` of ours and of the floor).
[[gnu::noinline]] void counted_batch(const std::function<void()>& run, int batch) {
  for (int i = 0; i < batch; ++i) run();
}

// `--count STATE ours|floor`: runs that batch once, for a count of its instructions.
int count_mode(const std::string& state, const std::string& side) {
  constexpr int kBatch = 100;
  const bool ours = side == "ours";
  if (state == "game") {
    if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
    const test::TempFolder folder;
    std::vector<bench::Strip> frames;
    bench::RecordedGame(folder.path().string()).play(&frames);
    bench::Floor floor;
    if (ours) {
      // The repaints alone: the game is played once uncounted, then its frames are drawn again.
      test::SimGame game;
      game.start();
      counted_batch(
          [&] {
            for (const bench::Strip& frame : frames) {
              game.form.Card_state = frame.state;
              game.form.Card_value = frame.value;
              game.form.Draw_strip();
            }
          },
          1);
    } else {
      counted_batch(
          [&] {
            for (const bench::Strip& frame : frames) benchmark::DoNotOptimize(floor.repaint(frame));
          },
          1);
    }
    std::printf("%zu\n", frames.size());
    return 0;
  }
  const std::string text = state == "down"    ? std::string(52, '.')
                           : state == "edge"  ? std::string(52, 'T')
                           : state == "up"    ? std::string(52, 'U')
                           : state == "taken" ? std::string(52, '_')
                                              : std::string(bench::kMixedStrip);
  test::SimGame game;
  const bench::Strip strip = strip_of(text);
  lay_out(game, strip);
  bench::Floor floor;
  game.form.Draw_strip();  // caches and allocators warmed first
  floor.repaint(strip);
  if (ours)
    counted_batch([&] { game.form.Draw_strip(); }, kBatch);
  else
    counted_batch([&] { benchmark::DoNotOptimize(floor.repaint(strip)); }, kBatch);
  std::printf("%d\n", kBatch);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--count") return count_mode(argv[2], argv[3]);
  std::printf("%-32s %12s %12s %6s %5s %12s %6s\n", "CPU per run", "Nabelo", "floor", "ratio", "goal",
              "outline only", "ratio");
  strip_figures("Draw_strip, all face down", std::string(52, '.'));
  strip_figures("Draw_strip, all edge-on", std::string(52, 'T'));
  strip_figures("Draw_strip, all face up", std::string(52, 'U'));
  strip_figures("Draw_strip, all taken", std::string(52, '_'));
  strip_figures("Draw_strip, mixed", bench::kMixedStrip);
  game_figures();
  std::printf(
      "floor: the same frame made by plain code (bench/floor.h): the buffer filled, each shape's\n"
      "part of its picture copied row by row, the outline set in one call. Goal: each ratio at most 2.00\n"
      "outline only: Draw_strip with the canvas in outline mode (nothing painted), against the whole "
      "floor\n");
  outline_growth();
  return 0;
}
