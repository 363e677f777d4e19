/*
 * Opens the folders and files of a tree walk and tells which folder a handle is. On POSIX each is
 * a descriptor opened with openat relative to a held parent, with O_NOFOLLOW. On Windows each is a
 * CreateFileW handle opened by its whole UTF-8 path, converted to UTF-16. hold_folder and
 * hold_parent fill a held_folder that the caller hands back to let_go; hold_parent uses
 * identify_folder to confirm it reached the expected folder. Failures come back as errno values,
 * Windows codes mapped by errno_of_windows_error, or as now_a_link and not_a_regular_file when a
 * file is a link or a folder.
 */
#include "held_folder.h"

#include <cerrno>
#include <cstdlib>

#include "open_failure.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace distag {

#ifdef _WIN32
// Any code not listed becomes EIO, so every failure reaches the caller as some errno.
int errno_of_windows_error(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return EIO;
  }
}

namespace {

// path as UTF-16 (malloc'd), or nullptr with errno set.
wchar_t* wide(const char* path) {
  // With length -1 and no buffer the call returns the UTF-16 length including the NUL; an invalid
  // UTF-8 byte makes it 0, which is reported as ENOENT.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (n <= 0) {
    errno = ENOENT;
    return nullptr;
  }
  auto* w = static_cast<wchar_t*>(std::malloc(static_cast<std::size_t>(n) * sizeof(wchar_t)));
  if (w == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  (void)MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, w, n);
  return w;
}

// Opens path with CreateFileW; INVALID_HANDLE_VALUE with errno set on a
// failure, else the handle and what it is.
HANDLE open_handle(const char* path, DWORD access, DWORD share, DWORD flags,
                   BY_HANDLE_FILE_INFORMATION& info) {
  wchar_t* w = wide(path);
  if (w == nullptr) {
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = CreateFileW(w, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
  std::free(w);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_of_windows_error(GetLastError());
    return h;
  }
  // The attributes are read from the handle just opened, so callers judge what was actually
  // opened, not what the path named a moment before.
  if (GetFileInformationByHandle(h, &info) == 0) {
    errno = errno_of_windows_error(GetLastError());
    (void)CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// A folder is held without FILE_SHARE_DELETE: while it is held, no one
// can rename or delete it, so its path keeps naming it.
int open_folder_handle(const char* path, bool follow, held_folder& folder) {
  BY_HANDLE_FILE_INFORMATION info{};
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so the attribute check below sees it and
  // refuses it.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = open_handle(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, flags, info);
  if (h == INVALID_HANDLE_VALUE) {
    return errno;
  }
  const DWORD a = info.dwFileAttributes;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0 || (!follow && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    (void)CloseHandle(h);
    return ENOTDIR;
  }
  folder.handle = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

}  // namespace
#endif

int hold_folder(const held_folder* parent, const char* name, const char* path,
                held_folder& folder) {
  // Reset first, so that after any failure folder is not held and let_go on it does nothing.
  folder = held_folder{};
#ifdef _WIN32
  (void)name;
  // CreateFileW has no open relative to a handle, so below the root each folder is opened by its
  // whole path without following links; only the root, named by the user, follows them.
  return open_folder_handle(parent == nullptr ? name : path, parent == nullptr, folder);
#else
  (void)path;
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
  const int fd = parent == nullptr
                     ? open(name, flags)
                     : openat(static_cast<int>(parent->handle), name, flags | O_NOFOLLOW);
  if (fd < 0) {
    const int error = errno;
    // A link, refused by O_NOFOLLOW, or a file where a folder was.
    return parent != nullptr && (error == ELOOP || error == EMLINK || error == ENOTDIR) ? ENOTDIR
                                                                                        : error;
  }
  folder.handle = fd;
  return 0;
#endif
}

void let_go(held_folder& folder) {
  if (!folder.held()) {
    return;
  }
#ifdef _WIN32
  (void)CloseHandle(reinterpret_cast<HANDLE>(folder.handle));
#else
  (void)close(static_cast<int>(folder.handle));
#endif
  // Marking the handle -1 makes a second let_go on the same folder do nothing.
  folder.handle = -1;
}

bool identify_folder(const held_folder& folder, folder_id& id) {
#ifdef _WIN32
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(reinterpret_cast<HANDLE>(folder.handle), &info) == 0) {
    return false;
  }
  id.device = info.dwVolumeSerialNumber;
  // The index halves join into one number: high 1 and low 2 give 0x100000002.
  id.number = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
#else
  struct stat status {};
  if (fstat(static_cast<int>(folder.handle), &status) != 0) {
    return false;
  }
  id.device = static_cast<std::uint64_t>(status.st_dev);
  id.number = static_cast<std::uint64_t>(status.st_ino);
#endif
  return true;
}

int hold_parent(const held_folder& child, const char* path, const folder_id& expected,
                held_folder& parent) {
  parent = held_folder{};
#ifdef _WIN32
  (void)child;
  if (const int error = open_folder_handle(path, false, parent); error != 0) {
    return error;
  }
#else
  (void)path;
  // Climbing through the child's ".." does not depend on the names above it; if the child was
  // moved, its ".." is another folder, and the identity check below catches that.
  const int fd = openat(static_cast<int>(child.handle), "..",
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    return errno;
  }
  parent.handle = fd;
#endif
  folder_id id;
  if (!identify_folder(parent, id) || id.device != expected.device ||
      id.number != expected.number) {
    // On a mismatch the parent is released, so the caller gets ENOENT with parent not held.
    let_go(parent);
    return ENOENT;
  }
  return 0;
}

int open_file_in(const held_folder& folder, const char* name, const char* path, int& error) {
#ifdef _WIN32
  (void)folder;
  (void)name;
  BY_HANDLE_FILE_INFORMATION info{};
  HANDLE h = open_handle(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         FILE_FLAG_OPEN_REPARSE_POINT, info);
  if (h == INVALID_HANDLE_VALUE) {
    error = errno;
    return -1;
  }
  const DWORD a = info.dwFileAttributes;
  if ((a & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    (void)CloseHandle(h);
    // A reparse point that is also a directory is reported as now_a_link, since the link bit is
    // tested first.
    error = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? now_a_link : not_a_regular_file;
    return -1;
  }
  // On success the descriptor owns h, and closing the descriptor closes the handle; on failure the
  // handle is closed here.
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    error = EMFILE;
    (void)CloseHandle(h);
  }
  return fd;
#else
  (void)path;
  const int fd = openat(static_cast<int>(folder.handle), name,
                        O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) {
    // O_NOFOLLOW makes opening a link fail with ELOOP, or EMLINK on some systems; both become
    // now_a_link.
    error = errno == ELOOP || errno == EMLINK ? now_a_link : errno;
  }
  return fd;
#endif
}

bool is_folder(const char* path) {
#ifdef _WIN32
  struct _stati64 status {};
  return _stati64(path, &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
#else
  struct stat status {};
  // stat follows links, so a link that leads to a folder counts as a folder here.
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
#endif
}

}  // namespace distag
