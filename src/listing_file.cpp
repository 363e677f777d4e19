#include "listing_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "listing_line.h"

namespace distag {
namespace {

constexpr std::size_t first_size = 1 << 16;
constexpr std::size_t most_per_read = 1 << 16;  // so that a long line is seen soon

// Standard input as bytes: on Windows, text mode would drop a "\r" and end
// at a Ctrl-Z.
std::FILE* binary_standard_input() {
#ifdef _WIN32
  (void)_setmode(_fileno(stdin), _O_BINARY);
#endif
  return stdin;
}

// Follows the line ends in bytes that just came in. False, with the line's
// number in text.long_line, when the line going on is longer than any line
// distag-find writes (with room for a "\r" before its "\n").
class line_watch {
 public:
  bool take(const listing_text& text, std::size_t from) {
    for (const char* p = text.bytes + from; p != text.bytes + text.size; ++p) {
      p = static_cast<const char*>(
          std::memchr(p, '\n', text.size - static_cast<std::size_t>(p - text.bytes)));
      if (p == nullptr) {
        break;
      }
      line_start_ = static_cast<std::size_t>(p - text.bytes) + 1;
      ++line_;
    }
    return text.size - line_start_ <= max_listing_line + 1;
  }
  std::size_t line() const { return line_ + 1; }

 private:
  std::size_t line_start_ = 0;
  std::size_t line_ = 0;  // line ends seen
};

}  // namespace

listing_read read_listing(const char* path, listing_text& text) {
  text = listing_text{};
  const bool standard = std::strcmp(path, "-") == 0;
  std::FILE* stream = standard ? binary_standard_input() : std::fopen(path, "rb");
  if (stream == nullptr) {
    return listing_read::cant_open;
  }
  std::size_t room = 0;
  listing_read status = listing_read::ok;
  line_watch lines;
  for (;;) {
    if (text.size + 1 >= room) {
      // Doubling keeps the copies to twice the listing's size.
      const std::size_t wanted = room == 0 ? first_size : room * 2;
      char* grown = wanted > room ? static_cast<char*>(std::realloc(text.bytes, wanted)) : nullptr;
      if (grown == nullptr) {
        status = listing_read::cant_read;
        break;
      }
      text.bytes = grown;
      room = wanted;
    }
    const std::size_t left = room - 1 - text.size;
    const std::size_t n =
        std::fread(text.bytes + text.size, 1, left < most_per_read ? left : most_per_read, stream);
    text.size += n;
    if (!lines.take(text, text.size - n)) {
      status = listing_read::line_too_long;
      break;
    }
    if (n == 0) {
      status = std::ferror(stream) != 0 ? listing_read::cant_read : listing_read::ok;
      break;
    }
  }
  if (!standard) {
    (void)std::fclose(stream);
  }
  if (status != listing_read::ok) {
    free_listing(text);
    text.long_line = status == listing_read::line_too_long ? lines.line() : 0;
    return status;
  }
  text.bytes[text.size] = '\0';
  // The room doubled as the listing came in; what it did not fill goes back.
  if (char* fitted = static_cast<char*>(std::realloc(text.bytes, text.size + 1));
      fitted != nullptr) {
    text.bytes = fitted;
  }
  return listing_read::ok;
}

void free_listing(listing_text& text) {
  std::free(text.bytes);
  text.bytes = nullptr;
  text.size = 0;
}

}  // namespace distag
