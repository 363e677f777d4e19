/* A FUSE file system that passes every call through to a folder, and logs
 * each write and each sync it is asked for, one line each ("write NAME",
 * "fsync NAME"), to a log file: the storage tests count what reaches a
 * FUSE server after a run. The open of a file whose name holds "slow"
 * takes two seconds, as on a network mount that hangs. Usage: passthrough_fs FOLDER LOG MOUNTPOINT
 * [FUSE OPTIONS...]; it serves in the foreground until unmounted. */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

static int backing = -1; /* the folder passed through */
static FILE* log_file;

/* The path inside the folder: "/a/b" is "a/b", "/" is ".". */
static const char* inside(const char* path) {
  return path[1] == '\0' ? "." : path + 1;
}

static void log_call(const char* what, const char* path) {
  (void)fprintf(log_file, "%s %s\n", what, path);
  (void)fflush(log_file);
}

static int pt_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  if (fi != NULL) {
    return fstat((int)fi->fh, st) == 0 ? 0 : -errno;
  }
  return fstatat(backing, inside(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int pt_readlink(const char* path, char* buffer, size_t size) {
  const ssize_t n = readlinkat(backing, inside(path), buffer, size - 1);
  if (n < 0) {
    return -errno;
  }
  buffer[n] = '\0';
  return 0;
}

static int pt_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  const int fd = openat(backing, inside(path), O_RDONLY | O_DIRECTORY);
  DIR* folder = fd < 0 ? NULL : fdopendir(fd);
  if (folder == NULL) {
    return -errno;
  }
  for (struct dirent* entry = readdir(folder); entry != NULL; entry = readdir(folder)) {
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = entry->d_ino;
    st.st_mode = (mode_t)entry->d_type << 12;
    if (fill(buffer, entry->d_name, &st, 0, 0) != 0) {
      break;
    }
  }
  (void)closedir(folder);
  return 0;
}

static int pt_open(const char* path, struct fuse_file_info* fi) {
  if (strstr(path, "slow") != NULL) {
    log_call("opening", path);
    (void)sleep(2);
  }
  const int fd = openat(backing, inside(path), fi->flags & ~O_NOFOLLOW);
  if (fd < 0) {
    return -errno;
  }
  fi->fh = (uint64_t)fd;
  return 0;
}

static int pt_read(const char* path, char* buffer, size_t size, off_t offset,
                   struct fuse_file_info* fi) {
  (void)path;
  const ssize_t n = pread((int)fi->fh, buffer, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int pt_write(const char* path, const char* buffer, size_t size, off_t offset,
                    struct fuse_file_info* fi) {
  log_call("write", path);
  const ssize_t n = pwrite((int)fi->fh, buffer, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int pt_fsync(const char* path, int data_only, struct fuse_file_info* fi) {
  log_call("fsync", path);
  const int status = data_only ? fdatasync((int)fi->fh) : fsync((int)fi->fh);
  return status == 0 ? 0 : -errno;
}

static int pt_release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  (void)close((int)fi->fh);
  return 0;
}

static int pt_statfs(const char* path, struct statvfs* st) {
  (void)path;
  return fstatvfs(backing, st) == 0 ? 0 : -errno;
}

static int pt_utimens(const char* path, const struct timespec times[2], struct fuse_file_info* fi) {
  if (fi != NULL) {
    return futimens((int)fi->fh, times) == 0 ? 0 : -errno;
  }
  return utimensat(backing, inside(path), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int pt_access(const char* path, int mode) {
  return faccessat(backing, inside(path), mode, AT_EACCESS) == 0 ? 0 : -errno;
}

static int pt_fallocate(const char* path, int mode, off_t offset, off_t length,
                        struct fuse_file_info* fi) {
  (void)path;
  return fallocate((int)fi->fh, mode, offset, length) == 0 ? 0 : -errno;
}

static const struct fuse_operations operations = {
    .getattr = pt_getattr,
    .readlink = pt_readlink,
    .readdir = pt_readdir,
    .open = pt_open,
    .read = pt_read,
    .write = pt_write,
    .fsync = pt_fsync,
    .release = pt_release,
    .statfs = pt_statfs,
    .utimens = pt_utimens,
    .access = pt_access,
    .fallocate = pt_fallocate,
};

int main(int argc, char* argv[]) {
  if (argc < 4) {
    (void)fprintf(stderr, "Usage : %s FOLDER LOG MOUNTPOINT [FUSE OPTIONS...]\n", argv[0]);
    return 2;
  }
  backing = open(argv[1], O_RDONLY | O_DIRECTORY);
  log_file = fopen(argv[2], "a");
  if (backing < 0 || log_file == NULL) {
    perror(argv[1]);
    return 1;
  }
  /* fuse_main gets the program name, "-f" and the mount point, then the
   * rest. */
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
