#include "file_blocks.h"

#include <distag/directory_walk.h>
#include <distag/tag_block.h>

namespace distag {
namespace {

struct search {
  block_file* file;
  std::uint64_t offset = 0;
  bool found = false;
};

walk_memory memory{};  // the walk's scratch, one walk at a time

bool read_source(void* context, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  return read_bytes(*static_cast<search*>(context)->file, offset, buffer, size);
}

// Walks the file, calling found with s for each block until it says stop.
void walk_file(search& s, block_found found) {
  const walk_source source{s.file->size, read_source, &s};
  (void)walk_directories(source, found, &s, memory);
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

// Stops the walk at the block sought.
bool block_is_sought(void* context, std::uint64_t offset) {
  search& s = *static_cast<search*>(context);
  s.found = offset == s.offset;
  return !s.found;
}

}  // namespace

bool find_passing_block(block_file& file, std::uint64_t& offset) {
  search s{&file};
  walk_file(s, block_found_at);
  offset = s.offset;
  return s.found;
}

bool is_block_of(block_file& file, std::uint64_t offset) {
  search s{&file, offset};
  walk_file(s, block_is_sought);
  return s.found;
}

}  // namespace distag
