// Finds the distortion tag blocks of a TIFF-structured file (classic TIFF
// or BigTIFF): the 64-byte data of each 0x0119 entry in its image file
// directories. Pure: the walk reads through the caller's function and never
// does I/O of its own, allocates nothing, and keeps nothing between calls
// but the scratch memory the caller lends it, which it leaves as it found it.
#ifndef DISTAG_DIRECTORY_WALK_H
#define DISTAG_DIRECTORY_WALK_H

#include <cstddef>
#include <cstdint>

namespace distag {

inline constexpr std::uint16_t distortion_tag = 0x0119;         // its data is the block
inline constexpr std::uint16_t samples_per_pixel_tag = 0x0115;  // 32 makes 0x0119 MaxSampleValue
inline constexpr std::uint16_t sub_ifds_tag = 0x014a;           // offsets of child directories
inline constexpr std::uint16_t exif_ifd_tag = 0x8769;           // offset of the Exif directory

// The limits of one walk. Each is far beyond a real file (a few directories,
// one or a few blocks) and ends a hostile one in well under a second.
inline constexpr std::size_t max_directories = 16384;   // directories visited
inline constexpr std::size_t max_offset_lists = 16384;  // SubIFDs offset lists read
inline constexpr std::uint64_t max_walk_work = 1U
                                               << 20;  // directory entries and listed offsets read
inline constexpr std::size_t max_blocks = 64;          // distinct blocks reported

// The bytes at the start of a file that the walk reads first, in one read:
// the header, and in most files the first directory and its blocks too.
inline constexpr std::size_t walk_head_size = 4096;

// What one walk asks of its source at most, whatever the file holds: one
// read for the head (which holds the header), at most three for each
// directory (its count, its first chunk of entries, and its next offset,
// which comes with the last chunk when there is one) and one for each
// offset list, plus one for every further 32 entries or offsets; and the
// bytes of the head, each directory's 8-byte count and next offset, and
// each unit of work at its largest (a 20-byte BigTIFF entry).
inline constexpr std::uint64_t max_walk_reads =
    1 + 3 * std::uint64_t{max_directories} + max_offset_lists + max_walk_work / 16;
inline constexpr std::uint64_t max_walk_bytes =
    walk_head_size + 16 * std::uint64_t{max_directories} + 20 * max_walk_work;

// The file as the walk sees it. read puts the size bytes at offset into
// buffer and returns true, or returns false when they could not all be read
// (an I/O error). The walk asks only for bytes inside [0, size).
struct walk_source {
  std::uint64_t size;
  bool (*read)(void* context, std::uint64_t offset, std::uint8_t* buffer, std::size_t size);
  void* context;
};

// Called once for each block offset, in the order the walk first meets it:
// the data of a 0x0119 entry that is 64 bytes lying inside the file (but
// not MaxSampleValue: 32 SHORTs in a directory of 32 samples per pixel),
// and clear of the file's structure and of every other block. Returns false to stop (which makes
// the walk return walk_status::stopped).
using block_found = bool (*)(void* context, std::uint64_t offset);

enum class walk_status {
  walked,                // a TIFF-structured file; every block found was reported
  not_tiff,              // no "II" or "MM" header with a first directory inside the file
  read_failed,           // source.read failed; blocks reported before it stand
  stopped,               // found returned false
  too_many_directories,  // more than max_directories; blocks reported before stand
  too_much_work,         // past max_walk_work or max_offset_lists; likewise
  too_many_blocks,       // more than max_blocks distinct blocks; the first ones stand
  cut_off,               // the file ends inside its header or a directory; blocks before stand
};

// The bookkeeping of a walk, about 1.1 MiB: too large for some stacks, so
// the caller keeps it (a static, or on the heap). It must start zeroed
// (value-initialized), and every walk leaves it zeroed again. One walk at a
// time may use it. Its contents belong to the walk.
struct walk_memory {
  std::uint64_t directory_slots[2 * max_directories];  // offsets seen; 0 is free
  std::uint16_t directory_queue[max_directories];      // their slots, in order met
  std::uint64_t list_slots[2 * max_offset_lists];      // offset lists read; 0 is free
  std::uint16_t list_order[max_offset_lists];          // their slots
  // The file's structure as read: the header, each directory (its count,
  // entries and next offset) and each offset list, as [start, end) pairs.
  std::uint64_t structure[2 * (1 + max_directories + max_offset_lists)];
};

// One 0x0119 entry's 64 bytes of data.
struct found_block {
  std::uint64_t offset;
  // They overlap the header, a directory or an offset list: an edit there
  // would change the file's structure, so they are no block to edit.
  bool overlaps_structure;
  // They overlap another block's 64 bytes: an edit of one would break the
  // other, so neither is a block to edit.
  bool overlaps_block;

  bool editable() const noexcept { return !overlaps_structure && !overlaps_block; }
};

// What a walk found, whatever it ended with.
struct walk_result {
  walk_status status;
  std::size_t block_count;         // of blocks, in the order first met
  found_block blocks[max_blocks];  // each offset once
  // 0x0119 entries that hold no block: not 64 bytes of data, data past the
  // end of the file, or the MaxSampleValue above.
  std::uint64_t other_entries;
  // A fingerprint of the file that no edit of its blocks changes: its size,
  // the structure read, and the head outside the blocks. Two files that
  // differ in any of those almost surely differ in it. Meaningful after a
  // walk that read the file (walked, or a limit met).
  std::uint64_t identity;
};

// Walks the first directory, the chain of next directories, and every
// directory that a SubIFDs (0x014a) or Exif IFD (0x8769) entry in any
// directory points to, each once, within the limits above. A directory
// whose entries, or whose next directory's offset, run past the end of the
// file is cut off: it is left out, the walk goes on with the others, and
// ends cut_off (as does a file that ends inside its header or before its
// first directory). An entry whose data runs past the end is no block; an
// offset past the end is no directory and counts toward no limit. Every block is
// known only once the walk ends, since a directory read later may overlap
// one met before.
void walk_file(const walk_source& source, walk_memory& memory, walk_result& result) noexcept;

// walk_file, then found for each block clear of the structure and of the
// other blocks, in order.
walk_status walk_directories(const walk_source& source, block_found found, void* found_context,
                             walk_memory& memory) noexcept;

}  // namespace distag

#endif
