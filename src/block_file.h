// File access for one run: the stream on the edited file, an exclusive lock
// on the block's bytes (block_lock.h), whole-block reads and writes at an
// offset, and the sync that puts an edit on disk. Each function makes one
// platform call or a short fixed sequence of them and says only whether it
// worked; the run decides what a failure means. The POSIX and Windows
// branches are inside block_file.cpp and block_lock.cpp.
#ifndef DISTAG_BLOCK_FILE_H
#define DISTAG_BLOCK_FILE_H

#include <distag/tag_block.h>

#include <cstdint>
#include <cstdio>

#include "block_lock.h"

namespace distag {

struct block_file {
  std::FILE* stream = nullptr;
  bool locked = false;            // a lock on the block is held
  std::uint32_t lock_offset = 0;  // where that lock starts
};

// Opens an existing file for reading and writing in binary mode, never
// creating or truncating it, with no stdio buffer. False if it cannot.
bool open_block_file(const char* path, block_file& file);

// Waits until this run holds an exclusive lock on the block's 64 bytes at
// offset; other runs on the same block wait in turn, runs on other bytes of
// the file do not. The lock lasts until close_block_file.
lock_status lock_block(block_file& file, std::uint32_t offset);

// Reads the 64 bytes at offset into block; false on a failed seek, an error
// or fewer than 64 bytes. A read cut short by a signal is resumed.
bool read_block(block_file& file, std::uint32_t offset, tag_block& block);

// Writes the 64 bytes of block at offset and flushes the stream; false
// unless every byte was handed to the system. Resumed after a signal.
bool write_block(block_file& file, std::uint32_t offset, const tag_block& block);

// Puts what was written on the storage device and waits for it. A file that
// cannot be synced by its nature (a character device) counts as synced.
bool sync_block_file(block_file& file);

// Closes the file, which releases the lock. False if closing failed.
bool close_block_file(block_file& file);

}  // namespace distag

#endif
