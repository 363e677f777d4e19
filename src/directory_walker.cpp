#include "directory_walker.h"

#include <cstring>

#include "file_identity.h"

namespace distag {

static_assert(std::size_t{1} << offset_set::slot_bits == 2 * max_directories, "directory slots");
static_assert(std::size_t{1} << offset_set::slot_bits == 2 * max_offset_lists, "list slots");

namespace {

// The first bytes of a TIFF-structured file, whole or cut short: "II" or
// "MM", then the magic of classic TIFF or of BigTIFF.
bool starts_like_tiff(const std::uint8_t* head, std::size_t size) noexcept {
  if (size < 4 || head[0] != head[1] || (head[0] != 'I' && head[0] != 'M')) {
    return false;
  }
  const bool little = head[0] == 'I';
  const unsigned low = little ? head[2] : head[3];
  const unsigned high = little ? head[3] : head[2];
  const unsigned magic = low | high << 8U;
  return magic == 42 || magic == bigtiff_magic;
}

}  // namespace

walk_status walker::walk() noexcept {
  head_size_ =
      source_.size < walk_head_size ? static_cast<std::size_t>(source_.size) : walk_head_size;
  if (head_size_ < 4) {
    head_size_ = 0;  // too short to tell: nothing read
    return walk_status::not_tiff;
  }
  // One read serves the header and, in most files, the first directory.
  if (!source_.read(source_.context, 0, head_, head_size_)) {
    head_size_ = 0;
    return walk_status::read_failed;
  }
  std::uint64_t first = 0;
  if (!read_header(head_, head_size_, format_, first)) {
    // A header begun and not finished is a file cut short.
    return head_size_ < format_.header_size && starts_like_tiff(head_, head_size_)
               ? walk_status::cut_off
               : walk_status::not_tiff;
  }
  if (first == 0) {
    return walk_status::not_tiff;
  }
  if (!inside(first, format_.count_size)) {
    return walk_status::cut_off;  // the file ends before its first directory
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
  return cut_off_ ? walk_status::cut_off : walk_status::walked;
}

void walker::finish() noexcept {
  for (std::size_t i = 0; i < result_.block_count; ++i) {
    found_block& b = result_.blocks[i];
    b.overlaps_structure = structure_.overlaps(b.offset, b.offset + block_bytes);
    b.overlaps_block = false;
    for (std::size_t j = 0; j < result_.block_count; ++j) {
      const std::uint64_t other = result_.blocks[j].offset;
      const bool apart = other >= b.offset + block_bytes || b.offset >= other + block_bytes;
      b.overlaps_block = b.overlaps_block || (j != i && !apart);
    }
  }
  result_.identity = file_identity(source_.size, fingerprint_, result_, head_, head_size_);
}

bool walker::read(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t size) noexcept {
  const auto n = static_cast<std::size_t>(size);
  if (offset <= head_size_ && size <= head_size_ - offset) {
    std::memcpy(buffer, head_ + offset, n);
  } else if (!source_.read(source_.context, offset, buffer, n)) {
    return false;
  }
  fingerprint_.add(buffer, n);
  return true;
}

walk_status walker::add_directory(std::uint64_t offset) noexcept {
  // 0 is no directory (the header lies there), and an offset past the end
  // is none either: it is left out before it can count toward a limit.
  if (offset == 0 || !inside(offset, format_.count_size)) {
    return walk_status::walked;
  }
  return directories_.add(offset) == offset_set::added::full ? walk_status::too_many_directories
                                                             : walk_status::walked;
}

walk_status walker::visit(std::uint64_t offset) noexcept {
  const tiff_format& f = format_;
  std::uint8_t count_bytes[8];
  if (!read(offset, count_bytes, f.count_size)) {
    return walk_status::read_failed;
  }
  const std::uint64_t count = f.order.uint(count_bytes, f.count_size);
  const std::uint64_t entries_at = offset + f.count_size;
  if (!inside_items(entries_at, count, f.entry_size)) {
    // The file ends inside it: left out, and the walk goes on with the
    // others.
    cut_off_ = true;
    return walk_status::walked;
  }
  if (!budget_.spend(count)) {
    return walk_status::too_much_work;
  }
  candidates_.start();
  // The next directory's offset, where the chain goes on, comes with the
  // last chunk of entries; a pointer past the end ends the chain.
  const std::uint64_t next_at = entries_at + count * f.entry_size;
  const bool chained = inside(next_at, f.offset_size);
  cut_off_ = cut_off_ || !chained;  // the file ends inside the next directory's offset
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

}  // namespace distag
