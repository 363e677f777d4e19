// The walk of one file's directories (directory_walk.h), as one object:
// what it has read so far, and the steps it takes. Private to the library.
#ifndef DISTAG_DIRECTORY_WALKER_H
#define DISTAG_DIRECTORY_WALKER_H

#include <distag/directory_walk.h>

#include <cstddef>
#include <cstdint>

#include "directory_candidates.h"
#include "file_fingerprint.h"
#include "offset_set.h"
#include "structure_ranges.h"
#include "tiff_entry.h"
#include "tiff_format.h"

namespace distag {

class walker {
 public:
  static constexpr std::uint64_t block_bytes = 64;   // the size of the distortion block
  static constexpr std::size_t items_per_read = 32;  // entries or offsets read at a time

  walker(const walk_source& source, walk_memory& m, walk_result& result) noexcept
      : source_(source),
        result_(result),
        directories_(m.directory_slots, m.directory_queue, max_directories),
        lists_(m.list_slots, m.list_order, max_offset_lists),
        structure_(m.structure) {
    result_.status = walk_status::walked;
    result_.block_count = 0;
    result_.other_entries = 0;
    result_.identity = 0;
  }
  ~walker() {
    directories_.clear();
    lists_.clear();
    structure_.clear();
  }
  walker(const walker&) = delete;
  walker& operator=(const walker&) = delete;

  void run() noexcept {
    result_.status = walk();
    finish();
  }

 private:
  // The walk from the header on (directory_walker.cpp).
  walk_status walk() noexcept;
  // Marks the blocks that overlap the structure, now that all of it that
  // will be read is known, and takes the file's identity.
  void finish() noexcept;
  bool inside(std::uint64_t offset, std::uint64_t length) const noexcept {
    return offset <= source_.size && length <= source_.size - offset;
  }
  // count items of item_size bytes at offset lie inside the file; the
  // product is never formed unless it fits.
  bool inside_items(std::uint64_t offset, std::uint64_t count,
                    std::uint64_t item_size) const noexcept {
    return offset <= source_.size && count <= (source_.size - offset) / item_size;
  }
  // Reads structure: from the head when it lies there, else from the file.
  // Every byte of it goes into the file's identity.
  bool read(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t size) noexcept;
  walk_status add_directory(std::uint64_t offset) noexcept;
  walk_status visit(std::uint64_t offset) noexcept;

  // One entry, and what it leads to (directory_entries.cpp).
  walk_status take_entry(const std::uint8_t* entry) noexcept;
  walk_status add_candidate(std::uint64_t offset, bool shorts) noexcept;
  walk_status report_candidates() noexcept;
  // Takes a block the first time its offset is met.
  walk_status report(std::uint64_t offset) noexcept;
  // Queues the directory offsets of an out-of-line list of count offsets of
  // size bytes each, unless a list at that offset was read before.
  walk_status queue_list(std::uint64_t offset, std::uint64_t count, std::uint64_t size) noexcept;

  const walk_source& source_;
  walk_result& result_;
  tiff_format format_;
  offset_set directories_;
  offset_set lists_;
  structure_ranges structure_;
  file_fingerprint fingerprint_;  // of the structure, as read
  walk_budget budget_;
  directory_candidates candidates_;
  // Left uninitialized: only [0, head_size_) is read.
  std::uint8_t head_[walk_head_size];
  std::size_t head_size_ = 0;
  bool cut_off_ = false;  // the file ends inside a directory
};

}  // namespace distag

#endif
