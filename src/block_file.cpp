#include "block_file.h"

#include <cerrno>
#include <cstddef>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include "descriptor_io.h"
#include "lock_wait.h"

namespace distag {
namespace {

int descriptor_of(std::FILE* stream) {
#ifdef _WIN32
  return _fileno(stream);
#else
  return fileno(stream);
#endif
}

}  // namespace

bool open_block_file(const char* path, block_file& file, file_access access) {
  file = block_file{};
  file.access = access;
  file.stream = std::fopen(path, access == file_access::edit ? "rb+" : "rb");
  if (file.stream == nullptr) {
    return false;
  }
  // Only a regular file or a block device keeps what is written to it.
#ifdef _WIN32
  struct _stati64 status {};
  const bool keeps =
      _fstati64(descriptor_of(file.stream), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat status {};
  const bool keeps = fstat(descriptor_of(file.stream), &status) == 0 &&
                     (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));
#endif
  if (!keeps) {
    (void)std::fclose(file.stream);
    file.stream = nullptr;
    return false;
  }
  file.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
#ifdef _WIN32
  file.regular = true;
#else
  file.regular = S_ISREG(status.st_mode);
#endif
  // The block is read and written through the descriptor, at its offset;
  // the stream, unbuffered, holds nothing of it.
  (void)std::setvbuf(file.stream, nullptr, _IONBF, 0);
  return true;
}

lock_status lock_block(block_file& file, std::uint32_t offset, const char* path) {
  const bool exclusive = file.access == file_access::edit;
  const lock_status status =
      wait_for_block_lock(descriptor_of(file.stream), offset, exclusive, path);
  if (status == lock_status::locked) {
    file.locked = true;
    file.lock_offset = offset;
  }
  return status;
}

bool read_bytes(block_file& file, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  return read_exactly_at(descriptor_of(file.stream), offset, buffer, size);
}

bool read_block(block_file& file, std::uint32_t offset, tag_block& block) {
  return read_bytes(file, offset, block.bytes.data(), block_size);
}

bool write_block(block_file& file, std::uint32_t offset, const tag_block& block) {
  return write_exactly_at(descriptor_of(file.stream), offset, block.bytes.data(), block_size);
}

bool sync_block_file(block_file& file) {
  if (std::fflush(file.stream) != 0) {
    return false;
  }
  const int fd = descriptor_of(file.stream);
  for (;;) {
    errno = 0;
#ifdef _WIN32
    const int status = _commit(fd);  // FlushFileBuffers
#elif defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
    const int status = fdatasync(fd);
#else
    const int status = fsync(fd);
#endif
    if (status == 0) {
      return true;
    }
    if (errno != EINTR) {
      return false;
    }
  }
}

bool close_block_file(block_file& file) {
  // Windows releases a closed handle's locks only in its own time; let the
  // next run in at once. A POSIX close releases them itself.
#ifdef _WIN32
  if (file.locked) {
    unlock_block_bytes(descriptor_of(file.stream), file.lock_offset);
  }
#endif
  file.locked = false;
  const bool closed = std::fclose(file.stream) == 0;
  file.stream = nullptr;
  return closed;
}

}  // namespace distag
