/*
 * Writes an Activation as lines of text, parses such text back, and picks the time that stands for
 * the player's action. encode_activation() and decode_activation() share the verb, the value limit
 * and printable(), so what one writes the other accepts. read_time() serves both the request's
 * time line and the startup id. No state is kept between calls.
 */
#include "forms/activation.h"

#include <charconv>

namespace forms {
namespace {

constexpr std::string_view kVerb = "raise";
constexpr std::size_t kMaxValue = 256;

// A time as the X protocol has it: 32 bits, decimal digits only.
std::optional<uint32_t> read_time(std::string_view text) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit without an error, so the end is compared too: "12x"
  // would otherwise pass as 12. 4294967296 fails as out of range.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool printable(std::string_view text) {
  // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and so as
  // control characters.
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

std::string encode_activation(const Activation& activation) {
  std::string request(kVerb);
  request += '\n';
  const auto part = [&request](std::string_view name, std::string_view value) {
    // What could not be read back is left out rather than sent broken.
    if (value.empty() || value.size() > kMaxValue || !printable(value)) return;
    request.append(name).append("=").append(value).append("\n");
  };
  part("startup-id", activation.startup_id);
  part("token", activation.activation_token);
  if (activation.display_time != 0) part("time", std::to_string(activation.display_time));
  return request + "\n";
}

std::optional<Activation> decode_activation(std::string_view request) {
  if (request.size() > kMaxActivationRequest) return std::nullopt;
  Activation activation;
  bool verb_seen = false;
  while (!request.empty()) {
    const std::size_t end = request.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    const std::string_view line = request.substr(0, end);
    request.remove_prefix(end + 1);
    if (!printable(line)) return std::nullopt;
    if (!verb_seen) {
      if (line != kVerb) return std::nullopt;
      verb_seen = true;
      continue;
    }
    // The empty line has to be the last thing in the request: "raise" and an empty line decode to
    // an Activation with nothing set, but one more byte makes the whole request invalid.
    if (line.empty()) return request.empty() ? std::optional(activation) : std::nullopt;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    // Split at the first '=', so a value may hold others.
    const std::string_view name = line.substr(0, equals), value = line.substr(equals + 1);
    if (value.empty() || value.size() > kMaxValue) return std::nullopt;
    if (name == "startup-id") {
      activation.startup_id = value;
    } else if (name == "token") {
      activation.activation_token = value;
    } else if (name == "time") {
      const std::optional<uint32_t> time = read_time(value);
      if (!time) return std::nullopt;
      activation.display_time = *time;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;  // no empty line at the end
}

uint32_t startup_time(std::string_view startup_id) {
  const std::size_t at = startup_id.rfind("_TIME");
  if (at == std::string_view::npos) return 0;
  // 5 is the length of "_TIME". Digits must run to the end of the id: "x_TIME123" gives 123,
  // "x_TIME123a" gives 0.
  return read_time(startup_id.substr(at + 5)).value_or(0);
}

uint32_t user_action_time(const Activation& activation) {
  const uint32_t launched = startup_time(activation.startup_id);
  return launched != 0 ? launched : activation.display_time;
}

}  // namespace forms
