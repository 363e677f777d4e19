// make_sample FILE: writes a 1 KiB TIFF-structured file, a one-pixel grey
// image whose 0x0119 entry holds a valid tag block at 0x360 (distortion 0.1,
// -0.05, 0.9; tag flag 1), with filler bytes in the space between, to try
// the tools on.
#include <distag/tag_block.h>

#include <cstdint>
#include <cstdio>

namespace {

// Little-endian stores, byte by byte.
void put16(unsigned char* p, unsigned value) {
  p[0] = static_cast<unsigned char>(value & 0xffU);
  p[1] = static_cast<unsigned char>((value >> 8) & 0xffU);
}

void put32(unsigned char* p, unsigned long value) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xffU);
  }
}

struct entry {
  unsigned tag;
  unsigned type;  // 3 SHORT, 4 LONG, 7 UNDEFINED
  unsigned long count;
  unsigned long value;  // the value itself, or the offset of the data
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    (void)std::fputs("usage: make_sample FILE\n", stderr);
    return 2;
  }
  constexpr std::size_t file_size = 1024;
  constexpr std::size_t offset = 0x360;
  unsigned char data[file_size];
  for (std::size_t i = 0; i < file_size; ++i) {
    data[i] = static_cast<unsigned char>(i * 31 + 7);
  }
  // The header ("II", 42, the first directory at 8), then one directory
  // that ends the chain; the pixel lies at 0x100.
  constexpr std::size_t first_directory = 8;
  constexpr std::size_t pixel = 0x100;
  const entry entries[] = {
      {0x0100, 3, 1, 1},        // ImageWidth
      {0x0101, 3, 1, 1},        // ImageLength
      {0x0102, 3, 1, 8},        // BitsPerSample
      {0x0103, 3, 1, 1},        // Compression: none
      {0x0106, 3, 1, 1},        // PhotometricInterpretation: black is zero
      {0x0111, 4, 1, pixel},    // StripOffsets
      {0x0115, 3, 1, 1},        // SamplesPerPixel
      {0x0116, 3, 1, 1},        // RowsPerStrip
      {0x0117, 4, 1, 1},        // StripByteCounts
      {0x0119, 7, 64, offset},  // the distortion tag block
  };
  constexpr std::size_t entry_count = sizeof entries / sizeof entries[0];
  data[0] = 'I';
  data[1] = 'I';
  put16(data + 2, 42);
  put32(data + 4, first_directory);
  unsigned char* p = data + first_directory;
  put16(p, entry_count);
  p += 2;
  for (const entry& e : entries) {
    put16(p, e.tag);
    put16(p + 2, e.type);
    put32(p + 4, e.count);
    put32(p + 8, 0);
    if (e.type == 3) {
      put16(p + 8, static_cast<unsigned>(e.value));
    } else {
      put32(p + 8, e.value);
    }
    p += 12;
  }
  put32(p, 0);  // no next directory
  data[pixel] = 0x80;

  distag::tag_block block{};
  for (std::size_t k = 2; k < distag::word_count; ++k) {
    distag::set_word(block, k, static_cast<std::uint16_t>(0x0101 * k));
  }
  distag::set_word(block, distag::param_a_word, 3276);                               // 0.1
  distag::set_word(block, distag::param_b_word, static_cast<std::uint16_t>(-1638));  // -0.05
  distag::set_word(block, distag::param_c_word, 29490);                              // 0.9
  distag::set_word(block, distag::tag_flag_word, 1);
  distag::fix_checksums(block);
  for (std::size_t i = 0; i < distag::block_size; ++i) {
    data[offset + i] = block.bytes[i];
  }

  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(data, 1, file_size, out) != file_size ||
      std::fclose(out) != 0) {
    (void)std::fprintf(stderr, "make_sample: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
