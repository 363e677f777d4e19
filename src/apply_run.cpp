#include "apply_run.h"

#include <distag/directory_walk.h>
#include <distag/tag_block.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "block_change.h"
#include "block_edit.h"
#include "failure.h"
#include "file_blocks.h"
#include "listing_file.h"
#include "listing_line.h"
#include "monotonic_clock.h"
#include "open_failure.h"
#include "options.h"
#include "progress_line.h"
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

// What became of one entry, in the order the summary counts them.
enum class result {
  set,
  unchanged,
  repaired,
  would_set,
  would_repair,
  checksum_nok,
  not_a_block,
  other_file,
  cant_open,
  cant_read,
  cant_lock,
  cant_write,
  changed,
  times_lost,
  count_of_results,
};

constexpr const char* result_text[] = {
    "set",
    "unchanged",
    "repaired",
    "would set",
    "would repair",
    "checksum NOK",
    "not a block of this file",
    "not the file it was made from",
    "can't open",
    "can't read",
    "can't lock",
    "can't write",
    "changed during the edit",
    "set, its times not kept",
};
static_assert(sizeof result_text / sizeof result_text[0] ==
                  static_cast<std::size_t>(result::count_of_results),
              "a text for every result");

bool succeeded(result r) {
  return r == result::set || r == result::unchanged || r == result::repaired ||
         r == result::would_set || r == result::would_repair;
}

// A result, and for can't open the reason.
struct outcome {
  result r;
  const char* reason = nullptr;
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

// The listing, checked: where each entry's line starts in its text, in
// the listing's order. A line is parsed again when its entry is applied,
// so an entry costs one number, not a copy of its line.
struct checked_listing {
  listing_text text;
  std::size_t* starts = nullptr;  // malloc'd
  std::size_t count = 0;
  std::size_t skipped = 0;  // lines that are no entry: other lines, repeated entries
};

void free_checked(checked_listing& l) {
  std::free(l.starts);
  l.starts = nullptr;
  free_listing(l.text);
}

std::size_t line_length(const listing_text& text, std::size_t start) {
  const void* end = std::memchr(text.bytes + start, '\n', text.size - start);
  return end != nullptr
             ? static_cast<std::size_t>(static_cast<const char*>(end) - text.bytes) - start
             : text.size - start;
}

listing_entry parse_at(const listing_text& text, std::size_t start) {
  return parse_listing_line(text.bytes + start, line_length(text, start));
}

// Adds start to the entries. False when memory ran out.
bool add_entry(checked_listing& l, std::size_t& room, std::size_t start) {
  if (l.count == room) {
    // Doubling, short of where the size in bytes would wrap (a 32-bit
    // host with a listing of gigabytes).
    room = room == 0 ? 64 : room * 2;
    auto* grown =
        room <= SIZE_MAX / sizeof(std::size_t)
            ? static_cast<std::size_t*>(std::realloc(l.starts, room * sizeof(std::size_t)))
            : nullptr;
    if (grown == nullptr) {
      return false;
    }
    l.starts = grown;
  }
  l.starts[l.count++] = start;
  return true;
}

// The first pass: every line parsed, each bad one reported. Returns 0, or
// the status after the messages.
[[nodiscard]] int check_lines(checked_listing& l, const char* listing) {
  std::size_t room = 0;
  std::size_t bad_lines = 0;
  std::size_t number = 0;
  for (std::size_t at = 0; at < l.text.size;) {
    const std::size_t length = line_length(l.text, at);
    const std::size_t start = at;
    at += length + 1;
    ++number;
    const listing_entry parsed = parse_listing_line(l.text.bytes + start, length);
    if (parsed.kind == listing_kind::skipped) {
      const bool empty = length == 0 || (length == 1 && l.text.bytes[start] == '\r');
      l.skipped += empty ? 0 : 1;
      continue;
    }
    if (parsed.kind == listing_kind::bad) {
      (void)std::fprintf(stderr, "%s:%zu: %s\n", listing, number, parsed.reason);
      ++bad_lines;
      continue;
    }
    if (!add_entry(l, room, start)) {
      return fail(stderr, "Can't read %s: out of memory\n", listing);
    }
    // The name a string where its ": " was, for the next pass to sort by;
    // that pass puts the ':' back.
    l.text.bytes[start + parsed.name_length] = '\0';
  }
  return bad_lines == 0 ? 0 : failure_status;
}

// Whether two entries ask for the same thing of their block.
bool same_request(const listing_entry& a, const listing_entry& b) {
  if (a.kind != b.kind || a.has_identity != b.has_identity ||
      (a.has_identity && a.identity != b.identity)) {
    return false;
  }
  if (a.kind == listing_kind::block) {
    return a.block.bytes == b.block.bytes;
  }
  return a.a_word == b.a_word && a.b_word == b.b_word && a.c_word == b.c_word && a.flag == b.flag;
}

// Entries ordered by file and offset, while each name ends in a NUL where
// its ": " was (check_lines put it there); the first in the listing first
// among equals.
struct by_block {
  const char* bytes;

