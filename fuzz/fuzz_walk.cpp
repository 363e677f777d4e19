// The directory walk on any bytes, as distag-find meets them in a file: it
// must end, ask only for bytes inside the file, report only blocks whose 64
// bytes lie inside it, and visit no more than max_directories directories.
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
  std::size_t found;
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
  std::memcpy(buffer, m.data + offset, size);
  return true;
}

bool found(void* context, std::uint32_t offset) {
  memory& m = *static_cast<memory*>(context);
  if (offset > m.size || m.size - offset < 64) {
    violation("a block reported outside the file");
  }
  // Each directory holds at most 65535 entries.
  if (++m.found > distag::max_directories * 65535) {
    violation("more blocks than the directories can hold");
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  memory m{data, size, 0, size > 0 && data[0] >= 0xf0 ? data[0] - 0xf0U : SIZE_MAX, 0};
  const distag::walk_source source{size, read_memory, &m};
  const distag::walk_status status = distag::walk_directories(source, found, &m);
  if (status == distag::walk_status::read_failed && m.failing_read == SIZE_MAX) {
    violation("a failed read that never happened");
  }
  if (status == distag::walk_status::stopped) {
    violation("stopped without being asked to");
  }
  return 0;
}
