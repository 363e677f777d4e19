// One file as distag-find looks at it: opened read-only (by its name, or
// inside the folder a walk holds), walked, and each block it has shown as
// a line on standard output, or the file's one line saying why not.
#ifndef DISTAG_FIND_FILE_H
#define DISTAG_FIND_FILE_H

#include <cstdint>

#include "find_summary.h"
#include "held_folder.h"

namespace distag {

struct find_settings {
  bool quiet = false;      // -q: only the offsets of the blocks that pass
  bool whole = false;      // -b: each block's 64 bytes instead of its values
  bool at_offset = false;  // -o: only the 64 bytes at offset
  bool folders = false;    // -R: into folders
  std::uint32_t offset = 0;
  int first_file = 0;
};

// What one file came to, from best to worst.
enum class verdict {
  passes,   // a block that passes, and nothing left unseen
  lacks,    // no block, a failing one, or one out of reach
  unread,   // not opened or read, or its walk stopped: trouble
  skipped,  // met in a folder and not TIFF-structured: no line, no say
};

// Looks at one file, named on the command line (folder nullptr) or met in
// a folder as name; counts it in summary and says what it comes to.
verdict look_at(const char* path, const find_settings& s, find_summary& summary,
                const held_folder* folder = nullptr, const char* name = nullptr);

}  // namespace distag

#endif
