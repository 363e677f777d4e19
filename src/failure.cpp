/*
 * Prints a failure message to the chosen stream and returns the failure status. refuse_number
 * turns a number's parse status into a message on standard error.
 */
#include "failure.h"

#include <cstdarg>

#include "shown_text.h"

namespace distag {

int fail(std::FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  (void)std::vfprintf(stream, format, args);
  va_end(args);
  return failure_status;
}

int refuse_number(number_status status, const char* what, const char* text) {
  if (status == number_status::not_a_number) {
    return fail(stderr, "%s %s is not a number\n", what, shown_text(text).c_str());
  }
  if (status == number_status::out_of_range) {
    return fail(stderr, "%s %s out of range\n", what, shown_text(text).c_str());
  }
  // Any other status, ok included, passes with no message.
  return 0;
}

}  // namespace distag