  // The offset after a name: the NUL, then " 0x" and hexadecimal digits,
  // which the first pass checked.
  std::uint32_t offset_after(const char* name, std::size_t name_length) const {
    std::uint32_t offset = 0;
    for (const char* p = name + name_length + 4;
         *p != ' ' && *p != '\n' && *p != '\r' && *p != '\0'; ++p) {
      const char c = *p;
      const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      offset = offset * 16 + static_cast<std::uint32_t>(digit);
    }
    return offset;
  }

  // Negative, zero or positive as the block of entry a comes before, is,
  // or comes after that of entry b.
  int compare(std::size_t a, std::size_t b) const {
    const int names = std::strcmp(bytes + a, bytes + b);
    if (names != 0) {
      return names;
    }
    const std::size_t n = std::strlen(bytes + a);
    const std::uint32_t oa = offset_after(bytes + a, n);
    const std::uint32_t ob = offset_after(bytes + b, n);
    return oa < ob ? -1 : oa > ob ? 1 : 0;
  }

  bool operator()(std::size_t a, std::size_t b) const {
    const int order = compare(a, b);
    return order != 0 ? order < 0 : a < b;
  }
};

// The second pass: two lines for one block must ask for the same thing,
// and then they are one entry. Returns 0, or the status after a message
// for each block asked two things of.
[[nodiscard]] int merge_repeated_entries(checked_listing& l, const char* listing) {
  char* const bytes = l.text.bytes;
  std::size_t* const starts = l.starts;
  std::sort(starts, starts + l.count, by_block{bytes});
  constexpr std::size_t repeated = SIZE_MAX;  // sorts last
  std::size_t conflicts = 0;
  for (std::size_t i = 0; i < l.count;) {
    std::size_t j = i + 1;
    while (j < l.count && by_block{bytes}.compare(starts[i], starts[j]) == 0) {
      ++j;  // the same file and offset as entry i
    }
    if (j > i + 1) {
      const std::size_t n = std::strlen(bytes + starts[i]);
      bytes[starts[i] + n] = ':';
      const listing_entry first = parse_at(l.text, starts[i]);
      bool differ = false;
      for (std::size_t k = i + 1; k < j; ++k) {
        bytes[starts[k] + n] = ':';
        differ = differ || !same_request(first, parse_at(l.text, starts[k]));
        starts[k] = repeated;
      }
      if (differ) {
        (void)std::fprintf(stderr, "%s: lines that differ for %.*s: 0x%x\n", listing,
                           static_cast<int>(n), bytes + starts[i],
                           static_cast<unsigned>(first.offset));
        ++conflicts;
      }
    } else {
      bytes[starts[i] + std::strlen(bytes + starts[i])] = ':';
    }
    i = j;
  }
  std::sort(starts, starts + l.count);
  while (l.count > 0 && starts[l.count - 1] == repeated) {
    --l.count;
    ++l.skipped;
  }
  return conflicts == 0 ? 0 : failure_status;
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

outcome finish(block_edit& e, result r) {
  switch (end_edit(e)) {
    case edit_failure::none:
      return {r};
    case edit_failure::changed:
      return {result::changed};
    case edit_failure::times_lost:
      return {result::times_lost};
    default:
      return {result::cant_write};
  }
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
    o = finish(e, result::not_a_block);
    return true;
  }
  return false;
}

// The edits of a batch, written and not yet flushed, and the lines of its
// entries, printed once the flush has said how the edits ended.
constexpr std::size_t batch_files = 256;
constexpr std::size_t batch_entries = 4096;
constexpr std::uint64_t batch_milliseconds = 1000;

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

void print_result(const char* name, std::size_t name_length, std::uint32_t offset,
                  const outcome& o) {
  // ": 0x", 8 digits, a space, the longest result and "\n". Built
  // by hand: over thousands of entries, printf's parsing of the format
  // would cost more than the line.
  char line[4 + 8 + 1 + 32 + 2];
  char* end = line;
  for (const char c : {':', ' ', '0', 'x'}) {
    *end++ = c;
  }
  int shift = 28;
  while (shift > 0 && (offset >> shift) == 0) {
    shift -= 4;
  }
  for (; shift >= 0; shift -= 4) {
    *end++ = "0123456789abcdef"[(offset >> shift) & 0xfU];
  }
  *end++ = ' ';
  for (const char* text = result_text[static_cast<std::size_t>(o.r)]; *text != '\0'; ++text) {
    *end++ = *text;
  }
  (void)std::fwrite(name, 1, name_length, stdout);
  (void)std::fwrite(line, 1, static_cast<std::size_t>(end - line), stdout);
  if (o.reason != nullptr) {
    (void)std::fputs(": ", stdout);
    (void)std::fputs(o.reason, stdout);
  }
  (void)std::fputc('\n', stdout);
  // Each line is handed over at once: a "set" line is a promise already
  // kept, and a run stopped later keeps it.
  (void)std::fflush(stdout);
}

void print_summary(const std::size_t* counts, std::size_t entries, std::size_t skipped) {
  (void)std::fprintf(stderr, "%zu %s", entries, entries == 1 ? "entry" : "entries");
  const char* separator = ": ";
  for (std::size_t r = 0; r < static_cast<std::size_t>(result::count_of_results); ++r) {
    if (counts[r] != 0) {
      (void)std::fprintf(stderr, "%s%zu %s", separator, counts[r], result_text[r]);
      separator = ", ";
    }
  }
  if (skipped != 0) {
    (void)std::fprintf(stderr, "; %zu %s skipped", skipped, skipped == 1 ? "line" : "lines");
  }
  (void)std::fputc('\n', stderr);
}

// Reads and checks the whole listing. Returns 0, or the status after the
// messages.
[[nodiscard]] int take_listing(const settings& s, checked_listing& l) {
  switch (read_listing(s.listing, l.text)) {
    case listing_read::ok:
      break;
    case listing_read::cant_open:
      return fail(stderr, "Can't open %s\n", s.listing);
    case listing_read::cant_read:
      return fail(stderr, "Can't read %s\n", s.listing);
    case listing_read::line_too_long:
      return fail(stderr, "%s:%zu: longer than any line distag-find writes\n", s.listing,
                  l.text.long_line);
  }
  if (const int status = check_lines(l, s.listing); status != 0) {
    return status;
  }
  return merge_repeated_entries(l, s.listing);
}

// One run's way through its entries, a batch at a time.
class applier {
 public:
  applier(const checked_listing& l, const settings& s) : l_(l), s_(s) {}

