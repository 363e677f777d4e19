/* A slow device for the cold-cache benchmark: a FUSE file system that
 * serves one file, IMAGE, as /disk.img, and holds every read and write of
 * it DELAY_US microseconds before passing it through, each request on its
 * own thread, so that requests in flight overlap as on a real device's
 * queue. Under a loop device opened for direct I/O, with ext4 on top, every
 * block the page cache lacks costs one delay. Usage: delay_fs IMAGE DELAY_US
 * MOUNTPOINT [FUSE OPTIONS...]; it serves in the foreground until unmounted. */
#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int image = -1;
static useconds_t delay_us;
static const char name[] = "/disk.img";

static void* dl_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  conn->max_background = 256; /* the kernel's own cap on requests in flight */
  conn->congestion_threshold = 192;
  cfg->kernel_cache = 0;
  return NULL;
}

static int dl_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  if (strcmp(path, "/") == 0) {
    memset(st, 0, sizeof *st);
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (strcmp(path, name) != 0) {
    return -ENOENT;
  }
  return fstat(image, st) == 0 ? 0 : -errno;
}

static int dl_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)path, (void)offset, (void)fi, (void)flags;
  (void)fill(buffer, ".", NULL, 0, 0);
  (void)fill(buffer, "..", NULL, 0, 0);
  (void)fill(buffer, name + 1, NULL, 0, 0);
  return 0;
}

static int dl_open(const char* path, struct fuse_file_info* fi) {
  (void)fi;
  return strcmp(path, name) == 0 ? 0 : -ENOENT;
}

static int dl_read(const char* path, char* buffer, size_t size, off_t offset,
                   struct fuse_file_info* fi) {
  (void)path, (void)fi;
  (void)usleep(delay_us);
  const ssize_t n = pread(image, buffer, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int dl_write(const char* path, const char* buffer, size_t size, off_t offset,
                    struct fuse_file_info* fi) {
  (void)path, (void)fi;
  (void)usleep(delay_us);
  const ssize_t n = pwrite(image, buffer, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int dl_fsync(const char* path, int data_only, struct fuse_file_info* fi) {
  (void)path, (void)data_only, (void)fi;
  (void)usleep(delay_us);
  return 0; /* a benchmark's scratch disk: nothing to keep */
}

static const struct fuse_operations operations = {
    .init = dl_init,
    .getattr = dl_getattr,
    .readdir = dl_readdir,
    .open = dl_open,
    .read = dl_read,
    .write = dl_write,
    .fsync = dl_fsync,
};

int main(int argc, char* argv[]) {
  if (argc < 4) {
    (void)fprintf(stderr, "Usage : %s IMAGE DELAY_US MOUNTPOINT [FUSE OPTIONS...]\n", argv[0]);
    return 2;
  }
  image = open(argv[1], O_RDWR);
  if (image < 0) {
    perror(argv[1]);
    return 1;
  }
  delay_us = (useconds_t)strtoul(argv[2], NULL, 10);
  char* args[64];
  int n = 0;
  args[n++] = argv[0];
  args[n++] = "-f";
  for (int i = 3; i < argc && n < 63; ++i) {
    args[n++] = argv[i];
  }
  args[n] = NULL;
  return fuse_main(n, args, &operations, NULL);
}
