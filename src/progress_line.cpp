#include "progress_line.h"

#include <cstdio>

#include "monotonic_clock.h"
#include "standard_streams.h"

namespace distag {
namespace {

constexpr std::uint64_t quiet_milliseconds = 1000;  // a run shorter than this shows none
constexpr std::uint64_t redraw_milliseconds = 100;  // no more often than this

int shown_length = 0;        // of the line on the screen now, 0 for none
bool output_shares = false;  // standard output is a terminal too
bool draw_again = false;     // taken off for output: drawn at the next update

}  // namespace

progress_line::progress_line(const char* what)
    : what_(what), terminal_(standard_error_is_terminal()), started_(monotonic_milliseconds()) {
  output_shares = terminal_ && standard_output_is_terminal();
}

progress_line::~progress_line() {
  clear_progress_line();
}

void progress_line::update(std::size_t done, std::size_t total) {
  if (!terminal_) {
    return;
  }
  const std::uint64_t now = monotonic_milliseconds();
  if (now - started_ < quiet_milliseconds ||
      (!draw_again && now - shown_at_ < redraw_milliseconds)) {
    return;
  }
  shown_at_ = now;
  draw_again = false;
  clear_progress_line();
  const int n = total != 0 ? std::fprintf(stderr, "%zu of %zu %s", done, total, what_)
                           : std::fprintf(stderr, "%zu %s", done, what_);
  shown_length = n > 0 ? n : 0;
  (void)std::fflush(stderr);
}

void clear_progress_line() {
  if (shown_length == 0) {
    return;
  }
  // Spaces over it, which every terminal understands.
  (void)std::fprintf(stderr, "\r%*s\r", shown_length, "");
  (void)std::fflush(stderr);
  shown_length = 0;
}

void make_way_for_output() {
  if (shown_length == 0 || !output_shares) {
    return;
  }
  clear_progress_line();
  draw_again = true;
}

}  // namespace distag
