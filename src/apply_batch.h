// A batch of distag-apply's entries: the files whose file system is
// flushed whole (file_flush.h) and that wait for that flush, written or
// found as wanted, and the result lines of every entry since the last
// flush, which wait for it. A flush puts each such file system on its
// device once, finishes each file by what the flush said, then prints every
// line in the listing's order: a "set" or "unchanged" line is never printed
// before its block is on the device. One file of each file system is held
// open for its flush, and no lock.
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
  // the batch's lines go once flushed; open_files: the descriptors the
  // process may have open at once.
  edit_batch(char* names, result_lines& lines, std::size_t open_files);

  // The line of the entry whose name is name_length bytes at name_start in
  // the names, with its outcome. pending: the entry's file, still open and
  // locked, which the batch now flushes and finishes (o is then what the
  // entry ends with if the flush works); nullptr for none. The batch lets
  // go of its lock at once, and closes it unless it keeps it for the flush.
  void add(std::size_t name_start, std::size_t name_length, std::uint32_t offset, const outcome& o,
           const block_edit* pending);

  // True when a file waits for the flush.
  bool holds_files() const { return edits_ != 0; }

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
  static constexpr std::size_t most_files = 4096;
  // Descriptors left to others: the standard streams, the listing, the
  // folder of the names, the file of the entry at hand, and a few spare.
  static constexpr std::size_t kept_descriptors = 16;
  static constexpr std::size_t most_entries = 4096;
  static constexpr std::uint64_t most_milliseconds = 1000;
  static constexpr std::size_t most_file_systems = 64;

  static block_edit pending_edits[most_files];
  static waiting_line waiting_lines[most_entries];

  // The edit whose file is kept open on volume for the flush, or nullptr.
  block_edit* keeper_of(std::uint64_t volume) const;

  char* names_;
  result_lines& lines_;
  std::size_t files_;  // the batch's size in files
  std::size_t edits_ = 0;
  std::size_t count_ = 0;  // lines waiting
  block_edit* keepers_[most_file_systems] = {};
  std::size_t keepers_count_ = 0;
  std::uint64_t started_ = 0;
};

}  // namespace distag

#endif
