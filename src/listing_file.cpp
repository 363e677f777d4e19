#include "listing_file.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "listing_line.h"

namespace distag {

// A line as distag-find writes it, with room for a "\r" before its "\n",
// fits the buffer with room to spare.
static_assert(max_listing_line + 2 < (std::size_t{1} << 16) / 2, "a line fits the buffer");

void free_listing(listing_text& text) {
  std::free(text.bytes);
  text = listing_text{};
}

listing_source::~listing_source() {
  if (owned_) {
    (void)std::fclose(stream_);
  }
}

bool listing_source::open(const char* path) {
  if (std::strcmp(path, "-") == 0) {
    // Standard input as bytes: on Windows, text mode would drop a "\r" and
    // end at a Ctrl-Z.
#ifdef _WIN32
    (void)_setmode(_fileno(stdin), _O_BINARY);
#endif
    stream_ = stdin;
    return true;
  }
  stream_ = std::fopen(path, "rb");
  owned_ = stream_ != nullptr;
  return owned_;
}

void listing_source::read_from(std::FILE* stream) {
  stream_ = stream;
}

listing_source::read listing_source::next(const char*& line, std::size_t& length) {
  for (;;) {
    const std::size_t unread = end_ - begin_;
    const void* newline = std::memchr(buffer_ + begin_, '\n', unread);
    if (newline != nullptr || (ended_ && unread != 0)) {
      line = buffer_ + begin_;
      length = newline != nullptr
                   ? static_cast<std::size_t>(static_cast<const char*>(newline) - line)
                   : unread;
      begin_ += newline != nullptr ? length + 1 : length;
      ++number_;
      if (length > max_listing_line + 1) {
        return read::too_long;
      }
      return read::line;
    }
    if (unread > max_listing_line + 1) {
      ++number_;  // the line going on is too long already
      return read::too_long;
    }
    if (ended_) {
      return read::end;
    }
    // The line begun goes to the front, and more comes after it.
    std::memmove(buffer_, buffer_ + begin_, unread);
    begin_ = 0;
    end_ = unread;
    const std::size_t n = std::fread(buffer_ + end_, 1, buffer_size - end_, stream_);
    end_ += n;
    if (n == 0) {
      if (std::ferror(stream_) != 0) {
        return read::failed;
      }
      ended_ = true;
    }
  }
}

}  // namespace distag
