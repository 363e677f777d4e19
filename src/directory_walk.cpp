#include <distag/directory_walk.h>

namespace distag {
namespace {

// TIFF layout, in the file's byte order. Classic TIFF has 2-byte entry
// counts, 12-byte entries and 4-byte offsets; BigTIFF (magic 43) has 8-byte
// counts, 20-byte entries and 8-byte offsets.
constexpr std::size_t header_size = 8;  // byte order, magic, then 4 bytes
constexpr std::uint16_t bigtiff_magic = 43;
constexpr std::uint16_t bigtiff_offset_size = 8;        // in the header, after the magic
constexpr std::uint64_t block_bytes = 64;               // the size of the distortion block
constexpr std::uint16_t type_short = 3;                 // 16-bit unsigned
constexpr std::uint16_t type_long = 4;                  // 32-bit unsigned
constexpr std::uint16_t type_ifd = 13;                  // 32-bit directory offset
constexpr std::uint16_t type_long8 = 16;                // 64-bit unsigned (BigTIFF)
constexpr std::uint16_t type_ifd8 = 18;                 // 64-bit directory offset (BigTIFF)
constexpr std::uint64_t max_sample_value_samples = 32;  // 32 SHORTs of it are 64 bytes
constexpr std::size_t items_per_read = 32;              // entries or offsets read at a time
constexpr unsigned slot_bits = 15;                      // 2^15 slots: each set at most half full

static_assert(std::size_t{1} << slot_bits == 2 * max_directories, "directory slots");
static_assert(std::size_t{1} << slot_bits == 2 * max_offset_lists, "list slots");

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
    case 16:  // LONG8
    case 17:  // SLONG8
    case 18:  // IFD8
      return 8;
    default:
      return 0;
  }
}

// Bytes of one directory offset of a SubIFDs or Exif IFD entry's type, or 0
// for a type that cannot hold one.
std::uint64_t offset_type_size(std::uint16_t type) noexcept {
  if (type == type_long || type == type_ifd) {
    return 4;
  }
  if (type == type_long8 || type == type_ifd8) {
    return 8;
  }
  return 0;
}

struct byte_order {
  bool big_endian = false;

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
  std::uint64_t u64(const std::uint8_t* p) const noexcept {
    const std::uint64_t first = u32(p);
    const std::uint64_t second = u32(p + 4);
    return big_endian ? (first << 32) | second : first | (second << 32);
  }
  // An unsigned number of 2, 4 or 8 bytes.
  std::uint64_t uint(const std::uint8_t* p, std::uint64_t bytes) const noexcept {
    return bytes == 8 ? u64(p) : bytes == 4 ? u32(p) : u16(p);
  }
};

// The shapes of one file's directories.
struct tiff_format {
  byte_order order;
  std::uint64_t count_size = 2;   // a directory's entry count
  std::uint64_t entry_size = 12;  // tag, type, count, value or offset
  std::uint64_t offset_size = 4;  // an offset, a count in an entry, an entry's value field

  void use_bigtiff() noexcept {
    count_size = 8;
    entry_size = 20;
    offset_size = 8;
  }
};

// A set of file offsets in borrowed slots (open addressing, 0 is free),
// which remembers the order they came in and frees its slots on clear.
class offset_set {
 public:
  enum class added { now, before, full };

  offset_set(std::uint64_t* slots, std::uint16_t* order, std::size_t capacity) noexcept
      : slots_(slots), order_(order), capacity_(capacity) {}

  added add(std::uint64_t offset) noexcept {
    constexpr std::size_t mask = (std::size_t{1} << slot_bits) - 1;
    // Fibonacci hashing spreads neighbouring offsets over the slots.
    auto slot = static_cast<std::size_t>((offset * 0x9e3779b97f4a7c15U) >> (64 - slot_bits));
    while (slots_[slot] != 0) {
      if (slots_[slot] == offset) {
        return added::before;
      }
      slot = (slot + 1) & mask;
    }
    if (count_ == capacity_) {
      return added::full;
    }
    slots_[slot] = offset;
    order_[count_++] = static_cast<std::uint16_t>(slot);
    return added::now;
  }

