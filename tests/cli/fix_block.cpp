// fix_block HEX: reads a 64-byte block as 128 hexadecimal digits, repairs its
// check words and prints the block again in hexadecimal.
// fix_block --identity FILE: prints the identity of a file that the walk
// takes, as distag-find writes it after " id ".
#include <distag/directory_walk.h>
#include <distag/tag_block.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Only lower-case hex digits are accepted: an upper-case 'A' gives -1, so main rejects it as not a
// hex digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

// Seeks to an absolute offset with the platform's wide seek call, _fseeki64 on Windows and fseeko
// elsewhere, instead of fseek with its long offset.
bool seek(std::FILE* f, std::uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// The walk's read callback, with the open FILE as its context; a failed seek or a short read, such
// as one running past the end, returns false.
bool read_file(void* context, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  auto* f = static_cast<std::FILE*>(context);
  return seek(f, offset) && std::fread(buffer, 1, size, f) == size;
}

// Exits with 2 when the file cannot be opened; otherwise prints the identity and exits with 0,
// whatever status the walk ended with.
int print_identity(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr || !seek(f, 0)) {
    (void)std::fprintf(stderr, "fix_block: can't open %s\n", path);
    return 2;
  }
  (void)std::fseek(f, 0, SEEK_END);
#ifdef _WIN32
  // The size is the position at the end of the file, taken after seeking there.
  const auto size = static_cast<std::uint64_t>(_ftelli64(f));
#else
  const auto size = static_cast<std::uint64_t>(ftello(f));
#endif
  const auto memory = std::make_unique<distag::walk_memory>();
  distag::walk_result result{};
  distag::walk_file(distag::walk_source{size, read_file, f}, *memory, result);
  (void)std::fclose(f);
  (void)std::printf("%016" PRIx64 "\n", result.identity);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 3 && std::strcmp(argv[1], "--identity") == 0) {
    return print_identity(argv[2]);
  }
  if (argc != 2 || std::strlen(argv[1]) != 2 * distag::block_size) {
    (void)std::fputs("usage: fix_block HEX (128 lower-case hex digits) | --identity FILE\n",
                     stderr);
    return 2;
  }
  distag::tag_block block{};
  for (std::size_t i = 0; i < distag::block_size; ++i) {
    // Byte i comes from digits 2i and 2i + 1, high nibble first, so "a5" gives 10 * 16 + 5 = 165.
    const int high = hex_digit(argv[1][2 * i]);
    const int low = hex_digit(argv[1][2 * i + 1]);
    if (high < 0 || low < 0) {
      (void)std::fputs("fix_block: not a hex digit\n", stderr);
      return 2;
    }
    block.bytes[i] = static_cast<unsigned char>(high * 16 + low);
  }
  // Repairs the block's check words in place before it is printed.
  distag::fix_checksums(block);
  for (const unsigned char byte : block.bytes) {
    (void)std::printf("%02x", byte);
  }
  (void)std::printf("\n");
  return 0;
}
