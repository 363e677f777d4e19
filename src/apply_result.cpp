#include "apply_result.h"

#include <cstdio>
#include <cstring>

#include "progress_line.h"
#include "standard_streams.h"

namespace distag {
namespace {

constexpr const char* result_text[] = {
    "set",
    "unchanged",
    "repaired",
    "would set",
    "would repair",
    "checksum NOK",
    "not a block of this file",
    "not the file it was made from",
    "can't open",
    "can't read",
    "can't lock",
    "can't write",
    "changed during the edit",
    "set, its times not kept",
};
static_assert(sizeof result_text / sizeof result_text[0] ==
                  static_cast<std::size_t>(result::count_of_results),
              "a text for every result");

}  // namespace

bool succeeded(result r) {
  return r == result::set || r == result::unchanged || r == result::repaired ||
         r == result::would_set || r == result::would_repair;
}

outcome finish(block_edit& e, result r) {
  switch (end_edit(e)) {
    case edit_failure::none:
      return {r};
    case edit_failure::changed:
      return {result::changed};
    case edit_failure::times_lost:
      return {result::times_lost};
    default:
      return {result::cant_write};
  }
}

result_lines::result_lines(std::size_t entries) : entries_(entries) {
  // The stream would size its buffer by the output file's block, 1 KiB on
  // some file systems, and cut lines across writes.
  static char buffer[2 * whole_write];
  if (!standard_output_is_terminal()) {
    (void)std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  }
}

void result_lines::report(const char* name, std::size_t name_length, std::uint32_t offset,
                          const outcome& o) {
  // ": 0x", 8 digits, a space, the longest result and "\n". Built
  // by hand: over thousands of entries, printf's parsing of the format
  // would cost more than the line.
  char line[4 + 8 + 1 + 32 + 2];
  char* end = line;
  for (const char c : {':', ' ', '0', 'x'}) {
    *end++ = c;
  }
  int shift = 28;
  while (shift > 0 && (offset >> shift) == 0) {
    shift -= 4;
  }
  for (; shift >= 0; shift -= 4) {
    *end++ = "0123456789abcdef"[(offset >> shift) & 0xfU];
  }
  *end++ = ' ';
  for (const char* text = result_text[static_cast<std::size_t>(o.r)]; *text != '\0'; ++text) {
    *end++ = *text;
  }
  make_way_for_output();
  // Whole lines in each write, never more than a pipe takes at once: a
  // run stopped between two writes leaves no line cut off.
  const std::size_t length = name_length + static_cast<std::size_t>(end - line) +
                             (o.reason != nullptr ? 2 + std::strlen(o.reason) : 0) + 1;
  if (buffered_ + length > whole_write) {
    (void)std::fflush(stdout);
    buffered_ = 0;
  }
  buffered_ += length;
  (void)std::fwrite(name, 1, name_length, stdout);
  (void)std::fwrite(line, 1, static_cast<std::size_t>(end - line), stdout);
  if (o.reason != nullptr) {
    (void)std::fputs(": ", stdout);
    (void)std::fputs(o.reason, stdout);
  }
  (void)std::fputc('\n', stdout);
  const int kind = static_cast<int>(o.r);
  const char* text = result_text[static_cast<std::size_t>(o.r)];
  if (o.reason != nullptr) {
    counts_.add(kind, text, o.reason);
  } else {
    counts_.add(kind, text);
  }
  every_entry_done_ = succeeded(o.r) && every_entry_done_;
  progress_.update(++reported_, entries_);
}

void result_lines::hand_over() {
  (void)std::fflush(stdout);
  buffered_ = 0;
}

void result_lines::print_summary(const cause_tally& skipped) {
  clear_progress_line();
  (void)std::fprintf(stderr, "%zu %s", entries_, entries_ == 1 ? "entry" : "entries");
  (void)counts_.print(stderr, ": ");
  const std::size_t n = skipped.total();
  if (n != 0) {
    (void)std::fprintf(stderr, "; %zu %s skipped", n, n == 1 ? "line" : "lines");
    (void)skipped.print(stderr, ": ");
  }
  (void)std::fputc('\n', stderr);
}

}  // namespace distag
