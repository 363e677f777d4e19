#include "apply_run.h"

#include <distag/directory_walk.h>
#include <distag/tag_block.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apply_batch.h"
#include "apply_listing.h"
#include "apply_result.h"
#include "block_change.h"
#include "block_edit.h"
#include "failure.h"
#include "file_blocks.h"
#include "listing_line.h"
#include "open_failure.h"
#include "options.h"
#include "standard_streams.h"

namespace distag {
namespace {

constexpr const char* option_letters = "nfam:i:r:p";

struct settings {
  bool preview = false;     // -n: write nothing, say what would be written
  bool force = false;       // -f: a block line replaces a block that fails its check
  bool any_file = false;    // -a: a line applies to a file other than its own
  block_change change;      // -m, -i, -r: one edit for every block, not the lines' own
  bool keep_times = false;  // -p: each file's times put back after its edit
  const char* listing = nullptr;
};

[[nodiscard]] int usage(const char* program) {
  return fail(stderr,
              "Usage : %s [-n] [-f] [-a] [-p] [-m VAL -i INDEX] [-r \"a b c\"] LISTING\n"
              "\t\t -n : writes nothing, and says what would be set\n"
              "\t\t -f : puts a saved block back even where the block fails its check\n"
              "\t\t -a : applies lines to files other than the ones they were made from\n"
              "\t\t -p : keeps each file's access and modification times\n"
              "\t\t -m VAL -i INDEX : replaces word at INDEX with VAL in every block listed\n"
              "\t\t -r \"a b c\" : replaces distortion info with a b c in every block listed\n"
              "\t\t LISTING : lines of distag-find, from a file or - for standard input\n",
              program);
}

// Reads the command line into s. Returns 0, or the status of the first
// failure after its message.
[[nodiscard]] int parse_command_line(int argc, char* argv[], const char* program, settings& s) {
  option_scanner scanner(argc, argv, option_letters);
  for (option_event e = scanner.next(); e.kind != option_kind::end; e = scanner.next()) {
    if (e.kind != option_kind::option) {
      report_option_error(e, program);
      return usage(program);
    }
    if (e.letter == 'n') {
      s.preview = true;
    } else if (e.letter == 'f') {
      s.force = true;
    } else if (e.letter == 'a') {
      s.any_file = true;
    } else if (e.letter == 'p') {
      s.keep_times = true;
    } else if (const int status = take_change_option(e.letter, e.arg, s.change); status != 0) {
      return status;
    }
  }
  if (const int status = check_word_index(s.change); status != 0) {
    return status;
  }
  const int first = scanner.operand_index();
  if (first >= argc) {
    return usage(program);
  }
  if (first + 1 < argc) {
    (void)std::fprintf(stderr, "Extra argument %s after the listing\n", argv[first + 1]);
    return usage(program);
  }
  s.listing = argv[first];
  return 0;
}

// The block an entry asks for, given the one in the file: with -m or -r,
// that edit as distag makes it; else a values line changes its four words
// and repairs the check words, and a block line gives its own 64 bytes.
tag_block wanted_block(const listing_entry& line, const settings& s, const tag_block& old) {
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
bool refuse_by_walk(block_edit& e, const listing_entry& line, const settings& s, outcome& o) {
  static walk_result walked;
  if (!walk_block_file(e.file, walked)) {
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

// Does what one entry asks of a file opened for it and whose block is
// locked, through the same steps as distag's edit. An edit written where
// file systems flush at once is left open, its lock held, for the batch to
// flush and finish: its outcome is then the one it will have if the flush
// works, and pending is set.
outcome apply_locked_entry(const listing_entry& line, const settings& s, block_edit& e,
                           bool& pending) {
  pending = false;
  if (outcome o{result::set}; refuse_by_walk(e, line, s, o)) {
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
    return finish(e, result::unchanged);
  }
  if (s.preview) {
    return finish(e, repair ? result::would_repair : result::would_set);
  }
  if (write_back(e, block, old) != edit_failure::none) {
    (void)end_edit(e);
    return {result::cant_write};
  }
  const result done = repair ? result::repaired : result::set;
  if (file_systems_flush_at_once()) {
    put_times_back(e);  // before the flush, which then carries them too
    pending = true;
    return {done};
  }
  return finish(e, done);
}

// One run's way through its entries, a batch at a time.
class applier {
 public:
  applier(checked_listing& l, const settings& s, result_lines& lines)
      : l_(l), s_(s), batch_(l.text.bytes, lines) {}

  void run() {
    static char name[max_listing_line + 1];
    for (std::size_t i = 0; i < l_.count; ++i) {
      const std::size_t start = l_.starts[i];
      const listing_entry line = parse_at(l_.text, start);
      std::memcpy(name, l_.text.bytes + start, line.name_length);
      name[line.name_length] = '\0';
      bool pending = false;
      block_edit e;
      outcome o{result::set};
      if (open_and_lock(name, line, e, o)) {
        o = apply_locked_entry(line, s_, e, pending);
      }
      batch_.add(start, line.name_length, line.offset, o, pending ? &e : nullptr);
      if (batch_.full()) {
        batch_.flush();
      }
    }
    batch_.flush();
  }

 private:
  // Opens the entry's file and locks its block. False, with o set, when
  // either failed.
  bool open_and_lock(const char* name, const listing_entry& line, block_edit& e, outcome& o) {
    // A preview opens the file for writing too, so that it fails wherever
    // the edit would (a read-only file system, a file without permission).
    if (begin_edit(name, s_.preview ? file_access::preview : file_access::edit, e) !=
        edit_failure::none) {
      o = {result::cant_open, open_failure_text(e.file.error, name)};
      return false;
    }
    e.keep_times = s_.keep_times;
    // The lock first: the walk, the check and the write then all see the
    // file as no other run that honours the lock can change it meanwhile.
    // A batch whose locks are held is flushed before any wait, so that two
    // runs never wait on each other's batches.
    bool busy = true;
    if (batch_.holds_edits() && !try_lock_edit(e, line.offset, busy)) {
      o = finish(e, result::cant_lock);
      return false;
    }
    if (busy) {
      batch_.flush();
      if (lock_edit(e, line.offset) != edit_failure::none) {
        o = finish(e, result::cant_lock);
        return false;
      }
    }
    return true;
  }

  checked_listing& l_;
  const settings& s_;
  edit_batch batch_;
};

}  // namespace

int apply_run(int argc, char* argv[]) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "distag-apply";
  if (!keep_standard_descriptors()) {
    return fail(stderr, "Can't write standard output\n");
  }
  // Every entry is applied even when nobody reads the result lines.
  survive_closed_output();
  settings s;
  if (const int status = parse_command_line(argc, argv, program, s); status != 0) {
    return status;
  }

  // The whole listing is read and checked before any file is opened.
  checked_listing l;
  if (const int status = take_listing(s.listing, l); status != 0) {
    free_checked(l);
    return status;
  }

  result_lines lines(l.count);
  applier a(l, s, lines);
  a.run();
  lines.print_summary(l.skipped);
  free_checked(l);
  if (!standard_output_written()) {
    return fail(stderr, "Can't write standard output\n");
  }
  return lines.every_entry_done() ? 0 : failure_status;
}

}  // namespace distag
