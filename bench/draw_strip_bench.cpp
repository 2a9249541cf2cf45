// What one full repaint of the strip costs: every card drawn as its shapes, the outline
// built anew and handed to the window.

#include <benchmark/benchmark.h>

#include "sim_game.h"

namespace {

void set_all(test::SimGame& game, float state) {
  for (float& s : game.form.Card_state) s = state;
}

void BM_DrawStrip(benchmark::State& state, float card_state) {
  test::SimGame game;
  game.start();
  set_all(game, card_state);
  for (auto _ : state) game.form.Draw_strip();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_DrawStrip, face_down, kFaceDown)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DrawStrip, face_up, kFaceUp)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DrawStrip, all_taken, kTaken)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
