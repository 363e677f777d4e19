// Where a file's block is, when it is not where the user said: the first
// block that the walk of the open file's directories finds and that passes
// its check words. Used for the hint after a block fails its check words.
#ifndef DISTAG_PASSING_BLOCK_H
#define DISTAG_PASSING_BLOCK_H

#include <cstdint>

#include "block_file.h"

namespace distag {

// True, with offset set, when the file is TIFF-structured and holds a block
// that passes. Reads only; false for any other file or on a read error.
bool find_passing_block(block_file& file, std::uint64_t& offset);

}  // namespace distag

#endif