  std::size_t size() const noexcept { return count_; }
  std::uint64_t at(std::size_t i) const noexcept { return slots_[order_[i]]; }

  void clear() noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
      slots_[order_[i]] = 0;
      order_[i] = 0;
    }
    count_ = 0;
  }

 private:
  std::uint64_t* slots_;
  std::uint16_t* order_;
  std::size_t capacity_;
  std::size_t count_ = 0;
};

class walker {
 public:
  walker(const walk_source& source, block_found found, void* context, walk_memory& m) noexcept
      : source_(source),
        found_(found),
        context_(context),
        directories_(m.directory_slots, m.directory_queue, max_directories),
        lists_(m.list_slots, m.list_order, max_offset_lists) {}
  ~walker() {
    directories_.clear();
    lists_.clear();
  }
  walker(const walker&) = delete;
  walker& operator=(const walker&) = delete;

  walk_status run() noexcept {
    std::uint8_t header[header_size];
    if (source_.size < header_size) {
      return walk_status::not_tiff;
    }
    if (!read(0, header, header_size)) {
      return walk_status::read_failed;
    }
    if (header[0] == 'I' && header[1] == 'I') {
      format_.order.big_endian = false;
    } else if (header[0] == 'M' && header[1] == 'M') {
      format_.order.big_endian = true;
    } else {
      return walk_status::not_tiff;
    }
    std::uint64_t first = 0;
    if (format_.order.u16(header + 2) == bigtiff_magic) {
      // BigTIFF: the offset size, a reserved 0, then an 8-byte offset.
      std::uint8_t offset[8];
      if (format_.order.u16(header + 4) != bigtiff_offset_size ||
          format_.order.u16(header + 6) != 0 || !inside(header_size, sizeof offset)) {
        return walk_status::not_tiff;
      }
      if (!read(header_size, offset, sizeof offset)) {
        return walk_status::read_failed;
      }
      format_.use_bigtiff();
      first = format_.order.u64(offset);
    } else {
      // Any other magic: camera formats use values other than 42.
      first = format_.order.u32(header + 4);
    }
    if (first == 0 || !inside(first, format_.count_size)) {
      return walk_status::not_tiff;
    }
    (void)directories_.add(first);
    for (std::size_t next = 0; next < directories_.size(); ++next) {
      const walk_status status = visit(directories_.at(next));
      if (status != walk_status::walked) {
        return status;
      }
    }
    return walk_status::walked;
  }

 private:
  // The blocks of the directory being visited, reported when all of its
  // entries are read: only then is its SamplesPerPixel known.
  struct candidate {
    std::uint64_t offset;
    bool shorts;  // 32 SHORTs, which may be MaxSampleValue
  };

  bool inside(std::uint64_t offset, std::uint64_t length) const noexcept {
    return offset <= source_.size && length <= source_.size - offset;
  }
  // count items of item_size bytes at offset lie inside the file; the
  // product is never formed unless it fits.
  bool inside_items(std::uint64_t offset, std::uint64_t count,
                    std::uint64_t item_size) const noexcept {
    return offset <= source_.size && count <= (source_.size - offset) / item_size;
  }
  bool read(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t size) noexcept {
    return source_.read(source_.context, offset, buffer, static_cast<std::size_t>(size));
  }
  // Takes count more units of work, or says the budget is spent.
  bool spend(std::uint64_t count) noexcept {
    if (count > max_walk_work - work_) {
      return false;
    }
    work_ += count;
    return true;
  }

  walk_status add_directory(std::uint64_t offset) noexcept {
    if (offset == 0) {  // no directory: the header lies there
      return walk_status::walked;
    }
    return directories_.add(offset) == offset_set::added::full ? walk_status::too_many_directories
                                                               : walk_status::walked;
  }

