// What became of each entry of a distag-apply run, and how it is said: one
// result line an entry on standard output, in the listing's order, the
// progress line while they come, and the counts of each result at the end.
#ifndef DISTAG_APPLY_RESULT_H
#define DISTAG_APPLY_RESULT_H

#include <cstddef>
#include <cstdint>

#include "block_edit.h"
#include "cause_tally.h"
#include "progress_line.h"

namespace distag {

// What became of one entry, in the order the summary counts them.
enum class result {
  set,
  unchanged,
  repaired,
  would_set,
  would_repair,
  checksum_nok,
  not_a_block,
  other_file,
  cant_open,
  cant_read,
  cant_lock,
  cant_write,
  changed,
  times_lost,
  count_of_results,
};

// True for the results that leave the entry done (or, in a preview, that
// would).
bool succeeded(result r);

// A result, and for can't open and can't write the reason.
struct outcome {
  result r;
  const char* reason = nullptr;
};

// Ends the edit (end_edit) and says what became of it: r when the end
// went well, else the failure the end met.
outcome finish(block_edit& e, result r);

// The result lines of a run and their counts.
class result_lines {
 public:
  // Before any line: standard output, unless a terminal, buffers at least
  // whole_write bytes, whatever block size its file system gives it.
  explicit result_lines(std::size_t entries);

  // Writes "NAME: 0xOFFSET RESULT[: REASON]" for the entry, name_length
  // bytes at name.
  void report(const char* name, std::size_t name_length, std::uint32_t offset, const outcome& o);

  // Hands the lines reported so far over to standard output: once a batch
  // of lines, each a promise already kept (a terminal gets each line as it
  // comes).
  void hand_over();

  // "N entries: 1 set, 2 can't open: REASON; 3 lines skipped: 1 checksum
  // NOK, 2 no 0x0119 tag" on standard error, after the progress line is
  // cleared: each result in the order of result, one count for each
  // reason it was given, in the order first met; then the lines skipped,
  // by kind and reason as the tally has them. A count of 0 is left out.
  void print_summary(const cause_tally& skipped);

  bool every_entry_done() const { return every_entry_done_; }

 private:
  std::size_t entries_;
  cause_tally counts_;  // by result, and the result's reason
  bool every_entry_done_ = true;
  progress_line progress_{"entries"};
  std::size_t reported_ = 0;
  // The bytes of lines not yet written, and the most one write carries:
  // what a pipe writes whole (PIPE_BUF), and the least a stream buffers.
  std::size_t buffered_ = 0;
  static constexpr std::size_t whole_write = 4096;
};

}  // namespace distag

#endif
