// The batches of distag-apply's entries. A batch holds the files that wait
// for its flush, written or found as wanted, and the result lines of every
// entry since the batch before, which wait for it. A file system flushed
// whole (file_flush.h) is flushed once a batch, through one of its files
// held open; each other file is held open and flushed alone. Once a batch
// is about a second old, or as large as a batch may grow, it is handed to a
// flush of its own (background_flush.h) and the next batch fills while that
// flush runs: the writes go on while the device catches up. When its flush
// is over, each file of the batch is finished by what the flush said, then
// every line is printed in the listing's order: a "set" or "unchanged" line
// is never printed before its block is on the device, nor before the lines
// of the batches before it. A file waits for its flush with no lock.
#ifndef DISTAG_APPLY_BATCH_H
#define DISTAG_APPLY_BATCH_H

#include <cstddef>
#include <cstdint>

#include "apply_result.h"
#include "background_flush.h"
#include "block_edit.h"

namespace distag {

class edit_batch {
 public:
  // names: the listing's text, where each line's name starts; lines: where
  // the lines go once flushed; open_files: the descriptors the process may
  // have open at once.
  edit_batch(char* names, result_lines& lines, std::size_t open_files);
  ~edit_batch();
  edit_batch(const edit_batch&) = delete;
  edit_batch& operator=(const edit_batch&) = delete;

  // False when there was no memory for the batches: nothing may be added.
  bool ready() const { return batches[0].edits != nullptr && batches[1].edits != nullptr; }

  // The line of the entry whose name is name_length bytes at name_start in
  // the names, with its outcome. pending: the entry's file, still open and
  // locked, which the batch now flushes and finishes (o is then what the
  // entry ends with if the flush works); nullptr for none. The batch lets
  // go of its lock at once, and closes it unless it keeps it for the flush.
  // alone: the file is flushed by itself, not with its file system.
  void add(std::size_t name_start, std::size_t name_length, std::uint32_t offset, const outcome& o,
           const block_edit* pending, bool alone);

  // True when a file waits for a flush.
  bool holds_files() const;

  // After each entry: reports a batch whose flush is over, and hands the
  // batch that fills to its flush once it is old or large enough; waits for
  // the flush before only when the batch can grow no more.
  void move_on();

  // Flushes, finishes and reports every batch, as above, and waits for it.
  void flush();

 private:
  static constexpr std::size_t no_edit = SIZE_MAX;
  static constexpr std::size_t most_files = 16384;
  static constexpr std::size_t most_entries = 16384;
  // Descriptors left to others: the standard streams, the listing, the
  // folder of the names, the file of the entry at hand, and a few spare.
  static constexpr std::size_t kept_descriptors = 16;
  static constexpr std::uint64_t most_milliseconds = 1000;
  static constexpr std::size_t most_file_systems = 64;

  struct waiting_line {
    std::size_t name_start;
    std::size_t name_length;
    std::uint32_t offset;
    outcome o;
    std::size_t edit;  // its place in the batch's edits, or no_edit
  };

  // How an edit of the batch is flushed: with its file system, through
  // keepers[slot], or alone, as alone_descriptors[slot].
  struct edit_flush {
    bool alone;
    std::size_t slot;
  };

  // One batch: its lines and files, and the file kept open on each file
  // system for the flush.
  struct batch {
    // Memory taken as lines and files come (batch_room), so that a run of
    // a few entries touches little of it.
    waiting_line* lines = nullptr;
    block_edit* edits = nullptr;
    edit_flush flushes[most_files];
    int alone_descriptors[most_files];
    bool alone_worked[most_files];
    std::size_t alone_count = 0;
    std::size_t line_count = 0;
    std::size_t edit_count = 0;
    block_edit* keepers[most_file_systems] = {};
    int keeper_descriptors[most_file_systems] = {};
    bool flush_worked[most_file_systems] = {};
    std::size_t keeper_count = 0;
    std::uint64_t started = 0;

    // The place in keepers of the file kept open on volume, or
    // most_file_systems.
    std::size_t keeper_of(std::uint64_t volume) const;
  };
  static batch batches[2];

  // True when b may grow no more.
  bool full(const batch& b) const;
  // Hands the filling batch to its flush (or, holding no file, straight
  // to its report), and fills the other from now on.
  void hand_over();
  // Waits for the flush in flight, if any, and reports its batch.
  void land();
  // Finishes each file of b by its flush, prints its lines, and empties it.
  void report(batch& b);

  char* names_;
  result_lines& lines_;
  std::size_t files_;        // the batch's size in files
  std::size_t alone_files_;  // of which, held open to be flushed alone
  batch* filling_ = &batches[0];
  batch* flushing_ = nullptr;  // the batch whose flush runs, if any
  background_flush flusher_;
};

}  // namespace distag

#endif
