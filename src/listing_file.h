// The listing distag-apply reads: a file, or standard input for "-", read
// whole into memory before anything else is done, a line at most
// max_listing_line bytes long (listing_line.h).
#ifndef DISTAG_LISTING_FILE_H
#define DISTAG_LISTING_FILE_H

#include <cstddef>

namespace distag {

struct listing_text {
  char* bytes = nullptr;  // malloc'd, with a NUL after the last byte
  std::size_t size = 0;
  std::size_t long_line = 0;  // line_too_long: its number, from 1
};

enum class listing_read { ok, cant_open, cant_read, line_too_long };

// Reads all of path ("-": standard input, in binary mode) into text. A
// line longer than any distag-find writes ends the read as soon as it is
// seen, with nothing kept: a listing with no line ends (a device that
// never ends, say) costs a few KiB, not all the memory there is.
listing_read read_listing(const char* path, listing_text& text);

void free_listing(listing_text& text);

}  // namespace distag

#endif
