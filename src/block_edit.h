// One edit of one block, made the same way by every tool that writes one:
// open the file, lock the block's 64 bytes and read them, check them, write
// the changed block back, then sync, make sure the path still names the
// file written, and close. Each step says what went wrong, if anything;
// the tool reports it in its own words. A preview runs the same steps,
// under a shared lock, and writes nothing.
#ifndef DISTAG_BLOCK_EDIT_H
#define DISTAG_BLOCK_EDIT_H

#include <distag/tag_block.h>

#include <cstdint>

#include "block_file.h"

namespace distag {

enum class edit_failure {
  none,
  cant_open,     // missing, unreadable, not writable, or not a kind that keeps an edit
  cant_lock,     // the system refused the lock (a file system without locks is fine)
  cant_read,     // no 64 bytes at the offset
  checksum_nok,  // the block read fails its check words
  cant_write,    // no room, a write, the sync or the close failed: the edit may be lost
  changed,       // written, but the file was resized, or its path names another file now
  times_lost,    // written and synced, but the file's times could not be put back
};

struct block_edit {
  block_file file;
  const char* path = nullptr;
  std::uint32_t offset = 0;
  bool written = false;  // a write-back was made, so the end must sync
  // The end must sync even without a write: a block found as wanted may be
  // only in memory still (a run killed before its flush wrote it).
  bool sync_unwritten = false;
  bool keep_times = false;      // -p: the file's times are put back after a write
  bool times_put_back = false;  // keep_times done already, as times_kept says
  bool times_kept = true;
  // Set when the caller flushed the file's whole file system after the
  // write (file_systems_flush_at_once): end_edit then takes that flush's
  // outcome instead of syncing the file itself.
  bool flushed_elsewhere = false;
  bool flush_worked = false;
  // Closed before that flush (close_before_flush), and how the close went.
  bool closed_early = false;
  bool close_worked = false;
};

// Opens path for the edit (or, with file_access::look, read-only, to look
// at the block first); e.file.error says why not. A link in path is
// followed only with follow_links.
edit_failure begin_edit(const char* path, file_access access, bool follow_links, block_edit& e);

// Locks the 64 bytes at offset, waiting for other runs.
edit_failure lock_edit(block_edit& e, std::uint32_t offset);

// Turns a look whose block is locked into an edit of the same file: opened
// again for writing through its descriptor, never by name, and its lock
// made exclusive without ever being let go, so that nothing another run
// does can come between what was read and what is written. cant_open where
// the system cannot open a descriptor again (or refuses), cant_lock where
// the lock could not be made exclusive (two runs that both wait for it):
// the look is then as it was, and the caller starts the edit afresh.
edit_failure become_writable(block_edit& e);

// Locks the 64 bytes at offset if no other run holds them. True, with
// busy false, when the lock is held (or the file system has none); true
// with busy set when another run holds it; false when the system refused.
bool try_lock_edit(block_edit& e, std::uint32_t offset, bool& busy);

// Reads the 64 bytes at the locked offset into block and checks them.
// checksum_nok leaves the block read in block, so that a caller can still
// replace it whole.
edit_failure read_checked_block(block_edit& e, tag_block& block);

// lock_edit, then read_checked_block.
edit_failure read_locked_block(block_edit& e, std::uint32_t offset, tag_block& block);

// Writes block over old at the offset read, as it is (its check words must
// be right already), once the file system has room for it. A write that
// fails halfway puts old back, as far as the system lets it. Never called
// in a preview.
edit_failure write_back(block_edit& e, const tag_block& block, const tag_block& old);

// Puts the file's times back now if asked to (before a flush that is to
// carry them); end_edit does it otherwise.
void put_times_back(block_edit& e);

// Lets go of the block's lock once its edit is written: the sync needs none,
// and another run's edit of the block may go on meanwhile.
void release_lock(block_edit& e);

// Closes the file of an edit whose file system the caller flushes whole,
// once its block is written and its times put back: that flush needs no
// descriptor of it. end_edit then finishes the edit without one.
void close_before_flush(block_edit& e);

// Puts the file's times back if asked to, syncs what was written (or, with
// sync_unwritten, what the file holds), makes sure the path still names the
// file written at the size it had, then closes the file, which lets go of
// the lock. cant_write when a write was made and the sync or the close
// failed, or when a sync asked for failed; changed when the file is no
// longer the one opened; times_lost when the times could not be put back.
// After a failed sync the file's pages in memory are dropped: the next
// read asks the device.
edit_failure end_edit(block_edit& e);

// Sets the distortion parameters a, b and c (words 8, 4 and 11).
void set_distortion(tag_block& block, std::int16_t a, std::int16_t b, std::int16_t c) noexcept;

}  // namespace distag

#endif
