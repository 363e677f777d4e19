// A scanner for the command line in the manner of POSIX getopt: options are
// taken in order, without reordering, up to the first non-option argument, a
// lone "-", or after "--". Letters that take no argument may be grouped
// (-qo 0x360); a letter that takes one takes the rest of its argument, or
// the next argument whatever it begins with.
#ifndef DISTAG_OPTIONS_H
#define DISTAG_OPTIONS_H

namespace distag {

enum class option_kind {
  option,            // letter, with its argument in arg (nullptr for a flag)
  end,               // no more options; operand_index() is the first operand
  unknown,           // letter is not one of the accepted letters
  missing_argument,  // letter takes an argument and was the last thing given
};

struct option_event {
  option_kind kind;
  char letter;
  const char* arg;
};

class option_scanner {
 public:
  // letters: the accepted option letters as getopt takes them; a letter
  // followed by ':' takes an argument ("qo:").
  option_scanner(int argc, char* const argv[], const char* letters) noexcept
      : argc_(argc), argv_(argv), letters_(letters) {}

  // The next option. After an end, unknown or missing_argument event the
  // scan is over and next() keeps returning end.
  option_event next() noexcept;

  // Index of the first argument not consumed as an option or its argument.
  int operand_index() const noexcept { return next_; }

 private:
  // The place of letter in letters_, or nullptr when it is not accepted.
  const char* find(char letter) const noexcept;
  option_event finish(option_kind kind, char letter) noexcept;

  int argc_;
  char* const* argv_;
  const char* letters_;
  int next_ = 1;
  const char* cluster_ = nullptr;  // the rest of a group of flags, if any
  bool done_ = false;
};

// Writes the line getopt writes for an unknown option or a missing
// argument, "PROGRAM: unknown option -- C" or "PROGRAM: option requires an
// argument -- C", to standard error.
void report_option_error(const option_event& e, const char* program);

}  // namespace distag

#endif
