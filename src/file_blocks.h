// The blocks an open file's directories lead to, found by the walk
// (directory_walk.h) reading through the file: where a file's block is when
// it is not where the user said, and whether an offset is a block at all.
#ifndef DISTAG_FILE_BLOCKS_H
#define DISTAG_FILE_BLOCKS_H

#include <distag/directory_walk.h>

#include <cstddef>
#include <cstdint>

#include "block_file.h"

namespace distag {

// True, with offset set, when the file is TIFF-structured and holds a block
// that passes. Reads only; false for any other file or on a read error.
bool find_passing_block(block_file& file, std::uint64_t& offset);

// Reads exactly size bytes at offset 0 of an open descriptor.
using head_reader = bool (*)(int descriptor, std::uint8_t* buffer, std::size_t size);

// Walks the open file's directories into result, its head read by
// read_head when given. Reads only; false when a read failed.
bool walk_block_file(block_file& file, walk_result& result, head_reader read_head = nullptr);

// True when the walk found a block at offset: the 64-byte data of a 0x0119
// entry, clear of the file's structure and of every other block.
bool has_block_at(const walk_result& result, std::uint64_t offset);

}  // namespace distag

#endif
