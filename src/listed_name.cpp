#include "listed_name.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include "listing_line.h"

namespace distag {
namespace {

#ifndef _WIN32
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// The folders of the last name opened, held by descriptor one part at a
// time, so that the next name opens only the parts it does not share with
// it: a listing goes through a tree folder by folder. The first held_most
// parts are kept; deeper ones are opened on the way and closed, but for
// the last.
constexpr std::size_t held_most = 32;
struct held_folders {
  char path[max_listing_name + 1];  // the folder part of that name
  std::size_t ends[held_most];      // where each kept part of it ends
  int descriptors[held_most];
  std::size_t depth = 0;  // parts kept
  std::size_t length = 0;
  int last = -1;  // the folder itself, AT_FDCWD for the current one; -1: none
};
held_folders held;

void close_folder(int descriptor) {
  if (descriptor >= 0) {
    (void)close(descriptor);
  }
}

bool is_kept(int descriptor) {
  return held.depth > 0 && held.descriptors[held.depth - 1] == descriptor;
}

// True when the folder of length bytes at name holds the part of the held
// folder that ends at end: the same bytes, then the end of a part.
bool shares_part(const char* name, std::size_t length, std::size_t end) {
  const bool root = end == 1 && held.path[0] == '/';
  return end <= length && std::memcmp(name, held.path, end) == 0 &&
         (root || end == length || name[end] == '/');
}

// The descriptor of the folder of length bytes at name, each part opened
// relative to the one before it and none followed if it is a link; -1 with
// errno set when a part will not open.
int open_folder(const char* name, std::size_t length) {
  if (held.last != -1 && length == held.length && std::memcmp(name, held.path, length) == 0) {
    return held.last;
  }
  // The parts this folder shares with the one held stay open.
  std::size_t shared = 0;
  while (shared < held.depth && shares_part(name, length, held.ends[shared])) {
    ++shared;
  }
  if (held.last >= 0 && !is_kept(held.last)) {
    close_folder(held.last);
  }
  while (held.depth > shared) {
    close_folder(held.descriptors[--held.depth]);
  }
  held.last = -1;
  std::size_t i = shared > 0 ? held.ends[shared - 1] : 0;
  int at = shared > 0 ? held.descriptors[shared - 1] : AT_FDCWD;
  if (i == 0 && length > 0 && name[0] == '/') {
    at = open("/", folder_flags);
    if (at < 0) {
      return -1;
    }
    i = 1;
    held.ends[0] = 1;
    held.descriptors[0] = at;
    held.depth = 1;
  }
  static char part[max_listing_name + 1];
  while (i < length) {
    while (i < length && name[i] == '/') {
      ++i;
    }
    std::size_t n = 0;
    while (i < length && name[i] != '/') {
      part[n++] = name[i++];
    }
    if (n == 0) {
      break;
    }
    part[n] = '\0';
    const int next = openat(at, part, folder_flags);
    if (next < 0 && errno == ENOTDIR) {
      // A link is no folder to O_NOFOLLOW: say it was a link.
      struct stat status {};
      if (fstatat(at, part, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
        errno = ELOOP;
      }
    }
    if (at >= 0 && !is_kept(at)) {
      const int saved = errno;
      close_folder(at);
      errno = saved;
    }
    if (next < 0) {
      return -1;
    }
    if (held.depth < held_most) {
      held.ends[held.depth] = i;
      held.descriptors[held.depth++] = next;
    }
    at = next;
  }
  std::memcpy(held.path, name, length);
  held.length = length;
  held.last = at;
  return at;
}
#endif

}  // namespace

int open_listed_name(const char* name, bool write, bool follow_links, int& error) {
#ifdef _WIN32
  (void)follow_links;
  const int fd = _open(name, (write ? _O_RDWR : _O_RDONLY) | _O_BINARY);
#else
  const int flags = (write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = -1;
  if (follow_links) {
    fd = open(name, flags);
  } else {
    const char* slash = std::strrchr(name, '/');
    // "/x" lies in the root, whose folder part is "/", not "".
    const std::size_t folder_length = slash == nullptr ? 0
                                      : slash == name  ? 1
                                                       : static_cast<std::size_t>(slash - name);
    const int folder = open_folder(name, folder_length);
    if (folder == -1) {
      error = errno;
      return -1;
    }
    fd = openat(folder, slash == nullptr ? name : slash + 1, flags | O_NOFOLLOW);
  }
#endif
  if (fd < 0) {
    error = errno;
  }
  return fd;
}

void forget_listed_folder() {
#ifndef _WIN32
  if (held.last >= 0 && !is_kept(held.last)) {
    close_folder(held.last);
  }
  while (held.depth > 0) {
    close_folder(held.descriptors[--held.depth]);
  }
  held.last = -1;
  held.length = 0;
#endif
}

bool place_of_listed_name(const char* name, bool follow_links, std::uint64_t& volume,
                          std::uint64_t& index, std::uint64_t& size) {
#ifdef _WIN32
  (void)follow_links;
  HANDLE named = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool found = GetFileInformationByHandle(named, &info) != 0;
  (void)CloseHandle(named);
  volume = info.dwVolumeSerialNumber;
  index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return found;
#else
  struct stat now {};
  if ((follow_links ? stat(name, &now) : lstat(name, &now)) != 0) {
    return false;
  }
  volume = static_cast<std::uint64_t>(now.st_dev);
  index = static_cast<std::uint64_t>(now.st_ino);
  size = now.st_size > 0 ? static_cast<std::uint64_t>(now.st_size) : 0;
  return true;
#endif
}

int write_refusal(int descriptor, const char* name) {
#ifdef _WIN32
  (void)descriptor;
  return _access(name, 2) == 0 ? 0 : errno;
#else
  struct statvfs file_system {};
  if (fstatvfs(descriptor, &file_system) == 0 && (file_system.f_flag & ST_RDONLY) != 0) {
    return EROFS;
  }
  // As the open for writing would decide: by the effective user.
  return faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0 ? 0 : errno;
#endif
}

}  // namespace distag
