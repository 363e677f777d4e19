// A batch of distag-apply's entries: the edits written and not yet on the
// device, and the result lines of every entry since the last flush, which
// wait for it. A flush puts the batch's edits on the device, finishes each
// edit by what the flush said, then prints every line in the listing's
// order: a "set" line is never printed before its edit is on the device.
#ifndef DISTAG_APPLY_BATCH_H
#define DISTAG_APPLY_BATCH_H

#include <cstddef>
#include <cstdint>

#include "apply_result.h"
#include "block_edit.h"

namespace distag {

class edit_batch {
 public:
  // names: the listing's text, where each line's name starts; lines: where
  // the batch's lines go once flushed.
  edit_batch(char* names, result_lines& lines) : names_(names), lines_(lines) {}

  // The line of the entry whose name is name_length bytes at name_start in
  // the names, with its outcome. pending: the entry's edit, written, its
  // file still open and locked, which the batch now finishes (o is then
  // what the edit ends with if the flush works); nullptr for none.
  void add(std::size_t name_start, std::size_t name_length, std::uint32_t offset, const outcome& o,
           const block_edit* pending);

  // True when an edit waits for the flush (and so holds a lock).
  bool holds_edits() const { return edits_ != 0; }

  // True when the batch is as large or as old as a batch may grow.
  bool full() const;

  // Flushes, finishes and reports the batch, as above; the batch is then
  // empty.
  void flush();

 private:
  struct waiting_line {
    std::size_t name_start;
    std::size_t name_length;
    std::uint32_t offset;
    outcome o;
    std::size_t edit;  // its place in pending_edits, or no_edit
  };
  static constexpr std::size_t no_edit = SIZE_MAX;
  static constexpr std::size_t most_files = 256;
  static constexpr std::size_t most_entries = 4096;
  static constexpr std::uint64_t most_milliseconds = 1000;

  static block_edit pending_edits[most_files];
  static waiting_line waiting_lines[most_entries];

  char* names_;
  result_lines& lines_;
  std::size_t edits_ = 0;
  std::size_t count_ = 0;  // lines waiting
  std::uint64_t started_ = 0;
};

}  // namespace distag

#endif
