/*
 * Checks three conversions between text and numbers against tables of inputs and expected results.
 * Val turns text into a double, round_to_int32 brings a double into the 32-bit range, and
 * number_text writes a double as text. The huge-number test chains the first two, so text beyond
 * the range must come out as INT32_MAX or INT32_MIN.
 */
#include "forms/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(RoundToInt32, RoundsHalvesToTheEvenNeighbourAndClamps) {
  struct Case {
    double in;
    int32_t out;
  } const cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {2.4999, 2},
      {2.5001, 3},
      {1e12, INT32_MAX},
      {-1e12, INT32_MIN},
      {std::numeric_limits<double>::infinity(), INT32_MAX},
      {-std::numeric_limits<double>::infinity(), INT32_MIN},
      {std::nan(""), 0},
      // Whole numbers at and just past the ends of the range.
      {-7, -7},
      {2147483647.0, INT32_MAX},
      {2147483648.0, INT32_MAX},
      {-2147483648.0, INT32_MIN},
      {-2147483649.0, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(forms::round_to_int32(c.in), c.out);
  }
}

TEST(Val, ReadsANumberFromTheStartOfTheText) {
  // Blanks, tabs and line feeds are passed over even between digits, so "1 2" gives 12. The first
  // character that cannot continue the number ends it: "1e3" gives 1, since no exponent is read.
  struct Case {
    const char* text;
    double value;
  } const cases[] = {
      {" 7", 7},   {"2.5", 2.5},   {"3.5", 3.5}, {"12abc", 12}, {"abc", 0},    {"-3", -3},     {"", 0},
      {"1 2", 12}, {"\t4\n2", 42}, {"+5", 5},    {".5", 0.5},   {"-.5", -0.5}, {"1.2.3", 1.2}, {"1-2", 1},
      {"-", 0},    {".", 0},       {"1e3", 1},   {"  - 4", -4}, {"0012", 12},  {"-0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(forms::Val(c.text), c.value);
  }
}

TEST(Val, HugeNumbersClampThroughTheIntegerConversion) {
  // 400 nines exceed the largest double, about 1.8e308, so the clamp has to hold for such input
  // too.
  const std::string huge(400, '9');
  EXPECT_EQ(forms::round_to_int32(forms::Val(huge)), INT32_MAX);
  EXPECT_EQ(forms::round_to_int32(forms::Val("-" + huge)), INT32_MIN);
  EXPECT_EQ(forms::Val("0." + std::string(400, '0') + "1"), 0.0);
  EXPECT_EQ(forms::round_to_int32(forms::Val("99999999999")), INT32_MAX);
}

TEST(NumberText, WritesTheShortestPlainDecimal) {
  struct Case {
    double value;
    const char* text;
  } const cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {6, "6"},
      {-3, "-3"},
      {3.5, "3.5"},
      {26, "26"},
      {1e20, "100000000000000000000"},
      {0.1, "0.1"},
      {2147483647, "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(forms::number_text(c.value), c.text);
  }
}

}  // namespace
