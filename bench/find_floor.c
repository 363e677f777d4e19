/* The least distag-find can do for each file: open it, read its header, its
 * first directory and the 64 bytes of its block, close it, and print one
 * line, handed to standard output before the next file. The finder
 * benchmark's yardstick: no lock, no check, no search for the values' text. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

static unsigned u16(const unsigned char* p) {
  return p[0] | (unsigned)p[1] << 8;
}
static uint32_t u32(const unsigned char* p) {
  return u16(p) | (uint32_t)u16(p + 2) << 16;
}

int main(int argc, char* argv[]) {
  unsigned char header[8], count[2], entries[65535 * 12 + 4], block[64];
  for (int i = 1; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY);
    uint32_t offset = 0;
    if (fd >= 0 && pread(fd, header, 8, 0) == 8) {
      const uint32_t first = u32(header + 4);
      if (pread(fd, count, 2, first) == 2) {
        const size_t n = u16(count);
        if (pread(fd, entries, n * 12 + 4, first + 2) == (ssize_t)(n * 12 + 4)) {
          for (size_t e = 0; e < n; ++e) {
            if (u16(entries + e * 12) == 0x0119) {
              offset = u32(entries + e * 12 + 8);
            }
          }
        }
      }
      if (offset != 0 && pread(fd, block, 64, offset) == 64) {
        printf("%s: 0x%x a %d b %d c %d flag %d\n", argv[i], (unsigned)offset,
               (int16_t)u16(block + 16), (int16_t)u16(block + 8), (int16_t)u16(block + 22),
               (int16_t)u16(block + 58));
        (void)fflush(stdout);
      }
    }
    if (fd >= 0) {
      (void)close(fd);
    }
  }
  return 0;
}
