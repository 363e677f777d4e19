// The listing distag-apply reads: a file, or standard input for "-", read
// whole into memory before anything else is done.
#ifndef DISTAG_LISTING_FILE_H
#define DISTAG_LISTING_FILE_H

#include <cstddef>

namespace distag {

struct listing_text {
  char* bytes = nullptr;  // malloc'd, with a NUL after the last byte
  std::size_t size = 0;
};

enum class listing_read { ok, cant_open, cant_read };

// Reads all of path ("-": standard input, in binary mode) into text.
listing_read read_listing(const char* path, listing_text& text);

void free_listing(listing_text& text);

}  // namespace distag

#endif
