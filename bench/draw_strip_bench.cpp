// What a full repaint of the strip costs beside its floor (floor.h): all face down, all
// face up, all taken, and a whole game on the headless desktop, with the ratio of each to
// its floor. Each round times a batch of ours and a batch of the floor back to back, so a
// busy machine slows both alike; the figures are the medians over the rounds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <vector>

#include "floor.h"
#include "recorded_game.h"
#include "sim_game.h"
#include "temp_folder.h"

namespace {

bench::Strip all(float state) {
  bench::Strip strip;
  strip.state.fill(state);
  for (int s = 0; s < bench::kSlots; ++s) strip.value[s] = static_cast<float>(s);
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

void print(const char* name, const Figure& f, const Figure* rects = nullptr,
           const Figure* set_rects = nullptr) {
  std::printf("%-26s %9.1f us %9.1f us %6.2f", name, f.ours * 1e6, f.floor * 1e6, f.ratio);
  if (rects != nullptr && set_rects != nullptr)
    std::printf(" %9.1f us %9.1f us", rects->floor * 1e6, set_rects->floor * 1e6);
  std::printf("\n");
}

void strip_figures(const char* name, float card_state) {
  test::SimGame game;
  game.start();
  game.form.Card_state = all(card_state).state;
  bench::Floor floor;
  const bench::Strip strip = all(card_state);
  const auto ours = [&] { game.form.Draw_strip(); };
  const Figure f = measure(
      ours, [&] { benchmark::DoNotOptimize(floor.repaint(strip)); }, 200, 41);
  const Figure rects = measure(
      ours, [&] { benchmark::DoNotOptimize(floor.repaint_rects(strip)); }, 200, 11);
  const Figure set_rects = measure(
      ours, [&] { benchmark::DoNotOptimize(floor.repaint_set_rects(strip)); }, 200, 11);
  print(name, f, &rects, &set_rects);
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
}

}  // namespace

int main() {
  std::printf("%-26s %12s %12s %6s %12s %12s\n", "CPU per run", "Nabelo", "floor", "ratio", "rect by rect",
              "setRects");
  strip_figures("Draw_strip, all face down", kFaceDown);
  strip_figures("Draw_strip, all face up", kFaceUp);
  strip_figures("Draw_strip, all taken", kTaken);
  game_figures();
  std::printf(
      "floor: a region for each shape united into the pending one, each picture drawn once;\n"
      "rect by rect, setRects: the outline made more cheaply, for comparison. Goal: each ratio at most "
      "2.00\n");
  return 0;
}
