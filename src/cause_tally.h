// The counts a summary gives, by cause: a cause is a kind (a number the
// caller picks: a part of the summary, or a result) and a text, the words
// the run's own lines give it ("checksum NOK", "can't open: permission
// denied"). Equal kind and text are one cause; causes keep the order in
// which they were first met, so two runs over the same input say the same.
#ifndef DISTAG_CAUSE_TALLY_H
#define DISTAG_CAUSE_TALLY_H

#include <cstddef>
#include <cstdio>

namespace distag {

class cause_tally {
 public:
  // Counts n more of the cause (kind, the length bytes at text). Past the
  // room for causes, or for a cause's text, the rest is counted under
  // "other" of the same kind, so nothing goes uncounted.
  void add(int kind, const char* text, std::size_t length, std::size_t n = 1);
  void add(int kind, const char* text);  // a text ending in its NUL

  // The same, for text followed by ": " and detail ("can't open" and why).
  void add(int kind, const char* text, const char* detail);

  // The count of every cause of kind, and of every cause.
  std::size_t total(int kind) const;
  std::size_t total() const;

  // Writes "COUNT TEXT" for each cause of kind, in the order met, each
  // after separator and then ", ". Returns the separator for what follows:
  // separator itself when nothing was written, else ", ".
  const char* print(std::FILE* stream, int kind, const char* separator) const;

  // The same for every cause, kind by kind from the lowest.
  const char* print(std::FILE* stream, const char* separator) const;

 private:
  static constexpr std::size_t most_causes = 32;
  static constexpr std::size_t text_room = 96;

  struct cause {
    int kind;
    std::size_t count;
    std::size_t length;
    char text[text_room];
  };

  cause causes_[most_causes] = {};
  std::size_t count_ = 0;
};

}  // namespace distag

#endif
