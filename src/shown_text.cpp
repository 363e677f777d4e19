/*
 * Makes a printable view of a text, copying it only when it holds a control character and freeing
 * that copy on destruction.
 */
#include "shown_text.h"

#include <cstdlib>
#include <cstring>

#include "listing_line.h"

namespace distag {

char shown_char(char c) noexcept {
  return has_control_character_at(c) ? '?' : c;
}

shown_text::shown_text(const char* text) : shown_(text) {
  if (!has_control_character(text)) {
    return;  // the usual case: nothing to copy
  }
  const std::size_t length = std::strlen(text);
  copy_ = static_cast<char*>(std::malloc(length + 1));
  if (copy_ == nullptr) {
    // With no memory for the copy, the whole text is shown as "?" rather than with its control
    // characters.
    shown_ = "?";
    return;
  }
  for (std::size_t i = 0; i < length; ++i) {
    copy_[i] = shown_char(text[i]);
  }
  copy_[length] = '\0';
  shown_ = copy_;
}

shown_text::~shown_text() {
  std::free(copy_);
}

}  // namespace distag
