// The one line on standard error that counts a long run's files while it
// goes, rewritten in place: only when standard error is a terminal, only
// once a run has lasted a second, and cleared before anything else is
// written there and at the end. When standard output is a terminal too
// (most likely the same screen), it is also cleared before each line of
// output and drawn again after it, so that no line carries its text.
#ifndef DISTAG_PROGRESS_LINE_H
#define DISTAG_PROGRESS_LINE_H

#include <cstddef>
#include <cstdint>

namespace distag {

class progress_line {
 public:
  // what names the things counted ("files", "entries").
  explicit progress_line(const char* what);
  ~progress_line();
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;

  // done of total (0: a total not known) are done.
  void update(std::size_t done, std::size_t total = 0);

 private:
  const char* what_;
  bool terminal_;
  std::uint64_t started_;
  std::uint64_t shown_at_ = 0;
};

// Takes the progress line, if one is shown, off the screen, so that a
// message can be written in its place.
void clear_progress_line();

// Before a line on standard output: when that is a terminal, takes the
// progress line off the screen, to be drawn again at the next update.
void make_way_for_output();

}  // namespace distag

#endif
