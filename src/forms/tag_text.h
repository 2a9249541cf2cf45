#pragma once
// A form's Tag: free text kept for the caller. The shaped-window toolkit keeps a canvas's
// state there as a handle, a comma and the mode's text; it is held as those parts and the
// text is written only when something reads it, as a canvas is drawn on far more often
// than its Tag is read.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace forms {

// A canvas's state as the toolkit reads it from its Tag.
struct CanvasState {
  int32_t handle = 0;               // the pending region, 0 when nothing is pending
  double mode = 0;                  // the number read from mode_text
  std::string mode_text;            // what follows the first comma
  bool mode_text_shortest = false;  // mode_text is the shortest text of mode
};

class TagText {
 public:
  TagText() = default;
  TagText(std::string text) : text_(std::move(text)) {}  // NOLINT: a Tag is assigned text
  TagText(const char* text) : text_(text) {}             // NOLINT
  TagText& operator=(std::string text) {
    text_ = std::move(text);
    state_.reset();
    return *this;
  }
  TagText& operator=(const char* text) { return *this = std::string(text); }

  const std::string& text() const {
    if (state_ && !text_current_) write();
    return text_;
  }
  operator const std::string&() const { return text(); }  // NOLINT: reads as the text it is

  // The text held as a canvas state; `read` makes one from the text when it holds none.
  template <class Read>
  CanvasState& canvas_state(Read read) {
    if (!state_) state_ = read(text_);
    text_current_ = false;  // the caller changes it
    return *state_;
  }

  friend bool operator==(const TagText& a, std::string_view b) { return a.text() == b; }
  friend std::ostream& operator<<(std::ostream& out, const TagText& t) { return out << t.text(); }

 private:
  void write() const;

  mutable std::string text_;
  mutable bool text_current_ = true;
  std::optional<CanvasState> state_;
};

}  // namespace forms
