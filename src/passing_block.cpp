#include "passing_block.h"

#include <distag/directory_walk.h>
#include <distag/tag_block.h>

namespace distag {
namespace {

struct search {
  block_file* file;
  std::uint64_t offset = 0;
  bool found = false;
};

bool read_source(void* context, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  return read_bytes(*static_cast<search*>(context)->file, offset, buffer, size);
}

// Stops the walk at the first block that passes.
bool block_found_at(void* context, std::uint64_t offset) {
  search& s = *static_cast<search*>(context);
  tag_block block{};
  if (read_bytes(*s.file, offset, block.bytes.data(), block_size) && verify_checksums(block) == 0) {
    s.offset = offset;
    s.found = true;
    return false;
  }
  return true;
}

walk_memory memory{};  // the walk's scratch, one walk at a time

}  // namespace

bool find_passing_block(block_file& file, std::uint64_t& offset) {
  search s{&file};
  const walk_source source{file.size, read_source, &s};
  (void)walk_directories(source, block_found_at, &s, memory);
  offset = s.offset;
  return s.found;
}

}  // namespace distag
