// hold_lock FILE OFFSET: takes an exclusive lock on the 64 bytes of FILE at
// OFFSET with the platform's own call (fcntl, or LockFileEx on Windows),
// prints "locked" once it holds it, and releases it when its standard input
// ends. The tests use it to hold a block's lock from another process, with
// code that shares nothing with the tool's.
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr unsigned long block_bytes = 64;

int fail(const char* what) {
  (void)std::fprintf(stderr, "hold_lock: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    (void)std::fputs("usage: hold_lock FILE OFFSET\n", stderr);
    return 2;
  }
  const unsigned long offset = std::strtoul(argv[2], nullptr, 0);
#ifdef _WIN32
  HANDLE file =
      CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return fail("cannot open the file");
  }
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, block_bytes, 0, &where) == 0) {
    return fail("cannot lock");
  }
#else
  const int file = open(argv[1], O_RDWR);
  if (file < 0) {
    return fail("cannot open the file");
  }
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(block_bytes);
  if (fcntl(file, F_SETLKW, &range) != 0) {
    return fail("cannot lock");
  }
#endif
  (void)std::puts("locked");
  (void)std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
#ifdef _WIN32
  // Released now, not whenever the system gets to the closed handle.
  (void)UnlockFileEx(file, 0, block_bytes, 0, &where);
  (void)CloseHandle(file);
#else
  (void)close(file);
#endif
  return 0;
}
