#pragma once
// What a later start hands the running copy so that the desktop lets its windows come to the
// front: a launcher starts a program with a startup id (X11) or an activation token
// (Wayland), and a window manager weighs a request to activate a window by the time of the
// player's action that asked for it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace forms {

struct Activation {
  std::string startup_id;        // the later start's DESKTOP_STARTUP_ID, if a launcher gave one
  std::string activation_token;  // its XDG_ACTIVATION_TOKEN, likewise
  uint32_t display_time = 0;     // the X server's time when the later start began; 0: unknown
};

// The request one copy sends another: the line "raise", a line "name=value" for each part
// that is set, and an empty line.
std::string encode_activation(const Activation& activation);
// A whole request as encode_activation() writes it; nothing for anything else (cut short,
// longer than any request, a control character, an unknown part, a time that is no number).
std::optional<Activation> decode_activation(std::string_view request);
// The longest request decode_activation() takes.
inline constexpr std::size_t kMaxActivationRequest = 1024;

// The X server time of the launch a startup id names (its "_TIME" part); 0 if it has none.
uint32_t startup_time(std::string_view startup_id);
// The time to hand the window manager: the launch's, else the later start's own.
uint32_t user_action_time(const Activation& activation);

}  // namespace forms
