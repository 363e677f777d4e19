#include "block_edit.h"

namespace distag {

edit_failure begin_edit(const char* path, file_access access, bool follow_links, block_edit& e) {
  e = block_edit{};
  e.path = path;
  return open_block_file(path, e.file, access, follow_links) ? edit_failure::none
                                                             : edit_failure::cant_open;
}

edit_failure lock_edit(block_edit& e, std::uint32_t offset) {
  e.offset = offset;
  // One run at a time edits the block: without the lock, two runs that
  // read the same block would each write back their own copy, and one edit
  // would be lost. A file system without locks is used unlocked.
  return lock_block(e.file, offset, e.path) == lock_status::failed ? edit_failure::cant_lock
                                                                   : edit_failure::none;
}

edit_failure become_writable(block_edit& e) {
  if (!reopen_for_writing(e.file)) {
    return edit_failure::cant_open;
  }
  if (lock_block(e.file, e.offset, e.path) != lock_status::locked) {
    return edit_failure::cant_lock;
  }
  return edit_failure::none;
}

bool try_lock_edit(block_edit& e, std::uint32_t offset, bool& busy) {
  e.offset = offset;
  const lock_status status = try_lock_block(e.file, offset);
  busy = status == lock_status::busy;
  return status != lock_status::failed;
}

edit_failure read_checked_block(block_edit& e, tag_block& block) {
  if (!read_block(e.file, e.offset, block)) {
    return edit_failure::cant_read;
  }
  return verify_checksums(block) == 0 ? edit_failure::none : edit_failure::checksum_nok;
}

edit_failure read_locked_block(block_edit& e, std::uint32_t offset, tag_block& block) {
  const edit_failure locked = lock_edit(e, offset);
  return locked != edit_failure::none ? locked : read_checked_block(e, block);
}

edit_failure write_back(block_edit& e, const tag_block& block, const tag_block& old) {
  // A block in a hole of a sparse file needs new space; where there is
  // none, nothing is written.
  if (!reserve_block_space(e.file, e.offset)) {
    return edit_failure::cant_write;
  }
  // Counted before the write: a write that fails halfway must still be
  // reported as a failed edit.
  e.written = true;
  if (write_block(e.file, e.offset, block)) {
    return edit_failure::none;
  }
  // Half a block fails its check words and is lost to every tool; the old
  // one, put back, passes. Bytes that the failed write never reached hold
  // their old values already.
  (void)write_block(e.file, e.offset, old);
  return edit_failure::cant_write;
}

void put_times_back(block_edit& e) {
  if (e.written && e.keep_times && !e.times_put_back) {
    e.times_kept = restore_file_times(e.file);
    e.times_put_back = true;
  }
}

void release_lock(block_edit& e) {
  unlock_block(e.file);
}

void close_before_flush(block_edit& e) {
  put_times_back(e);
  e.close_worked = close_block_file(e.file);
  e.closed_early = true;
}

edit_failure end_edit(block_edit& e) {
  // The times go back after the last write, and are synced with it.
  put_times_back(e);
  const bool timed = e.times_kept;
  // Status 0 promises that the edit is on the device, not only handed to
  // the system, and in the file the path names.
  const bool must_sync = e.written || e.sync_unwritten;
  bool synced = true;
  if (must_sync && e.flushed_elsewhere) {
    synced = e.flush_worked;
    if (!synced) {
      drop_cached_pages(e.file, e.path);
    }
  } else if (must_sync) {
    synced = sync_block_file(e.file);
    e.flush_worked = synced;
  }
  const bool same = !e.written || !synced || still_the_file_opened(e.file, e.path);
  const bool closed = e.closed_early ? e.close_worked : close_block_file(e.file);
  if (!synced || (e.written && !closed)) {
    return edit_failure::cant_write;
  }
  if (!same) {
    return edit_failure::changed;
  }
  return timed ? edit_failure::none : edit_failure::times_lost;
}

void set_distortion(tag_block& block, std::int16_t a, std::int16_t b, std::int16_t c) noexcept {
  set_word(block, param_a_word, static_cast<std::uint16_t>(a));
  set_word(block, param_b_word, static_cast<std::uint16_t>(b));
  set_word(block, param_c_word, static_cast<std::uint16_t>(c));
}

}  // namespace distag
