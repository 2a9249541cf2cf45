#pragma once
// The process's pseudo-random generator: seeded once, each number r with 0 <= r < 1.

#include <cstdint>
#include <random>

namespace forms {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void seed(uint64_t value) = 0;
  // 0 <= r < 1
  virtual double next() = 0;
};

class MersenneSource final : public RandomSource {
 public:
  void seed(uint64_t value) override { engine_.seed(value); }
  // 53 random bits scaled by 2^-53: never 1, whatever the engine gives.
  double next() override { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

 private:
  std::mt19937_64 engine_;
};

}  // namespace forms
