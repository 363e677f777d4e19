// File access for one run: the stream on the edited file, an exclusive lock
// on the block's bytes, whole-block reads and writes at an offset, and the
// sync that puts an edit on disk. Each function
// makes one platform call or a short fixed sequence of them and says only
// whether it worked; the run decides what a failure means. Every difference
// between POSIX and Windows file calls lives in block_file.cpp.
#ifndef DISTAG_BLOCK_FILE_H
#define DISTAG_BLOCK_FILE_H

#include <distag/tag_block.h>

#include <cstdint>
#include <cstdio>

namespace distag {

struct block_file {
  std::FILE* stream = nullptr;
  bool locked = false;            // a lock on the block is held
  std::uint32_t lock_offset = 0;  // where that lock starts
};

enum class lock_status {
  locked,       // the block's bytes are this run's until the file is closed
  unsupported,  // the file system offers no lock: go on unlocked
  failed,       // the lock was refused for another reason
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
