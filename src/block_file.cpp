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

#include "lock_wait.h"

namespace distag {
namespace {

#ifdef _WIN32
// Positions the stream at a byte offset up to 0xffffffff, past the 2 GiB
// that a 32-bit long can reach.
bool seek_to(std::FILE* stream, std::uint64_t offset) {
  return _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
}

// A read or write that a signal cut short is resumed where it stopped.
bool interrupted(std::FILE* stream) {
  if (std::ferror(stream) != 0 && errno == EINTR) {
    std::clearerr(stream);
    return true;
  }
  return false;
}

// Moves all size bytes with step(done, left), an fread or fwrite of the
// left bytes from position done that returns how many it moved. False on an
// error or an end of file before size; a step cut short by a signal is
// resumed where it stopped.
template <typename Step>
bool transfer(std::FILE* stream, std::size_t size, Step step) {
  std::size_t done = 0;
  while (done < size) {
    errno = 0;
    done += step(done, size - done);
    if (done < size && !interrupted(stream)) {
      return false;
    }
  }
  return true;
}
#else
static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");

// Moves all size bytes at offset with step(done, left), a pread or pwrite of
// the left bytes from position done. One call a request where a seek and a
// read or write of the stream would take two; it moves no file position,
// and the stream (unbuffered) is never read or written through. False on an
// error or an end of file before size; a call cut short by a signal is
// resumed where it stopped.
template <typename Step>
bool transfer_at(std::size_t size, Step step) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = step(done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}
#endif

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
  // The block is read and written whole, so a stdio buffer would only add
  // a copy and, for the read, a larger read than the 64 bytes needed.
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
#ifdef _WIN32
  return seek_to(file.stream, offset) &&
         transfer(file.stream, size, [&](std::size_t done, std::size_t left) {
           return std::fread(buffer + done, 1, left, file.stream);
         });
#else
  const int fd = descriptor_of(file.stream);
  return transfer_at(size, [&](std::size_t done, std::size_t left) {
    return pread(fd, buffer + done, left, static_cast<off_t>(offset + done));
  });
#endif
}

bool read_block(block_file& file, std::uint32_t offset, tag_block& block) {
  return read_bytes(file, offset, block.bytes.data(), block_size);
}

bool write_block(block_file& file, std::uint32_t offset, const tag_block& block) {
#ifdef _WIN32
  return seek_to(file.stream, offset) &&
         transfer(file.stream, block_size,
                  [&](std::size_t done, std::size_t left) {
                    return std::fwrite(&block.bytes[done], 1, left, file.stream);
                  }) &&
         std::fflush(file.stream) == 0;
#else
  const int fd = descriptor_of(file.stream);
  return transfer_at(block_size, [&](std::size_t done, std::size_t left) {
    return pwrite(fd, &block.bytes[done], left, static_cast<off_t>(std::uint64_t{offset} + done));
  });
#endif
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
