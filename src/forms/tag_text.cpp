/*
 * Rebuilds a Tag's text from its canvas state: handle 7 and mode text 2 give 7,2.
 */
#include "forms/tag_text.h"

#include <charconv>

namespace forms {

void TagText::write() const {
  // Room for the longest handle, -2147483648, at 11 characters.
  char number[12];
  const auto end = std::to_chars(number, number + sizeof number, state_->handle).ptr;
  text_.assign(number, end);
  text_ += ',';
  text_ += state_->mode_text;
  text_current_ = true;
}

}  // namespace forms
