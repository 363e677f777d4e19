/*
 * Lists one held folder into a folder_listing. Every name is gathered into one growing byte
 * buffer, with its start offset and its kind. Once all names are in, an index is sorted and the
 * offsets and kinds are laid out in that order. On POSIX the folder is read through a fresh
 * descriptor opened from the held one. On Windows it is searched by path, and each name is turned
 * into UTF-8. On any failure the errno value comes back and the listing stays empty.
 */
#include "folder_listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace distag {
namespace {

// Names and kinds as they come, before they are sorted.
class gathered {
 public:
  // After a successful finish, names_ and starts_ are null, so only kinds_ is freed here.
  ~gathered() {
    std::free(names_);
    std::free(starts_);
    std::free(kinds_);
  }
  gathered() = default;
  gathered(const gathered&) = delete;
  gathered& operator=(const gathered&) = delete;

  // False when memory ran out.
  bool add(const char* name, std::size_t length, entry_kind kind) {
    // The extra byte is for the name's NUL.
    if (!room_for_name(length + 1) || !room_for_entry()) {
      return false;
    }
    std::memcpy(names_ + size_, name, length);
    names_[size_ + length] = '\0';
    // Starts are byte offsets, not pointers, so they stay good when realloc moves names_.
    starts_[count_] = size_;
    kinds_[count_] = kind;
    size_ += length + 1;
    ++count_;
    return true;
  }

  // Hands the entries over, sorted bytewise by name.
  void finish(folder_listing& listing) {
    std::size_t* order = starts_;
    const char* names = names_;
    // The kinds follow their names: sort indices, then lay both out.
    auto* index = static_cast<std::size_t*>(std::malloc((count_ + 1) * sizeof(std::size_t)));
    auto* kinds = static_cast<entry_kind*>(std::malloc((count_ + 1) * sizeof(entry_kind)));
    if (index != nullptr && kinds != nullptr) {
      for (std::size_t i = 0; i < count_; ++i) {
        index[i] = i;
      }
      // Example: with "b" at 0 and "a" at 2, index sorts to [1,0]. The loop below then gives
      // starts [2,0] and kinds in the same order.
      std::sort(index, index + count_, [&](std::size_t a, std::size_t b) {
        return std::strcmp(names + order[a], names + order[b]) < 0;
      });
      for (std::size_t i = 0; i < count_; ++i) {
        kinds[i] = kinds_[index[i]];
        index[i] = order[index[i]];
      }
      // names_ is handed over and cleared so the destructor does not free it; kinds_ stays owned
      // and is freed later.
      listing.names = names_;
      listing.starts = index;
      listing.kinds = kinds;
      listing.count = count_;
      names_ = nullptr;
      std::free(starts_);
      starts_ = nullptr;
      return;
    }
    std::free(index);
    std::free(kinds);
    // The listing is emptied and failed_ is set, which list_folder reports as ENOMEM.
    listing = folder_listing{};
    failed_ = true;
  }

  bool failed() const { return failed_; }

 private:
  bool room_for_name(std::size_t length) {
    if (size_ + length <= names_room_) {
      return true;
    }
    // The buffer starts at 4096 bytes and doubles. Example: size_ 4000 plus a 200-byte name grows
    // it to 8192.
    std::size_t room = names_room_ == 0 ? 4096 : names_room_;
    while (room < size_ + length) {
      // Refuses before a doubling could wrap past SIZE_MAX.
      if (room > SIZE_MAX / 2) {
        return false;
      }
      room *= 2;
    }
    char* grown = static_cast<char*>(std::realloc(names_, room));
    if (grown == nullptr) {
      return false;
    }
    names_ = grown;
    names_room_ = room;
    return true;
  }

  bool room_for_entry() {
    if (count_ < entries_room_) {
      return true;
    }
    const std::size_t room = entries_room_ == 0 ? 64 : entries_room_ * 2;
    // Keeps room times the element size from overflowing.
    if (room > SIZE_MAX / sizeof(std::size_t)) {
      return false;
    }
    auto* starts = static_cast<std::size_t*>(std::realloc(starts_, room * sizeof(std::size_t)));
    if (starts == nullptr) {
      return false;
    }
    starts_ = starts;
    auto* kinds = static_cast<entry_kind*>(std::realloc(kinds_, room * sizeof(entry_kind)));
    // starts_ may already have grown here, but entries_room_ is unchanged, so the next call tries
    // both again.
    if (kinds == nullptr) {
      return false;
    }
    kinds_ = kinds;
    entries_room_ = room;
    return true;
  }

