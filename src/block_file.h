// File access for one edit: the descriptor of the edited file, an
// exclusive lock on the block's bytes (block_lock.h), reads and writes at
// an offset, room for a block before it is written, the sync that puts an
// edit on disk, and the check that the path still names the file written.
// Each function makes one platform call or a short fixed sequence of them
// and says only whether it worked; the run decides what a failure means.
// The POSIX and Windows branches are inside block_file.cpp and
// block_lock.cpp.
#ifndef DISTAG_BLOCK_FILE_H
#define DISTAG_BLOCK_FILE_H

#include <distag/tag_block.h>

#include <cstddef>
#include <cstdint>

#include "block_lock.h"

namespace distag {

// How a file is opened: to look at its block, read-only and under a shared
// lock, or to edit it, for reading and writing under an exclusive lock.
enum class file_access { look, edit };

// Which file a descriptor or a path leads to: device and inode, or on
// Windows the volume and file index.
struct file_place {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

// A file's access and modification times, as the system keeps them.
struct file_times {
  std::int64_t access_seconds = 0;
  std::int64_t access_nanoseconds = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
};

struct block_file {
  int descriptor = -1;
  // After reopen_for_writing, the look's own descriptor, kept open until
  // the file is closed: closing it would let go of the process's locks.
  int look_descriptor = -1;
  file_access access = file_access::edit;
  bool follow_links = true;       // the name's links followed (listed_name.h)
  bool regular = false;           // a regular file, not a block device
  std::uint64_t size = 0;         // in bytes, when it was opened
  file_place place;               // the file opened
  file_times times;               // its times when it was opened
  bool locked = false;            // a lock on the block is held
  std::uint32_t lock_offset = 0;  // where that lock starts
  int error = 0;                  // why the open failed (open_failure.h)
  // The first head_size bytes of the file as read under the block's lock
  // (the walk's head, kept by file_blocks), which a read of the block takes
  // from when it lies there; nullptr when there are none.
  const std::uint8_t* head = nullptr;
  std::size_t head_size = 0;
};

// Opens an existing file in binary mode, for reading (look) or for reading
// and writing (edit), never creating or truncating it and never waiting (a
// FIFO or a terminal would wait for a writer or a line); a link in path is
// followed only with follow_links (listed_name.h). False, with nothing open
// and error set, if it cannot, or if it is not a regular file or a block
// device: a character device, a FIFO or a socket would take an edit and
// keep nothing.
bool open_block_file(const char* path, block_file& file, file_access access, bool follow_links);

// Opens a file open for a look again, for reading and writing, through
// its own descriptor (on Linux, /proc/self/fd), so that it is the same file
// whatever its name leads to now; file then writes through the new
// descriptor, and its lock is taken exclusive by the next lock_block, which
// turns the shared one into it without letting go. False where the system
// has no such way, or refuses to write the file; file is then as it was.
bool reopen_for_writing(block_file& file);

// Waits until this run holds a lock on the block's 64 bytes at offset,
// exclusive for an edit and shared for a preview, saying so on standard
// error after about a second (lock_wait.h); other runs on the same block
// wait in turn, runs on other bytes of the file do not. The lock lasts
// until close_block_file.
lock_status lock_block(block_file& file, std::uint32_t offset, const char* path);

// lock_block without waiting: busy when another run holds the block.
lock_status try_lock_block(block_file& file, std::uint32_t offset);

// Reads exactly size bytes at offset into buffer; false on an error or an
// end of file before them. Resumed after a signal.
bool read_bytes(block_file& file, std::uint64_t offset, std::uint8_t* buffer, std::size_t size);

// The 64 bytes at offset into block, from head when they lie there (read
// under the lock), else read from the file; false on an error or fewer
// than 64 bytes. A read cut short by a signal is resumed.
bool read_block(block_file& file, std::uint32_t offset, tag_block& block);

// Makes sure the file system has room for the 64 bytes at offset, so that
// writing them cannot fail halfway for want of space (a sparse file on a
// full disk). True where it has, or where the system cannot tell (no such
// call, or a file system without it); false when it has no room.
bool reserve_block_space(block_file& file, std::uint32_t offset);

// Writes the 64 bytes of block at offset; false unless every byte was
// handed to the system. Resumed after a signal.
bool write_block(block_file& file, std::uint32_t offset, const tag_block& block);

// Gives the file back the times it had when it was opened. False when the
// system refused.
bool restore_file_times(block_file& file);

// Puts what was written on the storage device and waits for it. False when
// the system says it could not, for whatever reason; the file's pages in
// memory are then dropped, so that a later read asks the device.
bool sync_block_file(block_file& file);

// True when the open file has the size it had when opened, and path still
// names it (its links followed as when it was opened): neither truncated or
// grown, nor replaced or moved away.
bool still_the_file_opened(block_file& file, const char* path);

// Drops the file's pages the system holds in memory (file_flush.h), after
// a flush that failed; a file closed already is opened again by path,
// read-only, for that.
void drop_cached_pages(block_file& file, const char* path);

// Lets go of the lock on the block now, before the file is closed.
void unlock_block(block_file& file);

// Closes the file, which releases the lock. False if closing failed.
bool close_block_file(block_file& file);

}  // namespace distag

#endif
