/* Several flushes of one file each in flight: writes 64 bytes at 0x360
 * into every file of FOLDER and flushes each with its own fdatasync, the
 * files dealt out to THREADS threads, and prints the files, the threads,
 * the seconds and the files a second. Whether a file system flushed one
 * file at a time (NTFS through ntfs-3g, exFAT through exfat-fuse) gains
 * from keeping several of those flushes in flight. The bytes differ from
 * one run to the next, so that every run changes every file.
 * Usage: fdatasync_threads FOLDER THREADS */
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static char** paths;
static size_t count, room;
static atomic_size_t next_file;
static atomic_size_t failed;
static unsigned char bytes[64];

static int list(const char* folder) {
  DIR* d = opendir(folder);
  if (d == NULL) {
    return 0;
  }
  for (struct dirent* e = readdir(d); e != NULL; e = readdir(d)) {
    if (e->d_name[0] == '.') {
      continue;
    }
    if (count == room) {
      room = room != 0 ? 2 * room : 1024;
      char** more = realloc((void*)paths, room * sizeof *paths);
      if (more == NULL) {
        (void)closedir(d);
        return 0;
      }
      paths = more;
    }
    const size_t size = strlen(folder) + strlen(e->d_name) + 2;
    paths[count] = malloc(size);
    if (paths[count] == NULL) {
      (void)closedir(d);
      return 0;
    }
    (void)snprintf(paths[count++], size, "%s/%s", folder, e->d_name);
  }
  (void)closedir(d);
  return 1;
}

static void* flusher(void* unused) {
  (void)unused;
  for (size_t i = atomic_fetch_add(&next_file, 1); i < count; i = atomic_fetch_add(&next_file, 1)) {
    const int fd = open(paths[i], O_WRONLY);
    if (fd < 0) {
      atomic_fetch_add(&failed, 1);
      continue;
    }
    if (pwrite(fd, bytes, sizeof bytes, 0x360) != (ssize_t)sizeof bytes || fdatasync(fd) != 0) {
      atomic_fetch_add(&failed, 1);
    }
    (void)close(fd);
  }
  return NULL;
}

static double now(void) {
  struct timespec t;
  (void)clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char* argv[]) {
  if (argc != 3) {
    (void)fprintf(stderr, "Usage : %s FOLDER THREADS\n", argv[0]);
    return 2;
  }
  char* end = NULL;
  const long n = strtol(argv[2], &end, 10);
  if (*end != '\0' || n < 1 || n > 256) {
    (void)fprintf(stderr, "%s: THREADS is 1 to 256\n", argv[0]);
    return 2;
  }
  if (!list(argv[1])) {
    perror(argv[1]);
    return 1;
  }
  const double began = now();
  for (size_t i = 0; i < sizeof bytes; ++i) {
    bytes[i] = (unsigned char)(((unsigned long)(began * 1000.0) + i) & 0xff);
  }
  pthread_t threads[256];
  int started = 0;
  for (; started < n; ++started) {
    if (pthread_create(&threads[started], NULL, flusher, NULL) != 0) {
      break;
    }
  }
  for (int i = 0; i < started; ++i) {
    (void)pthread_join(threads[i], NULL);
  }
  const double seconds = now() - began;
  printf("%zu files, %d threads, %.3f s, %.0f files/s\n", count, started, seconds,
         (double)count / seconds);
  if (started == 0 || atomic_load(&failed) != 0) {
    (void)fprintf(stderr, "%s: %zu files not written and flushed\n", argv[0],
                  started == 0 ? count : (size_t)atomic_load(&failed));
    return 1;
  }
  return 0;
}
