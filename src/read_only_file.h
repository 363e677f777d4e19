// A file opened for reading only, as distag-find looks at it: its size,
// reads of exact lengths at 64-bit offsets, and a shared lock on a block's
// 64 bytes while they are read, so that a run editing the block is seen
// before or after its edit, never halfway. Each function makes one platform
// call or a short fixed sequence of them and says only whether it worked;
// the POSIX and Windows branches are inside read_only_file.cpp and
// block_lock.cpp.
#ifndef DISTAG_READ_ONLY_FILE_H
#define DISTAG_READ_ONLY_FILE_H

#include <cstddef>
#include <cstdint>

#include "block_lock.h"
#include "held_folder.h"

namespace distag {

struct read_only_file {
  int descriptor = -1;
  std::uint64_t size = 0;  // in bytes, when it was opened
  bool regular = false;    // a regular file, which can be read at an offset
  int error = 0;           // why the open failed (open_failure.h)
  // Which file it is: device and inode (nothing on Windows).
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

// Opens path for reading only, without waiting for a writer (a FIFO opens
// at once, and then cannot be read at an offset). False, with nothing open
// and error set, when it cannot be opened or is a directory.
bool open_read_only(const char* path, read_only_file& file);

// open_read_only for the file name inside folder (path: its whole path),
// never through a link (error now_a_link, held_folder.h).
bool open_read_only_in(const held_folder& folder, const char* name, const char* path,
                       read_only_file& file);

// Reads exactly size bytes at offset into buffer; false on an error or an
// end of file before them. A read cut short by a signal is resumed.
bool read_at(const read_only_file& file, std::uint64_t offset, std::uint8_t* buffer,
             std::size_t size);

// read_at of the size bytes at offset 0, the head of a file met in a
// folder: one that the page cache cannot serve starts the reads ahead of
// the walk (read_ahead.h).
bool read_head(const read_only_file& file, std::uint8_t* buffer, std::size_t size);

// True when no run holds an exclusive lock on the 64 bytes at offset now,
// as far as the system can tell (lock_free_now, block_lock.h).
bool no_writer_holds(const read_only_file& file, std::uint64_t offset);

// Waits until no run holds an exclusive lock on the 64 bytes at offset,
// saying so on standard error after about a second (lock_wait.h), and holds
// a shared lock on them until unlock_shared.
lock_status lock_shared(const read_only_file& file, std::uint64_t offset, const char* path);
void unlock_shared(const read_only_file& file, std::uint64_t offset);

void close_read_only(read_only_file& file);

}  // namespace distag

#endif
