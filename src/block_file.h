// File access for one run: the stream on the edited file, an exclusive lock
// on the block's bytes (block_lock.h), whole-block reads and writes at an
// offset, and the sync that puts an edit on disk. Each function makes one
// platform call or a short fixed sequence of them and says only whether it
// worked; the run decides what a failure means. The POSIX and Windows
// branches are inside block_file.cpp and block_lock.cpp.
#ifndef DISTAG_BLOCK_FILE_H
#define DISTAG_BLOCK_FILE_H

#include <distag/tag_block.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "block_lock.h"

namespace distag {

// How a file is opened: for an edit, or for a preview of one, which reads
// it the same way and writes nothing.
enum class file_access { edit, preview };

struct block_file {
  std::FILE* stream = nullptr;
  file_access access = file_access::edit;
  bool regular = false;           // a regular file, not a block device
  std::uint64_t size = 0;         // in bytes, when it was opened
  bool locked = false;            // a lock on the block is held
  std::uint32_t lock_offset = 0;  // where that lock starts
};

// Opens an existing file in binary mode, for reading and writing (edit) or
// for reading only (preview), never creating or truncating it, with no
// stdio buffer. False, with nothing open, if it cannot, or if it is not a
// regular file or a block device: a character device, a FIFO or a socket
// would take an edit and keep nothing.
bool open_block_file(const char* path, block_file& file, file_access access);

// Waits until this run holds a lock on the block's 64 bytes at offset,
// exclusive for an edit and shared for a preview, saying so on standard
// error after about a second (lock_wait.h); other runs on the same block
// wait in turn, runs on other bytes of the file do not. The lock lasts
// until close_block_file.
lock_status lock_block(block_file& file, std::uint32_t offset, const char* path);

// Reads exactly size bytes at offset into buffer; false on a failed seek,
// an error or an end of file before them. Resumed after a signal.
bool read_bytes(block_file& file, std::uint64_t offset, std::uint8_t* buffer, std::size_t size);

// Reads the 64 bytes at offset into block; false on a failed seek, an error
// or fewer than 64 bytes. A read cut short by a signal is resumed.
bool read_block(block_file& file, std::uint32_t offset, tag_block& block);

// Writes the 64 bytes of block at offset and flushes the stream; false
// unless every byte was handed to the system. Resumed after a signal.
bool write_block(block_file& file, std::uint32_t offset, const tag_block& block);

// Puts what was written on the storage device and waits for it. False when
// the system says it could not, for whatever reason.
bool sync_block_file(block_file& file);

// Closes the file, which releases the lock. False if closing failed.
bool close_block_file(block_file& file);

}  // namespace distag

#endif
