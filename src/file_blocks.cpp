/*
 * Lets the directory walk read an open block_file. Its read callback sends offset-0 reads to the
 * optional head reader and all other reads to read_bytes. When the file is locked, it keeps a copy
 * of the head so that the block's own read can reuse it. The walk's scratch memory and that head
 * copy are file-level statics, so walks run one at a time, and file.head points into memory that
 * the next walk overwrites.
 */
#include "file_blocks.h"

#include <distag/tag_block.h>

#include <cstring>

namespace distag {
namespace {

walk_memory memory{};               // the walk's scratch, one walk at a time
std::uint8_t head[walk_head_size];  // the last walk's head, read under a lock

struct walk_context {
  block_file& file;
  head_reader read_head;
};

bool read_source(void* context, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  const walk_context& c = *static_cast<walk_context*>(context);
  block_file& file = c.file;
  const bool read = offset == 0 && c.read_head != nullptr
                        ? c.read_head(file.descriptor, buffer, size)
                        : read_bytes(file, offset, buffer, size);
  if (!read) {
    return false;
  }
  // The head, read under the block's lock, serves the block's own read.
  if (offset == 0 && size <= walk_head_size && file.locked) {
    std::memcpy(head, buffer, size);
    file.head = head;
    file.head_size = size;
  }
  return true;
}

}  // namespace

bool walk_block_file(block_file& file, walk_result& result, head_reader read_head) {
  // Cleared first, so that a head left from an earlier walk is never taken as this file's.
  file.head = nullptr;  // another file's, or none
  walk_context context{file, read_head};
  const walk_source source{file.size, read_source, &context};
  walk_file(source, memory, result);
  return result.status != walk_status::read_failed;
}

bool has_block_at(const walk_result& result, std::uint64_t offset) {
  for (std::size_t i = 0; i < result.block_count; ++i) {
    if (result.blocks[i].offset == offset) {
      // The first block at offset decides: if that block is not editable, the answer is false.
      return result.blocks[i].editable();
    }
  }
  return false;
}

bool find_passing_block(block_file& file, std::uint64_t& offset) {
  walk_result result;
  (void)walk_block_file(file, result);
  for (std::size_t i = 0; i < result.block_count; ++i) {
    const found_block& b = result.blocks[i];
    tag_block block{};
    if (b.editable() && read_bytes(file, b.offset, block.bytes.data(), block_size) &&
        verify_checksums(block) == 0) {
      offset = b.offset;
      return true;
    }
  }
  return false;
}

}  // namespace distag
