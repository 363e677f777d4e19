// A name or an argument as a message shows it. Such a text may hold any
// byte, and a control character (bytes 1 to 31 and 127) written as it is
// could split the message's line or command the terminal: each one is
// shown as '?', so one message stays one line. The text itself is never
// changed.
#ifndef DISTAG_SHOWN_TEXT_H
#define DISTAG_SHOWN_TEXT_H

#include <cstddef>

namespace distag {

// c as a message shows it: '?' for a control character, else c.
char shown_char(char c) noexcept;

// The text as a message shows it, for as long as this lives: the text
// itself when it holds no control character, else a copy with '?' in their
// place (or "?" alone, should there be no memory for the copy). Meant as
// a temporary inside the call that prints it:
//   fail(stdout, "Can't open %s\n", shown_text(path).c_str());
class shown_text {
 public:
  explicit shown_text(const char* text);
  ~shown_text();
  shown_text(const shown_text&) = delete;
  shown_text& operator=(const shown_text&) = delete;

  const char* c_str() const noexcept { return shown_; }

 private:
  const char* shown_;
  char* copy_ = nullptr;  // malloc'd, when the text needed one
};

}  // namespace distag

#endif
