/*
 * Opens files for reading and records their size and identity. take_open is the shared tail of
 * both opens: a failed fstat or a directory closes the descriptor and sets not_a_regular_file.
 * lock_shared and unlock_shared wrap the block lock in lock_coming and no_lock_held, so read-ahead
 * workers leave the file open meanwhile.
 */
#include "read_only_file.h"

#include <cerrno>

#include "descriptor_io.h"
#include "lock_wait.h"
#include "open_failure.h"
#include "read_ahead.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace distag {

namespace {

// Takes the open descriptor fd into file, unless it is a folder.
bool take_open(int fd, read_only_file& file) {
#ifdef _WIN32
  struct _stati64 status {};
  if (_fstati64(fd, &status) != 0 || (status.st_mode & _S_IFDIR) != 0) {
    (void)_close(fd);
    file.error = not_a_regular_file;
    return false;
  }
  file.regular = (status.st_mode & _S_IFREG) != 0;
#else
  struct stat status {};
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    (void)close(fd);
    file.error = not_a_regular_file;
    return false;
  }
  file.regular = S_ISREG(status.st_mode);
  file.volume = static_cast<std::uint64_t>(status.st_dev);
  file.index = static_cast<std::uint64_t>(status.st_ino);
#endif
  file.descriptor = fd;
  // A negative st_size is taken as 0, so size never wraps to a huge unsigned value.
  file.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  return true;
}

}  // namespace

bool open_read_only(const char* path, read_only_file& file) {
  // Reset first, so a failed open leaves no stale descriptor, size or identity from an earlier use
  // of the record.
  file = read_only_file{};
#ifdef _WIN32
  const int fd = _open(path, _O_RDONLY | _O_BINARY);
#else
  static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");
  // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; O_NOCTTY keeps a terminal
  // device from becoming the controlling terminal.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
#endif
  if (fd < 0) {
    file.error = errno;
    return false;
  }
  return take_open(fd, file);
}

bool open_read_only_in(const held_folder& folder, const char* name, const char* path,
                       read_only_file& file) {
  file = read_only_file{};
  const int fd = open_file_in(folder, name, path, file.error);
  // take_open runs only on a valid descriptor; on failure, file.error holds what open_file_in
  // wrote into it.
  return fd >= 0 && take_open(fd, file);
}

bool read_at(const read_only_file& file, std::uint64_t offset, std::uint8_t* buffer,
             std::size_t size) {
  return read_exactly_at(file.descriptor, offset, buffer, size);
}

bool read_head(const read_only_file& file, std::uint8_t* buffer, std::size_t size) {
  return read_head_noting_cache(file.descriptor, buffer, size);
}

bool no_writer_holds(const read_only_file& file, std::uint64_t offset) {
  return lock_free_now(file.descriptor, offset, false);
}

lock_status lock_shared(const read_only_file& file, std::uint64_t offset, const char* path) {
  // A worker reading ahead must not close this file, which would let go
  // of the lock, while it is held.
  lock_coming(file.volume, file.index);
  const lock_status status = wait_for_block_lock(file.descriptor, offset, false, path);
  // Only a lock actually taken keeps the notice; any other status withdraws it here, and a taken
  // one is withdrawn by unlock_shared.
  if (status != lock_status::locked) {
    no_lock_held();
  }
  return status;
}

void unlock_shared(const read_only_file& file, std::uint64_t offset) {
  unlock_block_bytes(file.descriptor, offset);
  no_lock_held();
}

void close_read_only(read_only_file& file) {
#ifdef _WIN32
  (void)_close(file.descriptor);
#else
  (void)close(file.descriptor);
#endif
  // -1 marks the record closed, as in a fresh read_only_file.
  file.descriptor = -1;
}

}  // namespace distag
