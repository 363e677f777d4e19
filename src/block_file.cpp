#include "block_file.h"

#include <cerrno>
#include <cstddef>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace distag {
namespace {

// Positions the stream at a byte offset up to 0xffffffff, past the 2 GiB
// that a 32-bit long can reach.
bool seek_to(std::FILE* stream, std::uint32_t offset) {
#ifdef _WIN32
  return _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");
  return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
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

// Errors that say a file cannot be synced by its nature, not that its data
// failed to reach the device.
bool cannot_sync_by_nature(int error) {
  return error == EINVAL || error == EROFS || error == ENOTSUP
#if defined(EOPNOTSUPP) && EOPNOTSUPP != ENOTSUP
         || error == EOPNOTSUPP
#endif
      ;
}

int descriptor_of(std::FILE* stream) {
#ifdef _WIN32
  return _fileno(stream);
#else
  return fileno(stream);
#endif
}

#ifdef _WIN32
HANDLE handle_of(std::FILE* stream) {
  // The C runtime hands the OS handle over as an integer.
  return reinterpret_cast<HANDLE>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
      _get_osfhandle(descriptor_of(stream)));
}

constexpr DWORD lock_length = static_cast<DWORD>(block_size);
#endif

}  // namespace

bool open_block_file(const char* path, block_file& file) {
  file = block_file{};
  file.stream = std::fopen(path, "rb+");
  if (file.stream == nullptr) {
    return false;
  }
  // The block is read and written whole, so a stdio buffer would only add
  // a copy and, for the read, a larger read than the 64 bytes needed.
  (void)std::setvbuf(file.stream, nullptr, _IONBF, 0);
  return true;
}

lock_status lock_block(block_file& file, std::uint32_t offset) {
#ifdef _WIN32
  OVERLAPPED where{};
  where.Offset = offset;
  if (LockFileEx(handle_of(file.stream), LOCKFILE_EXCLUSIVE_LOCK, 0, lock_length, 0, &where) == 0) {
    const DWORD error = GetLastError();
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION
               ? lock_status::unsupported
               : lock_status::failed;
  }
#else
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(block_size);
  while (fcntl(descriptor_of(file.stream), F_SETLKW, &range) == -1) {
    if (errno == EINTR) {
      continue;
    }
    if (errno == ENOLCK || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP) {
      return lock_status::unsupported;
    }
    return lock_status::failed;
  }
#endif
  file.locked = true;
  file.lock_offset = offset;
  return lock_status::locked;
}

bool read_block(block_file& file, std::uint32_t offset, tag_block& block) {
  return seek_to(file.stream, offset) &&
         transfer(file.stream, block_size, [&](std::size_t done, std::size_t left) {
           return std::fread(&block.bytes[done], 1, left, file.stream);
         });
}

bool write_block(block_file& file, std::uint32_t offset, const tag_block& block) {
  return seek_to(file.stream, offset) &&
         transfer(file.stream, block_size,
                  [&](std::size_t done, std::size_t left) {
                    return std::fwrite(&block.bytes[done], 1, left, file.stream);
                  }) &&
         std::fflush(file.stream) == 0;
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
      return cannot_sync_by_nature(errno);
    }
  }
}

bool close_block_file(block_file& file) {
#ifdef _WIN32
  // Windows releases a closed handle's locks only in its own time; let the
  // next run in at once.
  if (file.locked) {
    OVERLAPPED where{};
    where.Offset = file.lock_offset;
    (void)UnlockFileEx(handle_of(file.stream), 0, lock_length, 0, &where);
  }
#endif
  file.locked = false;
  const bool closed = std::fclose(file.stream) == 0;
  file.stream = nullptr;
  return closed;
}

}  // namespace distag
