// Finds the distortion tag blocks of a TIFF-structured file: the 64-byte
// data of each 0x0119 entry in its image file directories. Pure: the walk
// reads through the caller's function and never does I/O of its own, keeps
// nothing between calls and allocates nothing.
#ifndef DISTAG_DIRECTORY_WALK_H
#define DISTAG_DIRECTORY_WALK_H

#include <cstddef>
#include <cstdint>

namespace distag {

inline constexpr std::uint16_t distortion_tag = 0x0119;  // its data is the block
inline constexpr std::uint16_t sub_ifds_tag = 0x014a;    // offsets of child directories
inline constexpr std::uint16_t exif_ifd_tag = 0x8769;    // offset of the Exif directory

// The most directories one walk visits: enough for any real file, and the
// end of a directory bomb.
inline constexpr std::size_t max_directories = 256;

// The file as the walk sees it. read puts the size bytes at offset into
// buffer and returns true, or returns false when they could not all be read
// (an I/O error). The walk asks only for bytes inside [0, size).
struct walk_source {
  std::uint64_t size;
  bool (*read)(void* context, std::uint64_t offset, std::uint8_t* buffer, std::size_t size);
  void* context;
};

// Called once for each 0x0119 entry whose data is 64 bytes lying inside the
// file, with the offset of those bytes, in the order the walk meets them.
// Returns false to stop the walk (which then returns walk_status::stopped).
using block_found = bool (*)(void* context, std::uint32_t offset);

enum class walk_status {
  walked,       // a TIFF-structured file; every block found was reported
  not_tiff,     // no "II" or "MM" header with a first directory inside the file
  read_failed,  // source.read failed; blocks reported before it stand
  stopped,      // found returned false
};

// Walks the first directory, the chain of next directories, and every
// directory that a SubIFDs (0x014a) or Exif IFD (0x8769) entry in any
// directory points to, each at most once and at most max_directories in
// all. A directory whose entries or an entry whose data run past the end of
// the file is damaged: it is left out, and the walk goes on with the others.
walk_status walk_directories(const walk_source& source, block_found found,
                             void* found_context) noexcept;

}  // namespace distag

#endif
