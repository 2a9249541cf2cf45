// What a full repaint of the strip costs beside its floor (floor.h): all face down, all
// face up, all taken, and a whole game on the headless desktop. Prints each ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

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

void BM_DrawStrip(benchmark::State& state, float card_state) {
  test::SimGame game;
  game.start();
  game.form.Card_state = all(card_state).state;
  for (auto _ : state) game.form.Draw_strip();
}

void BM_Floor(benchmark::State& state, float card_state) {
  bench::Floor floor;
  const bench::Strip strip = all(card_state);
  for (auto _ : state) benchmark::DoNotOptimize(floor.repaint(strip));
}

void BM_FloorSetRects(benchmark::State& state, float card_state) {
  bench::Floor floor;
  const bench::Strip strip = all(card_state);
  for (auto _ : state) benchmark::DoNotOptimize(floor.repaint_set_rects(strip));
}

void BM_Game(benchmark::State& state) {
  const test::TempFolder folder;
  int repaints = 0;
  for (auto _ : state) repaints = bench::RecordedGame(folder.path().string()).play();
  state.counters["repaints"] = repaints;
}

void BM_GameFloor(benchmark::State& state) {
  std::vector<bench::Strip> frames;
  {
    const test::TempFolder folder;
    bench::RecordedGame(folder.path().string()).play(&frames);
  }
  bench::Floor floor;
  for (auto _ : state)
    for (const bench::Strip& frame : frames) benchmark::DoNotOptimize(floor.repaint(frame));
  state.counters["repaints"] = static_cast<double>(frames.size());
}

#define STRIP_CASES(bm)                                                       \
  BENCHMARK_CAPTURE(bm, face_down, kFaceDown)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(bm, face_up, kFaceUp)->Unit(benchmark::kMicrosecond);     \
  BENCHMARK_CAPTURE(bm, all_taken, kTaken)->Unit(benchmark::kMicrosecond)
STRIP_CASES(BM_DrawStrip);
STRIP_CASES(BM_Floor);
STRIP_CASES(BM_FloorSetRects);
BENCHMARK(BM_Game)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameFloor)->Unit(benchmark::kMillisecond);

// Keeps each run's CPU time per iteration, by name, besides printing it.
class Collecting final : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> cpu;  // seconds per iteration
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        cpu[run.benchmark_name()] = run.cpu_accumulated_time / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

void print_ratios(const std::map<std::string, double>& cpu) {
  struct Row {
    const char* figure;
    std::string ours, floor, set_rects;
  };
  const Row rows[] = {
      {"Draw_strip, all face down", "BM_DrawStrip/face_down", "BM_Floor/face_down",
       "BM_FloorSetRects/face_down"},
      {"Draw_strip, all face up", "BM_DrawStrip/face_up", "BM_Floor/face_up", "BM_FloorSetRects/face_up"},
      {"Draw_strip, all taken", "BM_DrawStrip/all_taken", "BM_Floor/all_taken", "BM_FloorSetRects/all_taken"},
      {"a whole game", "BM_Game", "BM_GameFloor", ""},
  };
  std::printf("\n%-26s %12s %12s %7s %16s\n", "figure (CPU per run)", "Nabelo", "floor", "ratio",
              "ratio to setRects");
  for (const Row& row : rows) {
    if (!cpu.contains(row.ours) || !cpu.contains(row.floor)) continue;
    const double ours = cpu.at(row.ours), floor = cpu.at(row.floor);
    std::printf("%-26s %10.1f us %10.1f us %7.2f", row.figure, ours * 1e6, floor * 1e6, ours / floor);
    if (cpu.contains(row.set_rects)) std::printf(" %16.2f", ours / cpu.at(row.set_rects));
    std::printf("\n");
  }
  std::printf("goal: each ratio at most 2.00\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collecting reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(reporter.cpu);
  benchmark::Shutdown();
  return 0;
}
