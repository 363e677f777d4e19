/* The least distag-apply can do for each line of a values listing: parse
 * it (strtof, strtol), open the file, read its header and first directory,
 * lock the block, read it, verify its check words with a plain loop, set
 * the four words, repair the check words, write, sync, unlock, close, and
 * print the result line. The apply benchmark's yardstick. With -w first,
 * the flush is the whole file system's, once at the end (syncfs through
 * the first file, held open), and the lines are printed after it: the
 * floor of a file system that is flushed whole. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned u16(const unsigned char* p) {
  return p[0] | (unsigned)p[1] << 8;
}
static uint32_t u32(const unsigned char* p) {
  return u16(p) | (uint32_t)u16(p + 2) << 16;
}
static void put16(unsigned char* p, unsigned v) {
  p[0] = (unsigned char)(v & 0xff);
  p[1] = (unsigned char)(v >> 8);
}

static unsigned sum(const unsigned char* p, size_t n, size_t step) {
  unsigned s = 0;
  for (size_t i = 0; i < n; ++i) {
    s = (s * 73 + p[i * step]) % 65519;
  }
  return s;
}

static void fix(unsigned char* b) {
  put16(b + 2, sum(b + 4, 28, 1));
  put16(b + 60, sum(b + 32, 28, 1));
  put16(b, sum(b + 2, 30, 2));
  put16(b + 62, sum(b + 3, 30, 2));
}

static int verify(const unsigned char* b) {
  return ((u16(b + 2) ^ sum(b + 4, 28, 1)) ^ (u16(b + 60) ^ sum(b + 32, 28, 1)) ^
          (u16(b) ^ sum(b + 2, 30, 2)) ^ (u16(b + 62) ^ sum(b + 3, 30, 2))) == 0;
}

static int word(float x) {
  return (int)((double)x * 32767.0);
}

int main(int argc, char* argv[]) {
  const int whole = argc > 2 && strcmp(argv[1], "-w") == 0;
  FILE* listing = argc > 1 ? fopen(argv[whole ? 2 : 1], "r") : NULL;
  int first = -1;     /* -w: the file held open for the flush */
  char* lines = NULL; /* -w: the result lines, held until the flush */
  size_t used = 0, room = 0;
  char line[4096];
  unsigned char header[8], count[2], entries[65535 * 12 + 4], block[64];
  while (listing != NULL && fgets(line, sizeof line, listing) != NULL) {
    char* at = strstr(line, ": 0x");
    if (at == NULL) {
      continue;
    }
    *at = '\0';
    char* p = at + 4;
    const unsigned long offset = strtoul(p, &p, 16);
    const float a = strtof(p + 3, &p);
    const float b = strtof(p + 3, &p);
    const float c = strtof(p + 3, &p);
    const long flag = strtol(p + 6, &p, 10);
    const int fd = open(line, O_RDWR);
    const char* result = "can't open";
    if (fd >= 0 && pread(fd, header, 8, 0) == 8 && pread(fd, count, 2, u32(header + 4)) == 2 &&
        pread(fd, entries, u16(count) * 12 + 4, u32(header + 4) + 2) >= 0) {
      struct flock range = {
          .l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = (off_t)offset, .l_len = 64};
      (void)fcntl(fd, F_SETLKW, &range);
      result = "checksum NOK";
      if (pread(fd, block, 64, (off_t)offset) == 64 && verify(block)) {
        put16(block + 16, (unsigned)word(a));
        put16(block + 8, (unsigned)word(b));
        put16(block + 22, (unsigned)word(c));
        put16(block + 58, (unsigned)flag);
        fix(block);
        const int written = pwrite(fd, block, 64, (off_t)offset) == 64;
        result = written && (whole || fdatasync(fd) == 0) ? "set" : "can't write";
      }
      range.l_type = F_UNLCK;
      (void)fcntl(fd, F_SETLK, &range);
    }
    if (fd >= 0 && whole && first < 0) {
      first = fd;
    } else if (fd >= 0) {
      (void)close(fd);
    }
    if (!whole) {
      printf("%s: 0x%lx %s\n", line, offset, result);
    } else {
      if (room - used < sizeof line + 64) {
        room = room != 0 ? 2 * room : (size_t)1 << 22;
        char* more = realloc(lines, room);
        if (more == NULL) {
          return 1;
        }
        lines = more;
      }
      used += (size_t)snprintf(lines + used, room - used, "%s: 0x%lx %s\n", line, offset, result);
    }
  }
  if (whole && first >= 0 && syncfs(first) != 0) {
    return 1;
  }
  if (used != 0) {
    (void)fwrite(lines, 1, used, stdout);
  }
  free(lines);
  return 0;
}
