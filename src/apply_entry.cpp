#include "apply_entry.h"

#include <distag/directory_walk.h>
#include <distag/tag_block.h>

#include <cstdint>

#include "background_flush.h"
#include "file_blocks.h"
#include "file_flush.h"
#include "listed_name.h"
#include "open_failure.h"
#include "read_ahead.h"

namespace distag {
namespace {

// The block an entry asks for, given the one in the file: with -m or -r,
// that edit as distag makes it; else a values line changes its four words
// and repairs the check words, and a block line gives its own 64 bytes.
tag_block wanted_block(const listing_entry& line, const apply_settings& s, const tag_block& old) {
  if (s.change.any()) {
    tag_block block = old;
    if (s.change.replace_word) {
      change_word(s.change, block);
    }
    if (s.change.replace_distortion) {
      change_distortion(s.change, block);
    }
    return block;
  }
  if (line.kind == listing_kind::block) {
    return line.block;
  }
  tag_block block = old;
  set_distortion(block, line.a_word, line.b_word, line.c_word);
  set_word(block, tag_flag_word, static_cast<std::uint16_t>(line.flag));
  fix_checksums(block);
  return block;
}

// What the walk of the file, made under the block's lock, says of the
// entry: nothing (go on), or why the entry must not be applied.
bool refuse_by_walk(block_edit& e, const listing_entry& line, const apply_settings& s, outcome& o) {
  static walk_result walked;
  // A head the cache lacks starts the reads ahead of the entries to come.
  if (!walk_block_file(e.file, walked, read_head_noting_cache)) {
    o = finish(e, result::cant_read);
    return true;
  }
  // Another file of the same name (another folder, another photo) would
  // take this file's values: never without -a.
  if (line.has_identity && line.identity != walked.identity && !s.any_file) {
    o = finish(e, result::other_file);
    return true;
  }
  // Only where the file's own directories put a block: a stale or
  // hand-made listing must never write elsewhere.
  if (!has_block_at(walked, line.offset)) {
    if (walked.status == walk_status::cut_off) {
      // Its block may lie in what is missing: the file is damaged, not
      // another one.
      o = finish(e, result::cant_read);
      o.reason = o.r == result::cant_read ? "the file ends inside its structure" : nullptr;
      return true;
    }
    o = finish(e, result::not_a_block);
    return true;
  }
  return false;
}

// o, with the reason when the file's own flush failed.
outcome with_flush_reason(const outcome& o, const block_edit& e) {
  return o.r == result::cant_write && !e.flush_worked
             ? outcome{result::cant_write, "its flush failed"}
             : o;
}

// Opens the file for a look or an edit, and locks its block. False, with o
// set, when either failed.
bool open_and_lock(const char* name, const listing_entry& line, const apply_settings& s,
                   file_access access, block_edit& e, outcome& o) {
  if (begin_edit(name, access, s.follow_links, e) != edit_failure::none) {
    o = {result::cant_open, s.follow_links ? open_failure_text(e.file.error, name)
                                           : open_failure_text_without_links(e.file.error, name)};
    return false;
  }
  e.keep_times = s.keep_times;
  // No worker reading ahead closes the file, which would let go of the
  // lock, until the entry is done (no_lock_held).
  lock_coming(e.file.place.volume, e.file.place.index);
  // The lock first: the walk, the check and the write then all see the
  // file as no other run that honours the lock can change it meanwhile.
  if (lock_edit(e, line.offset) != edit_failure::none) {
    o = finish(e, result::cant_lock);
    return false;
  }
  return true;
}

// True when the batch flushes the entry's file: with its file system, or
// alone beside the writes of the entries after it.
bool flushed_by_batch(const block_edit& e) {
  return flushes_whole_file_system(e.file.descriptor, e.file.place.volume) ||
         background_flush::runs_beside();
}

// A block found as the entry wants it. A run killed before its flush may
// have left it only in memory: it goes to the device as an edit would.
// Not on Windows, whose flush needs a handle that may write: there it is
// left as it is found.
outcome unchanged(block_edit& e, const apply_settings& s, bool& pending) {
  if (s.preview || !flushes_files_opened_to_read()) {
    return finish(e, result::unchanged);
  }
  e.sync_unwritten = true;
  if (flushed_by_batch(e)) {
    pending = true;
    return {result::unchanged};
  }
  return with_flush_reason(finish(e, result::unchanged), e);
}

}  // namespace

outcome apply_entry(const char* name, const listing_entry& line, const apply_settings& s,
                    block_edit& e, bool& pending) {
  pending = false;
  outcome o{result::set};
  file_times first_seen;
  for (const file_access access : {file_access::look, file_access::edit}) {
    if (!open_and_lock(name, line, s, access, e, o)) {
      return o;
    }
    // -p keeps the times the file had before this run looked at it.
    if (access == file_access::look) {
      first_seen = e.file.times;
    } else {
      e.file.times = first_seen;
    }
    if (refuse_by_walk(e, line, s, o)) {
      return o;
    }
    tag_block old{};
    bool repair = false;
    switch (read_checked_block(e, old)) {
      case edit_failure::none:
        break;
      case edit_failure::checksum_nok:
        // Only a saved copy of the whole block can put a damaged one back.
        if (!(s.force && line.kind == listing_kind::block && !s.change.any())) {
          return finish(e, result::checksum_nok);
        }
        repair = true;
        break;
      default:
        return finish(e, result::cant_read);
    }
    const tag_block block = wanted_block(line, s, old);
    if (block.bytes == old.bytes) {
      return unchanged(e, s, pending);
    }
    if (s.preview) {
      // Said where the edit would fail: a read-only file system, a file
      // without write permission.
      if (const int refused = write_refusal(e.file.descriptor, name); refused != 0) {
        (void)end_edit(e);
        return {result::cant_open, open_failure_text(refused, name)};
      }
      return finish(e, repair ? result::would_repair : result::would_set);
    }
    // Opened again for writing. Through its own descriptor, the lock held
    // all along and then made exclusive, the file looked at is the one
    // written; where that cannot be done, by its name, and looked at again
    // under the exclusive lock: what is checked is what is written.
    if (access == file_access::look && become_writable(e) != edit_failure::none) {
      (void)end_edit(e);
      continue;
    }
    if (write_back(e, block, old) != edit_failure::none) {
      (void)end_edit(e);
      return {result::cant_write};
    }
    const result done = repair ? result::repaired : result::set;
    if (flushed_by_batch(e)) {
      put_times_back(e);  // before the flush, which then carries them too
      pending = true;
      return {done};
    }
    return with_flush_reason(finish(e, done), e);
  }
  return o;
}

}  // namespace distag
