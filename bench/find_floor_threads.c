/* The least a finder with reads in flight can do on a cold cache: list
 * the tree under ROOT one folder after another, then open each file, read
 * its first 4 KiB and close it on THREADS threads at once (64 by default),
 * and print how many files it read. The cold-cache benchmark's yardstick:
 * no order kept, no walk of the structure, no line a file.
 * Usage: find_floor_threads ROOT [THREADS] */
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char** paths;
static size_t count, room;
static atomic_size_t next_file;
static atomic_size_t read_files;

static void list(const char* folder) {
  DIR* d = opendir(folder);
  if (d == NULL) {
    return;
  }
  for (struct dirent* e = readdir(d); e != NULL; e = readdir(d)) {
    if (e->d_name[0] == '.') {
      continue;
    }
    char* path = malloc(strlen(folder) + strlen(e->d_name) + 2);
    (void)sprintf(path, "%s/%s", folder, e->d_name);
    if (e->d_type == DT_DIR) {
      list(path);
      free(path);
    } else if (e->d_type == DT_REG) {
      if (count == room) {
        room = room ? 2 * room : 1024;
        paths = realloc(paths, room * sizeof *paths);
      }
      paths[count++] = path;
    } else {
      free(path);
    }
  }
  (void)closedir(d);
}

static void* reader(void* unused) {
  (void)unused;
  unsigned char head[4096];
  for (size_t i = atomic_fetch_add(&next_file, 1); i < count; i = atomic_fetch_add(&next_file, 1)) {
    const int fd = open(paths[i], O_RDONLY | O_NOFOLLOW);
    if (fd >= 0) {
      if (pread(fd, head, sizeof head, 0) > 0) {
        atomic_fetch_add(&read_files, 1);
      }
      (void)close(fd);
    }
  }
  return NULL;
}

int main(int argc, char* argv[]) {
  if (argc < 2) {
    (void)fprintf(stderr, "Usage : %s ROOT [THREADS]\n", argv[0]);
    return 2;
  }
  const int n = argc > 2 ? (int)strtol(argv[2], NULL, 10) : 64;
  list(argv[1]);
  pthread_t threads[256];
  int started = 0;
  for (; started < n && started < 256; ++started) {
    if (pthread_create(&threads[started], NULL, reader, NULL) != 0) {
      break;
    }
  }
  for (int i = 0; i < started; ++i) {
    (void)pthread_join(threads[i], NULL);
  }
  printf("%zu files read of %zu\n", (size_t)atomic_load(&read_files), count);
  return 0;
}
