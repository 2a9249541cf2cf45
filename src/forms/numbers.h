#pragma once
// Numbers as the forms toolkit has them: rounding half to even, reading a number from
// the start of a text, and writing one as plain decimal text.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace forms {

// round_to_int32 for a number that is not whole already.
int32_t round_to_int32_rounding(double v);

// Nearest integer, a half going to the even neighbour; clamped to the 32-bit range,
// NaN gives 0.
inline int32_t round_to_int32(double v) {
  // Most numbers here are whole already (twips, pixels, slots): those need no rounding.
#if defined(__SSE2__) || defined(_M_X64)
  // The processor's truncation is defined for every number: out of range, or NaN, it gives
  // a value that does not compare equal.
  const int32_t whole = _mm_cvttsd_si32(_mm_set_sd(v));
  if (whole == v) return whole;
#else
  // One test of the magnitude keeps the truncation defined; NaN fails it.
  if (std::fabs(v) < 2147483648.0) {
    const auto whole = static_cast<int32_t>(v);
    if (whole == v) return whole;
  }
#endif
  return round_to_int32_rounding(v);
}

// Reads a decimal number from the start of text: an optional sign, digits and an
// optional fraction after a point. Blanks, tabs and line feeds are skipped wherever
// they stand; reading stops at the first other character that cannot continue the
// number. A text without a number reads as 0.
double Val(std::string_view text);

// Shortest decimal text of v: "-3", "6", "3.5"; never an exponent, never "-0".
std::string number_text(double v);

}  // namespace forms
