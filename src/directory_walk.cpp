#include <distag/directory_walk.h>

namespace distag {
namespace {

// TIFF layout, in the file's byte order.
constexpr std::size_t header_size = 8;        // byte order, magic, first directory
constexpr std::uint64_t count_size = 2;       // a directory's entry count
constexpr std::uint64_t entry_size = 12;      // tag, type, count, value or offset
constexpr std::uint64_t next_size = 4;        // the offset of the next directory
constexpr std::uint64_t inline_value = 4;     // data up to this size is in the entry
constexpr std::uint64_t block_bytes = 64;     // the size of the distortion block
constexpr std::uint16_t type_long = 4;        // 32-bit unsigned
constexpr std::uint16_t type_ifd = 13;        // 32-bit directory offset
constexpr std::size_t entries_per_read = 32;  // a directory is read in chunks of these
constexpr std::size_t offsets_per_read = 32;  // likewise a SubIFDs offset list

// Bytes of one value of a field type, or 0 for a type with no known size.
std::uint64_t type_size(std::uint16_t type) noexcept {
  switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
      return 8;
    default:
      return 0;
  }
}

struct byte_order {
  bool big_endian;

  std::uint16_t u16(const std::uint8_t* p) const noexcept {
    return static_cast<std::uint16_t>(big_endian ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8));
  }
  std::uint32_t u32(const std::uint8_t* p) const noexcept {
    const std::uint32_t b0 = p[0];
    const std::uint32_t b1 = p[1];
    const std::uint32_t b2 = p[2];
    const std::uint32_t b3 = p[3];
    return big_endian ? (b0 << 24) | (b1 << 16) | (b2 << 8) | b3
                      : b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
  }
};

// The directories still to visit and those already queued, so that each is
// visited once however the file points at it.
struct directory_queue {
  std::uint32_t offsets[max_directories];
  std::size_t queued = 0;   // offsets[0, queued) were ever queued
  std::size_t visited = 0;  // offsets[0, visited) were taken

  // Queues a directory unless it was queued before or the ceiling is met.
  void add(std::uint32_t offset) noexcept {
    if (offset == 0 || queued == max_directories) {
      return;
    }
    for (std::size_t i = 0; i < queued; ++i) {
      if (offsets[i] == offset) {
        return;
      }
    }
    offsets[queued++] = offset;
  }
  bool empty() const noexcept { return visited == queued; }
  std::uint32_t take() noexcept { return offsets[visited++]; }
  bool full() const noexcept { return queued == max_directories; }
};

class walker {
 public:
  walker(const walk_source& source, block_found found, void* context) noexcept
      : source_(source), found_(found), context_(context) {}

  walk_status run() noexcept {
    std::uint8_t header[header_size];
    if (source_.size < header_size) {
      return walk_status::not_tiff;
    }
    if (!source_.read(source_.context, 0, header, header_size)) {
      return walk_status::read_failed;
    }
    if (header[0] == 'I' && header[1] == 'I') {
      order_.big_endian = false;
    } else if (header[0] == 'M' && header[1] == 'M') {
      order_.big_endian = true;
    } else {
      return walk_status::not_tiff;
    }
    // Any magic: camera formats use values other than 42.
    const std::uint32_t first = order_.u32(header + 4);
    if (first == 0 || !inside(first, count_size)) {
      return walk_status::not_tiff;
    }
    queue_.add(first);
    while (!queue_.empty()) {
      const walk_status status = visit(queue_.take());
      if (status != walk_status::walked) {
        return status;
      }
    }
    return walk_status::walked;
  }

 private:
  bool inside(std::uint64_t offset, std::uint64_t length) const noexcept {
    return offset <= source_.size && length <= source_.size - offset;
  }

  walk_status visit(std::uint32_t offset) noexcept {
    std::uint8_t count_bytes[count_size];
    if (!inside(offset, count_size)) {
      return walk_status::walked;  // damaged: left out
    }
    if (!source_.read(source_.context, offset, count_bytes, count_size)) {
      return walk_status::read_failed;
    }
    const std::uint64_t count = order_.u16(count_bytes);
    const std::uint64_t entries_at = std::uint64_t{offset} + count_size;
    if (!inside(entries_at, count * entry_size)) {
      return walk_status::walked;  // damaged: left out
    }
    std::uint8_t chunk[entries_per_read * entry_size];
    for (std::uint64_t done = 0; done < count;) {
      const std::uint64_t n = count - done < entries_per_read ? count - done : entries_per_read;
      if (!source_.read(source_.context, entries_at + done * entry_size, chunk,
                        static_cast<std::size_t>(n * entry_size))) {
        return walk_status::read_failed;
      }
      for (std::uint64_t i = 0; i < n; ++i) {
        const walk_status status = take_entry(chunk + i * entry_size);
        if (status != walk_status::walked) {
          return status;
        }
      }
      done += n;
    }
    // The next directory, where the chain goes on; a missing pointer ends it.
    const std::uint64_t next_at = entries_at + count * entry_size;
    if (inside(next_at, next_size)) {
      std::uint8_t next[next_size];
      if (!source_.read(source_.context, next_at, next, next_size)) {
        return walk_status::read_failed;
      }
      queue_.add(order_.u32(next));
    }
    return walk_status::walked;
  }

  walk_status take_entry(const std::uint8_t* entry) noexcept {
    const std::uint16_t tag = order_.u16(entry);
    const std::uint16_t type = order_.u16(entry + 2);
    const std::uint64_t count = order_.u32(entry + 4);
    const std::uint32_t value = order_.u32(entry + 8);
    if (tag == distortion_tag) {
      // count < 2^32 and a size <= 8: the product fits 64 bits.
      if (count * type_size(type) == block_bytes && inside(value, block_bytes)) {
        return found_(context_, value) ? walk_status::walked : walk_status::stopped;
      }
      return walk_status::walked;  // not the block (MaxSampleValue), or damaged
    }
    if ((tag == sub_ifds_tag || tag == exif_ifd_tag) && (type == type_long || type == type_ifd)) {
      if (count * inline_value <= inline_value) {
        if (count == 1) {
          queue_.add(value);
        }
        return walk_status::walked;
      }
      return queue_list(value, count);
    }
    return walk_status::walked;
  }

  // Queues the directory offsets of an out-of-line list of count LONGs.
  walk_status queue_list(std::uint32_t offset, std::uint64_t count) noexcept {
    if (!inside(offset, count * inline_value)) {
      return walk_status::walked;  // damaged: left out
    }
    std::uint8_t chunk[offsets_per_read * inline_value];
    for (std::uint64_t done = 0; done < count && !queue_.full();) {
      const std::uint64_t n = count - done < offsets_per_read ? count - done : offsets_per_read;
      if (!source_.read(source_.context, offset + done * inline_value, chunk,
                        static_cast<std::size_t>(n * inline_value))) {
        return walk_status::read_failed;
      }
      for (std::uint64_t i = 0; i < n; ++i) {
        queue_.add(order_.u32(chunk + i * inline_value));
      }
      done += n;
    }
    return walk_status::walked;
  }

  const walk_source& source_;
  block_found found_;
  void* context_;
  byte_order order_{false};
  directory_queue queue_;
};

}  // namespace

walk_status walk_directories(const walk_source& source, block_found found,
                             void* found_context) noexcept {
  walker w(source, found, found_context);
  return w.run();
}

}  // namespace distag
