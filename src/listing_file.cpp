#include "listing_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace distag {
namespace {

constexpr std::size_t first_size = 1 << 16;

// Standard input as bytes: on Windows, text mode would drop a "\r" and end
// at a Ctrl-Z.
std::FILE* binary_standard_input() {
#ifdef _WIN32
  (void)_setmode(_fileno(stdin), _O_BINARY);
#endif
  return stdin;
}

}  // namespace

listing_read read_listing(const char* path, listing_text& text) {
  text = listing_text{};
  const bool standard = std::strcmp(path, "-") == 0;
  std::FILE* stream = standard ? binary_standard_input() : std::fopen(path, "rb");
  if (stream == nullptr) {
    return listing_read::cant_open;
  }
  std::size_t room = 0;
  bool failed = false;
  for (;;) {
    if (text.size + 1 >= room) {
      // Doubling keeps the copies to twice the listing's size.
      const std::size_t wanted = room == 0 ? first_size : room * 2;
      if (wanted <= room) {
        failed = true;
        break;
      }
      char* grown = static_cast<char*>(std::realloc(text.bytes, wanted));
      if (grown == nullptr) {
        failed = true;
        break;
      }
      text.bytes = grown;
      room = wanted;
    }
    const std::size_t n = std::fread(text.bytes + text.size, 1, room - 1 - text.size, stream);
    text.size += n;
    if (n == 0) {
      failed = std::ferror(stream) != 0;
      break;
    }
  }
  if (!standard) {
    (void)std::fclose(stream);
  }
  if (failed) {
    free_listing(text);
    return listing_read::cant_read;
  }
  text.bytes[text.size] = '\0';
  return listing_read::ok;
}

void free_listing(listing_text& text) {
  std::free(text.bytes);
  text = listing_text{};
}

}  // namespace distag