  char* names_ = nullptr;
  std::size_t names_room_ = 0;
  std::size_t size_ = 0;
  std::size_t* starts_ = nullptr;
  entry_kind* kinds_ = nullptr;
  std::size_t entries_room_ = 0;
  std::size_t count_ = 0;
  bool failed_ = false;
};

bool is_dot_or_dot_dot(const char* name) {
  // name[2] is read only when name[1] is '.', never past the NUL.
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

#ifdef _WIN32
// path as UTF-16, with "\*" after it; nullptr (errno set) when it cannot be.
wchar_t* wide_pattern(const char* path) {
  // A length of -1 counts the NUL in n; invalid UTF-8 gives 0.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (n <= 0) {
    errno = ENOENT;
    return nullptr;
  }
  auto* wide =
      static_cast<wchar_t*>(std::malloc((static_cast<std::size_t>(n) + 2) * sizeof(wchar_t)));
  if (wide == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  (void)MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, n);
  // The NUL's slot takes the backslash, which is why two more slots were allocated. Example:
  // "C:\d" gives n 5, and the pattern becomes "C:\d\*".
  wide[n - 1] = L'\\';
  wide[n] = L'*';
  wide[n + 1] = L'\0';
  return wide;
}

#endif

}  // namespace

int list_folder(const held_folder& folder, const char* path, folder_listing& listing) {
  listing = folder_listing{};
  gathered entries;
#ifdef _WIN32
  // Read by its path, which names the held folder: no one can rename it
  // while it is held.
  (void)folder;
  wchar_t* pattern = wide_pattern(path);
  if (pattern == nullptr) {
    return errno;
  }
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  std::free(pattern);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // ERROR_FILE_NOT_FOUND is taken as an empty folder: it returns 0 with the listing left empty.
    return error == ERROR_FILE_NOT_FOUND ? 0 : errno_of_windows_error(error);  // an empty folder
  }
  int status = 0;
  do {
    char name[4 * MAX_PATH];
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, nullptr, nullptr);
    // continue in a do-while still runs FindNextFileW. A name that cannot be converted is passed
    // over, and n counts its NUL.
    if (n <= 0 || is_dot_or_dot_dot(name)) {
      continue;
    }
    const DWORD a = found.dwFileAttributes;
    // The reparse point is tested first, so a link to a folder comes out as other.
    const entry_kind kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? entry_kind::other
                            : (a & FILE_ATTRIBUTE_DIRECTORY) != 0   ? entry_kind::folder
                                                                    : entry_kind::file;
    if (!entries.add(name, static_cast<std::size_t>(n - 1), kind)) {
      status = ENOMEM;
      break;
    }
  } while (FindNextFileW(search, &found) != 0);
  // The loop ends on a failed add or when FindNextFileW fails; only ERROR_NO_MORE_FILES is the
  // normal end.
  if (status == 0 && GetLastError() != ERROR_NO_MORE_FILES) {
    status = errno_of_windows_error(GetLastError());
  }
  (void)FindClose(search);
#else
  // A descriptor of its own for the reading, from the held one.
  (void)path;
  // closedir closes the descriptor given to fdopendir, so a separate one is opened and the held
  // handle stays open.
  const int fd = openat(static_cast<int>(folder.handle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    // errno is saved before close can change it.
    const int error = errno;
    (void)close(fd);
    return error;
  }
  int status = 0;
  for (;;) {
    // errno is reset so that a null from readdir with errno still 0 means the end of the folder,
    // and nonzero means a failure.
    errno = 0;
    const dirent* e = readdir(stream);
    if (e == nullptr) {
      status = errno;
      break;
    }
    if (is_dot_or_dot_dot(e->d_name)) {
      continue;
    }
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      // Some file systems do not say: ask, without following a link.
      struct stat status_of {};
      // When fstatat fails, type stays DT_UNKNOWN; anything neither a folder nor regular is set to
      // DT_LNK. Either way the entry becomes other.
      if (fstatat(dirfd(stream), e->d_name, &status_of, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(status_of.st_mode) ? DT_DIR : S_ISREG(status_of.st_mode) ? DT_REG : DT_LNK;
      }
    }
    const entry_kind kind = type == DT_DIR   ? entry_kind::folder
                            : type == DT_REG ? entry_kind::file
                                             : entry_kind::other;
    if (!entries.add(e->d_name, std::strlen(e->d_name), kind)) {
      status = ENOMEM;
      break;
    }
  }
  (void)closedir(stream);
#endif
  // The gathered names are freed by entries' destructor, and the listing stays empty.
  if (status != 0) {
    return status;
  }
  entries.finish(listing);
  return entries.failed() ? ENOMEM : 0;
}

void free_folder_listing(folder_listing& listing) {
  std::free(listing.names);
  std::free(listing.starts);
  std::free(listing.kinds);
  // Reset so that a second call frees only null pointers.
  listing = folder_listing{};
}

}  // namespace distag