  void run() {
    static char name[max_listing_line + 1];
    for (std::size_t i = 0; i < l_.count; ++i) {
      const listing_entry line = parse_at(l_.text, l_.starts[i]);
      std::memcpy(name, l_.text.bytes + l_.starts[i], line.name_length);
      name[line.name_length] = '\0';
      if (lines_ == 0) {
        started_ = monotonic_milliseconds();
      }
      bool pending = false;
      block_edit e;
      outcome o{result::set};
      if (open_and_lock(name, line, e, o)) {
        o = apply_locked_entry(line, s_, e, pending);
      }
      waiting_lines[lines_++] =
          waiting_line{i, line.name_length, line.offset, o, pending ? edits_count_ : no_edit};
      if (pending) {
        pending_edits[edits_count_++] = e;
      }
      if (edits_count_ == batch_files || lines_ == batch_entries ||
          monotonic_milliseconds() - started_ >= batch_milliseconds) {
        flush();
      }
    }
    flush();
  }

  const std::size_t* counts() const { return counts_; }
  bool every_entry_done() const { return every_entry_done_; }

 private:
  static constexpr std::size_t no_edit = SIZE_MAX;

  struct waiting_line {
    std::size_t entry;
    std::size_t name_length;
    std::uint32_t offset;
    outcome o;
    std::size_t edit;  // its place in pending_edits, or no_edit
  };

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
    if (edits_count_ > 0 && !try_lock_edit(e, line.offset, busy)) {
      o = finish(e, result::cant_lock);
      return false;
    }
    if (busy) {
      flush();
      if (lock_edit(e, line.offset) != edit_failure::none) {
        o = finish(e, result::cant_lock);
        return false;
      }
    }
    return true;
  }

