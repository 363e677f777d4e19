// The identity of a file a walk read: a fingerprint of its size, of the
// structure the walk read, and of its head but for the bytes of its
// blocks, so that no edit of a block changes it. Pure.
#ifndef DISTAG_FILE_IDENTITY_H
#define DISTAG_FILE_IDENTITY_H

#include <distag/directory_walk.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "file_fingerprint.h"

namespace distag {

// size is the file's, structure the fingerprint of the structure read,
// walked the blocks found, head the first head_size bytes of the file;
// the blocks' bytes in head are zeroed.
inline std::uint64_t file_identity(std::uint64_t size, const file_fingerprint& structure,
                                   const walk_result& walked, std::uint8_t* head,
                                   std::size_t head_size) noexcept {
  constexpr std::size_t block_bytes = 64;
  file_fingerprint identity;
  identity.add(size);
  identity.add(structure.value());
  for (std::size_t i = 0; i < walked.block_count; ++i) {
    const std::uint64_t offset = walked.blocks[i].offset;
    if (offset < head_size) {
      const auto start = static_cast<std::size_t>(offset);
      const std::size_t length = head_size - start < block_bytes ? head_size - start : block_bytes;
      std::memset(head + start, 0, length);
    }
  }
  identity.add(head, head_size);
  return identity.value();
}

}  // namespace distag

#endif
