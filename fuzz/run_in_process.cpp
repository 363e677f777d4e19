/*
 * Runs the tool in process on a fixture file and checks what the run did. Call
 * enter_scratch_folder once before any run_on_file, so that each fixture lands in the scratch
 * folder. run_on_file writes the bytes fresh, runs edit_run, reads the file back and aborts when
 * the status is not 0 or 1, when a failed run changed the file, or when the changes do not fit one
 * 64-byte window that verifies both before and after.
 */
#include "run_in_process.h"

#include <distag/tag_block.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "edit_run.h"

namespace {

// Reads block_size bytes from bytes, so the caller must keep the window inside the file, as the
// loop's bound check does.
bool block_verifies(const std::uint8_t* bytes) {
  distag::tag_block block{};
  std::memcpy(block.bytes.data(), bytes, distag::block_size);
  return distag::verify_checksums(block) == 0;
}

[[noreturn]] void violation(const char* what) {
  (void)std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Runs the tool over argv; returns its status, which must be 0 or 1.
int run_in_process(int argc, char* argv[]) {
  const int status = distag::edit_run(argc, argv);
  if (status != 0 && status != 1) {
    violation("a run must end with status 0 or 1");
  }
  return status;
}

void write_file(const char* path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    violation("cannot write the fixture");
  }
}

std::size_t read_file(const char* path, std::uint8_t* buf, std::size_t capacity) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    violation("the fixture is gone");
  }
  const std::size_t n = std::fread(buf, 1, capacity, f);
  (void)std::fclose(f);
  return n;
}

void check_file_change(const std::uint8_t* before, std::size_t before_size,
                       const std::uint8_t* after, std::size_t after_size, int status) {
  if (before_size != after_size) {
    violation("the file changed size");
  }
  // first starting at before_size marks "no difference found"; after the loop, [first, last] spans
  // every changed byte.
  std::size_t first = before_size;
  std::size_t last = 0;
  for (std::size_t i = 0; i < before_size; ++i) {
    if (before[i] != after[i]) {
      first = i < first ? i : first;
      last = i;
    }
  }
  if (first == before_size) {
    return;  // unchanged
  }
  if (status != 0) {
    violation("a failed run changed the file");
  }
  // Some 64-byte window must cover every change and verify before and after.
  const std::size_t lowest = last >= distag::block_size ? last - distag::block_size + 1 : 0;
  for (std::size_t o = lowest; o <= first; ++o) {
    if (o + distag::block_size <= before_size && block_verifies(before + o) &&
        block_verifies(after + o)) {
      return;
    }
  }
  violation("the file changed outside one verified block");
}

}  // namespace

namespace distag_fuzz {

void enter_scratch_folder() {
  char folder[] = "/tmp/distag-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) {
    violation("cannot make a scratch folder");
  }
}

void run_on_file(const std::uint8_t* content, std::size_t size, int argc, char* argv[]) {
  if (size > max_file_size) {
    violation("fixture too large");
  }
  write_file(file_name, content, size);
  const int status = run_in_process(argc, argv);
  // One byte past max_file_size, so a file that grew past the limit reads back larger and counts
  // as a size change.
  static std::uint8_t after[max_file_size + 1];
  const std::size_t after_size = read_file(file_name, after, sizeof after);
  check_file_change(content, size, after, after_size, status);
}

}  // namespace distag_fuzz
