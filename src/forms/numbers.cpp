#include "forms/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace forms {

int32_t round_to_int32_rounding(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(v);  // default rounding mode: half to even
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Plain digits with an optional minus, as the toolkit and the game write numbers: read
// directly; nothing, where the text needs the whole rule.
std::optional<double> plain_whole_number(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  int32_t value = 0;
  for (const char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

}  // namespace

double Val(std::string_view text) {
  if (const std::optional<double> plain = plain_whole_number(text)) return *plain;
  // Collect the sign and the characters of the number, skipping blanks, then let
  // from_chars convert them exactly.
  bool negative = false;
  bool seen_sign = false;
  bool seen_point = false;
  bool seen_digit = false;
  std::string number = "0";  // from_chars needs a digit before a point
  for (const char c : text) {
    if (is_blank(c)) continue;
    if ((c == '+' || c == '-') && !seen_sign && !seen_digit && !seen_point) {
      seen_sign = true;
      negative = c == '-';
      continue;
    }
    if (is_digit(c)) {
      number += c;
      seen_digit = true;
    } else if (c == '.' && !seen_point) {
      number += c;
      seen_point = true;
    } else {
      break;
    }
  }
  if (!seen_digit) return 0.0;
  double value = 0.0;
  const auto res = std::from_chars(number.data(), number.data() + number.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    // Too many digits for a double: an underflow is 0, an overflow is left to the
    // caller's clamp.
    const std::string_view whole(number.data(), std::min(number.find('.'), number.size()));
    if (whole.find_first_of("123456789") == std::string_view::npos) return 0.0;
    value = std::numeric_limits<double>::infinity();
  }
  if (value == 0.0) return 0.0;  // never -0
  return negative ? -value : value;
}

std::string number_text(double v) {
  if (v == 0.0 || std::isnan(v)) return "0";
  char buf[400];
  if (v >= -2147483648.0 && v <= 2147483647.0 && static_cast<int32_t>(v) == v)  // whole: plain digits
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, static_cast<int32_t>(v)).ptr);
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

}  // namespace forms
