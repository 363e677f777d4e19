// The shapes of a TIFF file's numbers and directories, classic or BigTIFF,
// in either byte order. Pure: the walk reads them out of bytes it was given.
#ifndef DISTAG_TIFF_FORMAT_H
#define DISTAG_TIFF_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace distag {

inline constexpr std::uint16_t bigtiff_magic = 43;
inline constexpr std::uint16_t bigtiff_offset_size = 8;  // in the header, after the magic
inline constexpr std::uint16_t type_short = 3;           // 16-bit unsigned
inline constexpr std::uint16_t type_long = 4;            // 32-bit unsigned
inline constexpr std::uint16_t type_ifd = 13;            // 32-bit directory offset
inline constexpr std::uint16_t type_long8 = 16;          // 64-bit unsigned (BigTIFF)
inline constexpr std::uint16_t type_ifd8 = 18;           // 64-bit directory offset (BigTIFF)

// Bytes of one value of a field type, or 0 for a type with no known size.
constexpr std::uint64_t type_size(std::uint16_t type) noexcept {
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
constexpr std::uint64_t offset_type_size(std::uint16_t type) noexcept {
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

// The shapes of one file's directories. Classic TIFF has 2-byte entry
// counts, 12-byte entries and 4-byte offsets; BigTIFF (magic 43) has 8-byte
// counts, 20-byte entries and 8-byte offsets.
struct tiff_format {
  byte_order order;
  std::uint64_t header_size = 8;  // byte order, magic, first offset
  std::uint64_t count_size = 2;   // a directory's entry count
  std::uint64_t entry_size = 12;  // tag, type, count, value or offset
  std::uint64_t offset_size = 4;  // an offset, a count in an entry, an entry's value field

  void use_bigtiff() noexcept {
    header_size = 16;
    count_size = 8;
    entry_size = 20;
    offset_size = 8;
  }
};

// Reads the header at the start of a file's first size bytes into f (its
// byte order, and BigTIFF's widths), with the offset of the first
// directory in first. False for bytes that are no TIFF header.
inline bool read_header(const std::uint8_t* header, std::size_t size, tiff_format& f,
                        std::uint64_t& first) noexcept {
  if (size < f.header_size) {
    return false;
  }
  if (header[0] == 'I' && header[1] == 'I') {
    f.order.big_endian = false;
  } else if (header[0] == 'M' && header[1] == 'M') {
    f.order.big_endian = true;
  } else {
    return false;
  }
  if (f.order.u16(header + 2) == bigtiff_magic) {
    // BigTIFF: the offset size, a reserved 0, then an 8-byte offset.
    f.use_bigtiff();
    if (f.order.u16(header + 4) != bigtiff_offset_size || f.order.u16(header + 6) != 0 ||
        size < f.header_size) {
      return false;
    }
    first = f.order.u64(header + 8);
    return true;
  }
  // Any other magic: camera formats use values other than 42.
  first = f.order.u32(header + 4);
  return true;
}

}  // namespace distag

#endif