  walk_status visit(std::uint64_t offset) noexcept {
    const tiff_format& f = format_;
    std::uint8_t count_bytes[8];
    if (!inside(offset, f.count_size)) {
      return walk_status::walked;  // damaged: left out
    }
    if (!read(offset, count_bytes, f.count_size)) {
      return walk_status::read_failed;
    }
    const std::uint64_t count = f.order.uint(count_bytes, f.count_size);
    const std::uint64_t entries_at = offset + f.count_size;
    if (!inside_items(entries_at, count, f.entry_size)) {
      return walk_status::walked;  // damaged: left out
    }
    if (!spend(count)) {
      return walk_status::too_much_work;
    }
    samples_ = 1;
    candidates_ = 0;
    // The next directory's offset, where the chain goes on, comes with the
    // last chunk of entries; a pointer past the end ends the chain.
    const std::uint64_t next_at = entries_at + count * f.entry_size;
    const bool chained = inside(next_at, f.offset_size);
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
    const std::uint16_t type = f.order.u16(entry + 2);
    const std::uint64_t count = f.order.uint(entry + 4, f.offset_size);
    const std::uint8_t* field = entry + 4 + f.offset_size;
    const std::uint64_t value = f.order.uint(field, f.offset_size);
    if (tag == samples_per_pixel_tag && count == 1 && (type == type_short || type == type_long)) {
      // A SHORT lies in the first two bytes of the field.
      samples_ = type == type_short ? f.order.u16(field) : f.order.u32(field);
      return walk_status::walked;
    }
    if (tag == distortion_tag) {
      const std::uint64_t size = type_size(type);
      if (size != 0 && count <= block_bytes && count * size == block_bytes &&
          inside(value, block_bytes)) {
        return add_candidate(value, type == type_short);
      }
      return walk_status::walked;  // not the block, or damaged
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
    for (std::size_t i = 0; i < candidates_; ++i) {
      if (candidate_[i].offset == offset) {
        candidate_[i].shorts = candidate_[i].shorts && shorts;
        return walk_status::walked;
      }
    }
    if (candidates_ == max_blocks) {
      // More than can be shown: those met so far are shown, as far as
      // the directory's entries read so far tell.
      const walk_status status = report_candidates();
      return status == walk_status::walked ? walk_status::too_many_blocks : status;
    }
    candidate_[candidates_++] = candidate{offset, shorts};
    return walk_status::walked;
  }

  walk_status report_candidates() noexcept {
    for (std::size_t i = 0; i < candidates_; ++i) {
      if (candidate_[i].shorts && samples_ == max_sample_value_samples) {
        continue;  // MaxSampleValue of a 32-sample image, not a block
      }
      const walk_status status = report(candidate_[i].offset);
      if (status != walk_status::walked) {
        return status;
      }
    }
    candidates_ = 0;
    return walk_status::walked;
  }

  // Reports a block the first time its offset is met.
  walk_status report(std::uint64_t offset) noexcept {
    for (std::size_t i = 0; i < blocks_; ++i) {
      if (block_[i] == offset) {
        return walk_status::walked;
      }
    }
    if (blocks_ == max_blocks) {
      return walk_status::too_many_blocks;
    }
    block_[blocks_++] = offset;
    return found_(context_, offset) ? walk_status::walked : walk_status::stopped;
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
    if (list == offset_set::added::full || !spend(count)) {
      return walk_status::too_much_work;
    }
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
  block_found found_;
  void* context_;
  tiff_format format_;
  offset_set directories_;
  offset_set lists_;
  std::uint64_t work_ = 0;
  std::uint64_t samples_ = 1;  // SamplesPerPixel of the directory being visited
  // Left uninitialized: only [0, candidates_) and [0, blocks_) are read.
  candidate candidate_[max_blocks];
  std::size_t candidates_ = 0;
  std::uint64_t block_[max_blocks];  // the blocks reported, by offset
  std::size_t blocks_ = 0;
};

}  // namespace

walk_status walk_directories(const walk_source& source, block_found found, void* found_context,
                             walk_memory& memory) noexcept {
  walker w(source, found, found_context, memory);
  return w.run();
}

}  // namespace distag
