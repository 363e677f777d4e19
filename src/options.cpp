/*
 * Walks argv like getopt over a letters string in which a ':' after a letter marks an option that
 * takes an argument, giving one event per call. cluster_ keeps the rest of an argument such as -ab
 * between calls. The first operand, a lone "-", "--" or an error ends the scan for good, and after
 * that next only returns end.
 */
#include "options.h"

#include <cstdio>

#include "shown_text.h"

namespace distag {

const char* option_scanner::find(char letter) const noexcept {
  // ':' only marks arguments within letters and is never an option itself.
  if (letter == ':') {
    return nullptr;
  }
  for (const char* p = letters_; *p != '\0'; ++p) {
    if (*p == letter) {
      return p;
    }
  }
  return nullptr;
}

option_event option_scanner::finish(option_kind kind, char letter) noexcept {
  done_ = true;
  cluster_ = nullptr;
  return {kind, letter, nullptr};
}

option_event option_scanner::next() noexcept {
  if (done_) {
    return {option_kind::end, '\0', nullptr};
  }
  const char* p = cluster_;
  if (p == nullptr) {
    if (next_ >= argc_) {
      return finish(option_kind::end, '\0');
    }
    const char* arg = argv_[next_];
    if (arg[0] != '-' || arg[1] == '\0') {
      return finish(option_kind::end, '\0');  // an operand, or a lone "-" naming a file
    }
    if (arg[1] == '-' && arg[2] == '\0') {
      // The "--" is consumed, so next_ points at the first operand after it.
      ++next_;
      return finish(option_kind::end, '\0');
    }
    p = arg + 1;  // "--help" and the like come here as the letter '-'
  }
  const char letter = *p;
  const char* accepted = find(letter);
  if (accepted == nullptr) {
    return finish(option_kind::unknown, letter);
  }
  cluster_ = nullptr;
  if (accepted[1] != ':') {  // no ':' after the letter: a flag
    if (p[1] != '\0') {
      cluster_ = p + 1;  // more flags in the same argument
    } else {
      ++next_;
    }
    return {option_kind::option, letter, nullptr};
  }
  // An argument joined to its letter, as in -ofile, is the rest of this argument; otherwise the
  // next argument is taken whole, so -o -x gives "-x".
  if (p[1] != '\0') {
    ++next_;
    return {option_kind::option, letter, p + 1};
  }
  if (next_ + 1 >= argc_) {
    return finish(option_kind::missing_argument, letter);
  }
  next_ += 2;
  return {option_kind::option, letter, argv_[next_ - 1]};
}

void report_option_error(const option_event& e, const char* program) {
  const char* what =
      e.kind == option_kind::unknown ? "unknown option" : "option requires an argument";
  (void)std::fprintf(stderr, "%s: %s -- %c\n", shown_text(program).c_str(), what,
                     shown_char(e.letter));
}

}  // namespace distag
