#include <distag/directory_walk.h>

#include <cstring>

#include "directory_candidates.h"
#include "file_fingerprint.h"
#include "file_identity.h"
#include "offset_set.h"
#include "structure_ranges.h"
#include "tiff_entry.h"
#include "tiff_format.h"

namespace distag {
namespace {

constexpr std::uint64_t block_bytes = 64;   // the size of the distortion block
constexpr std::size_t items_per_read = 32;  // entries or offsets read at a time

static_assert(std::size_t{1} << offset_set::slot_bits == 2 * max_directories, "directory slots");
static_assert(std::size_t{1} << offset_set::slot_bits == 2 * max_offset_lists, "list slots");

class walker {
 public:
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
  walk_status walk() noexcept {
    head_size_ =
        source_.size < walk_head_size ? static_cast<std::size_t>(source_.size) : walk_head_size;
    if (head_size_ < format_.header_size) {
      return walk_status::not_tiff;
    }
    // One read serves the header and, in most files, the first directory.
    if (!source_.read(source_.context, 0, head_, head_size_)) {
      return walk_status::read_failed;
    }
    std::uint64_t first = 0;
    if (!read_header(head_, head_size_, format_, first) || first == 0 ||
        !inside(first, format_.count_size)) {
      return walk_status::not_tiff;
    }
    fingerprint_.add(head_, static_cast<std::size_t>(format_.header_size));
    structure_.add(0, format_.header_size);
    (void)directories_.add(first);
    for (std::size_t next = 0; next < directories_.size(); ++next) {
      const walk_status status = visit(directories_.at(next));
      if (status != walk_status::walked) {
        return status;
      }
    }
    return walk_status::walked;
  }

  // Marks the blocks that overlap the structure, now that all of it that
  // will be read is known, and takes the file's identity.
  void finish() noexcept {
    for (std::size_t i = 0; i < result_.block_count; ++i) {
      found_block& b = result_.blocks[i];
      b.overlaps_structure = structure_.overlaps(b.offset, b.offset + block_bytes);
    }
    result_.identity = file_identity(source_.size, fingerprint_, result_, head_, head_size_);
  }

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
  bool read(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t size) noexcept {
    const auto n = static_cast<std::size_t>(size);
    if (offset <= head_size_ && size <= head_size_ - offset) {
      std::memcpy(buffer, head_ + offset, n);
    } else if (!source_.read(source_.context, offset, buffer, n)) {
      return false;
    }
    fingerprint_.add(buffer, n);
    return true;
  }

  walk_status add_directory(std::uint64_t offset) noexcept {
    // 0 is no directory (the header lies there), and an offset past the end
    // is none either: it is left out before it can count toward a limit.
    if (offset == 0 || !inside(offset, format_.count_size)) {
      return walk_status::walked;
    }
    return directories_.add(offset) == offset_set::added::full ? walk_status::too_many_directories
                                                               : walk_status::walked;
  }

  walk_status visit(std::uint64_t offset) noexcept {
    const tiff_format& f = format_;
    std::uint8_t count_bytes[8];
    if (!read(offset, count_bytes, f.count_size)) {
      return walk_status::read_failed;
    }
    const std::uint64_t count = f.order.uint(count_bytes, f.count_size);
    const std::uint64_t entries_at = offset + f.count_size;
    if (!inside_items(entries_at, count, f.entry_size)) {
      return walk_status::walked;  // damaged: left out
    }
    if (!budget_.spend(count)) {
      return walk_status::too_much_work;
    }
    candidates_.start();
    // The next directory's offset, where the chain goes on, comes with the
    // last chunk of entries; a pointer past the end ends the chain.
    const std::uint64_t next_at = entries_at + count * f.entry_size;
    const bool chained = inside(next_at, f.offset_size);
    structure_.add(offset, chained ? next_at + f.offset_size : next_at);
    std::uint8_t chunk[items_per_read * 20 + 8];
    std::uint64_t next = 0;
    bool next_read = false;
    for (std::uint64_t done = 0; done < count;) {
      const std::uint64_t n = count - done < items_per_read ? count - done : items_per_read;
      const bool last = done + n == count;
      const std::uint64_t with_next = last && chained ? f.offset_size : 0;
      if (!read(entries_at + done * f.entry_size, chunk, n * f.entry_size + with_next)) {
        return walk_status::read_failed;
      }
      for (std::uint64_t i = 0; i < n; ++i) {
        const walk_status status = take_entry(chunk + i * f.entry_size);
        if (status == walk_status::too_many_directories || status == walk_status::too_much_work) {
          // A limit met halfway: the blocks met before it still stand.
          const walk_status shown = report_candidates();
          return shown == walk_status::walked ? status : shown;
        }
        if (status != walk_status::walked) {
          return status;
        }
      }
      if (with_next != 0) {
        next = f.order.uint(chunk + n * f.entry_size, f.offset_size);
        next_read = true;
      }
      done += n;
    }
    if (const walk_status status = report_candidates(); status != walk_status::walked) {
      return status;
    }
    if (chained && !next_read) {  // a directory of no entries
      if (!read(next_at, chunk, f.offset_size)) {
        return walk_status::read_failed;
      }
      next = f.order.uint(chunk, f.offset_size);
    }
    return add_directory(next);
  }

