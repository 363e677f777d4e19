// The directory walk on any bytes, as distag-find meets them in a file: it
// must end, ask only for bytes inside the file, stay within its budget of
// reads and bytes, report each block once and only blocks whose 64 bytes
// lie inside it, no more than max_blocks, and leave its scratch zeroed.
// Input: the file. The first byte also picks a read that fails, so that the
// walk's ending on a read error is fuzzed too.
#include <distag/directory_walk.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct memory {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t reads;
  std::size_t failing_read;  // this read fails (0-based); none when large
  std::uint64_t bytes_read;
  std::uint64_t found[distag::max_blocks];
  std::size_t blocks;
};

[[noreturn]] void violation(const char* what) {
  (void)std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

bool read_memory(void* context, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  memory& m = *static_cast<memory*>(context);
  if (offset > m.size || size > m.size - offset) {
    violation("a read outside the file");
  }
  if (m.reads++ == m.failing_read) {
    return false;
  }
  m.bytes_read += size;
  if (m.reads > distag::max_walk_reads || m.bytes_read > distag::max_walk_bytes) {
    violation("more read than the budget allows");
  }
  std::memcpy(buffer, m.data + offset, size);
  return true;
}

bool found(void* context, std::uint64_t offset) {
  memory& m = *static_cast<memory*>(context);
  if (offset > m.size || m.size - offset < 64) {
    violation("a block reported outside the file");
  }
  for (std::size_t i = 0; i < m.blocks; ++i) {
    if (m.found[i] == offset) {
      violation("a block reported twice");
    }
  }
  if (m.blocks == distag::max_blocks) {
    violation("more than max_blocks blocks");
  }
  m.found[m.blocks++] = offset;
  return true;
}

distag::walk_memory scratch{};

bool scratch_is_zero() {
  static const distag::walk_memory zero{};
  return std::memcmp(&scratch, &zero, sizeof scratch) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static memory m;
  m = memory{data, size, 0, size > 0 && data[0] >= 0xf0 ? data[0] - 0xf0U : SIZE_MAX, 0, {}, 0};
  const distag::walk_source source{size, read_memory, &m};
  const distag::walk_status status = distag::walk_directories(source, found, &m, scratch);
  // Comparing 600 KiB each time would slow the fuzzer tenfold.
  static unsigned runs = 0;
  if (++runs % 64 == 0 && !scratch_is_zero()) {
    violation("the walk left its scratch memory dirty");
  }
  if (status == distag::walk_status::read_failed && m.failing_read == SIZE_MAX) {
    violation("a failed read that never happened");
  }
  if (status == distag::walk_status::stopped) {
    violation("stopped without being asked to");
  }
  return 0;
}