  // Flushes each file system the batch wrote to once, finishes each edit
  // by what its flush said, then prints every line of the batch in order.
  void flush() {
    for (std::size_t k = 0; k < edits_count_; ++k) {
      block_edit& e = pending_edits[k];
      bool flushed = false;
      for (std::size_t j = 0; j < k; ++j) {
        if (pending_edits[j].file.place.volume == e.file.place.volume) {
          e.flush_worked = pending_edits[j].flush_worked;  // flushed with it
          flushed = true;
          break;
        }
      }
      if (!flushed) {
        int error = 0;
        e.flush_worked = flush_file_system(e.file, error);
      }
      e.flushed_elsewhere = true;
    }
    for (std::size_t n = 0; n < lines_; ++n) {
      waiting_line& w = waiting_lines[n];
      if (w.edit != no_edit) {
        block_edit& e = pending_edits[w.edit];
        const bool flush_worked = e.flush_worked;
        // The name, for the check that it still leads to the file written:
        // a string in the listing's own text while the check runs.
        char* name = l_.text.bytes + l_.starts[w.entry];
        const char separator = name[w.name_length];
        name[w.name_length] = '\0';
        e.path = name;
        w.o = finish(e, w.o.r);
        name[w.name_length] = separator;
        if (!flush_worked) {
          // A failed flush cannot be tried again into success: every edit
          // it carried may be lost.
          w.o = outcome{result::cant_write, "its batch's flush failed"};
        }
      }
      report(w);
    }
    lines_ = 0;
    edits_count_ = 0;
  }

  void report(const waiting_line& w) {
    print_result(l_.text.bytes + l_.starts[w.entry], w.name_length, w.offset, w.o);
    ++counts_[static_cast<std::size_t>(w.o.r)];
    every_entry_done_ = succeeded(w.o.r) && every_entry_done_;
    progress_.update(++reported_, l_.count);
  }

  static block_edit pending_edits[batch_files];
  static waiting_line waiting_lines[batch_entries];

  const checked_listing& l_;
  const settings& s_;
  std::size_t edits_count_ = 0;
  std::size_t lines_ = 0;
  std::uint64_t started_ = 0;
  std::size_t counts_[static_cast<std::size_t>(result::count_of_results)] = {};
  bool every_entry_done_ = true;
  progress_line progress_{"entries"};
  std::size_t reported_ = 0;
};

block_edit applier::pending_edits[batch_files];
applier::waiting_line applier::waiting_lines[batch_entries];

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
  if (const int status = take_listing(s, l); status != 0) {
    free_checked(l);
    return status;
  }

  applier a(l, s);
  a.run();
  clear_progress_line();
  print_summary(a.counts(), l.count, l.skipped);
  free_checked(l);
  if (!standard_output_written()) {
    return fail(stderr, "Can't write standard output\n");
  }
  return a.every_entry_done() ? 0 : failure_status;
}

}  // namespace distag
