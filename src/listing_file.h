// The listing distag-apply reads: a file, or standard input for "-", read
// a line at a time through a buffer of fixed size. A line longer than any
// distag-find writes (listing_line.h) is refused as soon as it is seen, so
// a listing with no line ends (a device that never ends, say) costs the
// buffer, not all the memory there is. What is kept of the lines is the
// caller's choice (apply_listing.h).
#ifndef DISTAG_LISTING_FILE_H
#define DISTAG_LISTING_FILE_H

#include <cstddef>
#include <cstdio>

namespace distag {

// Lines kept from a listing, each ending in "\n", with a NUL after the
// last.
struct listing_text {
  char* bytes = nullptr;  // malloc'd
  std::size_t size = 0;
  std::size_t room = 0;  // of bytes, beyond its NUL
};

void free_listing(listing_text& text);

class listing_source {
 public:
  listing_source() = default;
  ~listing_source();
  listing_source(const listing_source&) = delete;
  listing_source& operator=(const listing_source&) = delete;

  // Opens path ("-": standard input, in binary mode). False when it cannot
  // be opened.
  bool open(const char* path);
  // Reads from stream, which stays the caller's.
  void read_from(std::FILE* stream);

  enum class read { line, end, failed, too_long };
  // The next line, without its "\n", in [line, line + length): valid until
  // the next call. line_number() is its number, from 1.
  read next(const char*& line, std::size_t& length);
  std::size_t line_number() const { return number_; }

 private:
  static constexpr std::size_t buffer_size = 1 << 16;

  std::FILE* stream_ = nullptr;
  bool owned_ = false;
  bool ended_ = false;
  std::size_t begin_ = 0;  // the unread bytes are [begin_, end_)
  std::size_t end_ = 0;
  std::size_t number_ = 0;
  char buffer_[buffer_size];
};

}  // namespace distag

#endif
