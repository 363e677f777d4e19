// How an edit reaches the storage device, chosen per file system. Where the
// file system's own sync is known to write its data and flush the device's
// cache (ext4, xfs and btrfs on Linux), a batch of edits needs one flush of
// the whole file system; everywhere else (FAT, exFAT, NTFS, FUSE and
// network file systems, anything unknown, and Windows) each file is
// flushed by itself. The platform calls are inside file_flush.cpp.
#ifndef DISTAG_FILE_FLUSH_H
#define DISTAG_FILE_FLUSH_H

#include <cstdint>

namespace distag {

// True when one flush of the file system that holds the open file puts
// every edit made there on its device. Asked once per file system (volume)
// a run meets.
bool flushes_whole_file_system(int descriptor, std::uint64_t volume);

// Puts everything written to the file system that holds the open file on
// its device, and waits for it. False, with its errno in error, when the
// system says it could not.
bool flush_whole_file_system(int descriptor, int& error);

// Puts what was written to the open file on the device and waits for it.
// False when the system says it could not, for whatever reason.
bool flush_one_file(int descriptor);

// True where a file opened only for reading can be flushed (POSIX); false
// on Windows, whose flush needs a handle that may write.
bool flushes_files_opened_to_read();

// Drops the pages of the open file the system holds in memory, so that the
// next read asks the device. After a failed flush, those pages may hold
// bytes the device never got, marked as written.
void drop_cached_pages(int descriptor);

}  // namespace distag

#endif
