// The blocks an open file's directories lead to, found by the walk
// (directory_walk.h) reading through the file: where a file's block is when
// it is not where the user said, and whether an offset is a block at all.
#ifndef DISTAG_FILE_BLOCKS_H
#define DISTAG_FILE_BLOCKS_H

#include <cstdint>

#include "block_file.h"

namespace distag {

// True, with offset set, when the file is TIFF-structured and holds a block
// that passes. Reads only; false for any other file or on a read error.
bool find_passing_block(block_file& file, std::uint64_t& offset);

// True when the walk of the file's directories finds a block at offset:
// the 64-byte data of a 0x0119 entry. Reads only; false for a file that is
// not TIFF-structured, on a read error, or when offset is no such data.
bool is_block_of(block_file& file, std::uint64_t offset);

}  // namespace distag

#endif