  walk_status take_entry(const std::uint8_t* entry) noexcept {
    const tiff_format& f = format_;
    const std::uint16_t tag = f.order.u16(entry);
    if (tag != distortion_tag && tag != samples_per_pixel_tag && tag != sub_ifds_tag &&
        tag != exif_ifd_tag) {
      return walk_status::walked;  // most entries: nothing more to read of them
    }
    const tiff_entry e = read_entry(f, entry);
    const std::uint16_t type = e.type;
    const std::uint64_t count = e.count;
    const std::uint8_t* field = e.field;
    const std::uint64_t value = e.value;
    if (tag == samples_per_pixel_tag && count == 1 && (type == type_short || type == type_long)) {
      // A SHORT lies in the first two bytes of the field.
      candidates_.set_samples(type == type_short ? f.order.u16(field) : f.order.u32(field));
      return walk_status::walked;
    }
    if (tag == distortion_tag) {
      const std::uint64_t size = type_size(type);
      if (size != 0 && count <= block_bytes && count * size == block_bytes &&
          inside(value, block_bytes)) {
        return add_candidate(value, type == type_short);
      }
      ++result_.other_entries;  // not the block, or damaged
      return walk_status::walked;
    }
    if (tag == sub_ifds_tag || tag == exif_ifd_tag) {
      const std::uint64_t size = offset_type_size(type);
      if (size == 0 || count == 0) {
        return walk_status::walked;
      }
      if (count <= f.offset_size / size) {  // the offsets lie in the field itself
        for (std::uint64_t i = 0; i < count; ++i) {
          const walk_status status = add_directory(f.order.uint(field + i * size, size));
          if (status != walk_status::walked) {
            return status;
          }
        }
        return walk_status::walked;
      }
      return queue_list(value, count, size);
    }
    return walk_status::walked;
  }

  walk_status add_candidate(std::uint64_t offset, bool shorts) noexcept {
    if (!candidates_.add(offset, shorts)) {
      // More than can be shown: those met so far are shown, as far as
      // the directory's entries read so far tell.
      const walk_status status = report_candidates();
      return status == walk_status::walked ? walk_status::too_many_blocks : status;
    }
    return walk_status::walked;
  }

  walk_status report_candidates() noexcept {
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      if (!candidates_.is_block(i)) {
        ++result_.other_entries;  // MaxSampleValue of a 32-sample image, not a block
        continue;
      }
      const walk_status status = report(candidates_.offset(i));
      if (status != walk_status::walked) {
        return status;
      }
    }
    candidates_.clear();
    return walk_status::walked;
  }

  // Takes a block the first time its offset is met.
  walk_status report(std::uint64_t offset) noexcept {
    for (std::size_t i = 0; i < result_.block_count; ++i) {
      if (result_.blocks[i].offset == offset) {
        return walk_status::walked;
      }
    }
    if (result_.block_count == max_blocks) {
      return walk_status::too_many_blocks;
    }
    result_.blocks[result_.block_count++] = found_block{offset, false};
    return walk_status::walked;
  }

  // Queues the directory offsets of an out-of-line list of count offsets of
  // size bytes each, unless a list at that offset was read before.
  walk_status queue_list(std::uint64_t offset, std::uint64_t count, std::uint64_t size) noexcept {
    if (!inside_items(offset, count, size)) {
      return walk_status::walked;  // damaged: left out
    }
    const offset_set::added list = lists_.add(offset);
    if (list == offset_set::added::before) {
      return walk_status::walked;  // it adds nothing new
    }
    if (list == offset_set::added::full || !budget_.spend(count)) {
      return walk_status::too_much_work;
    }
    structure_.add(offset, offset + count * size);
    std::uint8_t chunk[items_per_read * 8];
    for (std::uint64_t done = 0; done < count;) {
      const std::uint64_t n = count - done < items_per_read ? count - done : items_per_read;
      if (!read(offset + done * size, chunk, n * size)) {
        return walk_status::read_failed;
      }
      for (std::uint64_t i = 0; i < n; ++i) {
        const walk_status status = add_directory(format_.order.uint(chunk + i * size, size));
        if (status != walk_status::walked) {
          return status;
        }
      }
      done += n;
    }
    return walk_status::walked;
  }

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
};

}  // namespace

void walk_file(const walk_source& source, walk_memory& memory, walk_result& result) noexcept {
  walker w(source, memory, result);
  w.run();
}

walk_status walk_directories(const walk_source& source, block_found found, void* found_context,
                             walk_memory& memory) noexcept {
  walk_result result;
  walk_file(source, memory, result);
  for (std::size_t i = 0; i < result.block_count; ++i) {
    if (!result.blocks[i].overlaps_structure && !found(found_context, result.blocks[i].offset)) {
      return walk_status::stopped;
    }
  }
  return result.status;
}

}  // namespace distag
