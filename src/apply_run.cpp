#include "apply_run.h"

#include <distag/tag_block.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "block_edit.h"
#include "failure.h"
#include "file_blocks.h"
#include "listing_file.h"
#include "listing_line.h"
#include "options.h"
#include "standard_streams.h"

namespace distag {
namespace {

constexpr const char* option_letters = "nf";

struct settings {
  bool preview = false;  // -n: write nothing, say what would be written
  bool force = false;    // -f: a block line replaces a block that fails its check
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
  cant_open,
  cant_read,
  cant_lock,
  cant_write,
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
    "can't open",
    "can't read",
    "can't lock",
    "can't write",
};
static_assert(sizeof result_text / sizeof result_text[0] ==
                  static_cast<std::size_t>(result::count_of_results),
              "a text for every result");

bool succeeded(result r) {
  return r == result::set || r == result::unchanged || r == result::repaired ||
         r == result::would_set || r == result::would_repair;
}

// An entry of the listing: a line's name, made a string in the listing's
// own memory, and what to do at its offset.
struct entry {
  const char* name;
  listing_entry line;
};

[[nodiscard]] int usage(const char* program) {
  return fail(stderr,
              "Usage : %s [-n] [-f] LISTING\n"
              "\t\t -n : writes nothing, and says what would be set\n"
              "\t\t -f : puts a saved block back even where the block fails its check\n"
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
    } else {
      s.force = true;
    }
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

// The entries of the listing, each line checked. Returns 0 with entries
// set (malloc'd; the caller frees it), or the status after a message for
// each bad line.
[[nodiscard]] int parse_listing(listing_text& text, const char* listing, entry*& entries,
                                std::size_t& count) {
  entries = nullptr;
  count = 0;
  std::size_t room = 0;
  std::size_t bad_lines = 0;
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size;) {
    char* line = text.bytes + at;
    const char* end = static_cast<const char*>(std::memchr(line, '\n', text.size - at));
    const std::size_t length =
        end != nullptr ? static_cast<std::size_t>(end - line) : text.size - at;
    at += length + 1;
    ++number;
    const listing_entry parsed = parse_listing_line(line, length);
    if (parsed.kind == listing_kind::skipped) {
      continue;
    }
    if (parsed.kind == listing_kind::bad) {
      (void)std::fprintf(stderr, "%s:%zu: %s\n", listing, number, parsed.reason);
      ++bad_lines;
      continue;
    }
    if (count == room) {
      // Doubling, short of where the size in bytes would wrap (a 32-bit
      // host with a listing of gigabytes).
      room = room == 0 ? 64 : room * 2;
      auto* grown = room <= SIZE_MAX / sizeof(entry)
                        ? static_cast<entry*>(std::realloc(entries, room * sizeof(entry)))
                        : nullptr;
      if (grown == nullptr) {
        std::free(entries);
        entries = nullptr;
        return fail(stderr, "Can't read %s\n", listing);
      }
      entries = grown;
    }
    line[parsed.name_length] = '\0';  // where ": " was
    entries[count++] = entry{line, parsed};
  }
  return bad_lines == 0 ? 0 : failure_status;
}

// The block an entry asks for, given the one in the file: a values line
// changes its four words and repairs the check words; a block line gives
// its own 64 bytes.
tag_block wanted_block(const listing_entry& line, const tag_block& old) {
  if (line.kind == listing_kind::block) {
    return line.block;
  }
  tag_block block = old;
  set_distortion(block, line.a_word, line.b_word, line.c_word);
  set_word(block, tag_flag_word, static_cast<std::uint16_t>(line.flag));
  fix_checksums(block);
  return block;
}

result finish(block_edit& e, result r) {
  const edit_failure ended = end_edit(e);
  return ended == edit_failure::none ? r : result::cant_write;
}

// Does what one entry asks, through the same steps as distag's edit.
result apply_entry(const entry& en, const settings& s) {
  block_edit e;
  if (begin_edit(en.name, s.preview ? file_access::preview : file_access::edit, e) !=
      edit_failure::none) {
    return result::cant_open;
  }
  // Only where the file's own directories put a block: a stale or
  // hand-made listing must never write elsewhere.
  if (!e.file.regular) {
    return finish(e, result::cant_open);
  }
  if (!is_block_of(e.file, en.line.offset)) {
    return finish(e, result::not_a_block);
  }
  tag_block old{};
  bool repair = false;
  switch (read_locked_block(e, en.line.offset, old)) {
    case edit_failure::none:
      break;
    case edit_failure::checksum_nok:
      // Only a saved copy of the whole block can put a damaged one back.
      if (!(s.force && en.line.kind == listing_kind::block)) {
        return finish(e, result::checksum_nok);
      }
      repair = true;
      break;
    case edit_failure::cant_lock:
      return finish(e, result::cant_lock);
    default:
      return finish(e, result::cant_read);
  }
  const tag_block block = wanted_block(en.line, old);
  if (block.bytes == old.bytes) {
    return finish(e, result::unchanged);
  }
  if (s.preview) {
    return finish(e, repair ? result::would_repair : result::would_set);
  }
  if (write_back(e, block) != edit_failure::none) {
    (void)end_edit(e);
    return result::cant_write;
  }
  return finish(e, repair ? result::repaired : result::set);
}

void print_result(const entry& en, result r) {
  // ": 0x", 8 digits, a space, the longest result and "\n". Built
  // by hand: over thousands of entries, printf's parsing of the format
  // would cost more than the line.
  char line[4 + 8 + 1 + 32 + 2];
  char* end = line;
  for (const char c : {':', ' ', '0', 'x'}) {
    *end++ = c;
  }
  int shift = 28;
  while (shift > 0 && (en.line.offset >> shift) == 0) {
    shift -= 4;
  }
  for (; shift >= 0; shift -= 4) {
    *end++ = "0123456789abcdef"[(en.line.offset >> shift) & 0xfU];
  }
  *end++ = ' ';
  for (const char* text = result_text[static_cast<std::size_t>(r)]; *text != '\0'; ++text) {
    *end++ = *text;
  }
  *end++ = '\n';
  (void)std::fwrite(en.name, 1, en.line.name_length, stdout);
  (void)std::fwrite(line, 1, static_cast<std::size_t>(end - line), stdout);
  // Each line is handed over at once: a "set" line is a promise already
  // kept, and a run stopped later keeps it.
  (void)std::fflush(stdout);
}

void print_summary(const std::size_t* counts, std::size_t entries) {
  (void)std::fprintf(stderr, "%zu %s", entries, entries == 1 ? "entry" : "entries");
  const char* separator = ": ";
  for (std::size_t r = 0; r < static_cast<std::size_t>(result::count_of_results); ++r) {
    if (counts[r] != 0) {
      (void)std::fprintf(stderr, "%s%zu %s", separator, counts[r], result_text[r]);
      separator = ", ";
    }
  }
  (void)std::fputc('\n', stderr);
}

}  // namespace

int apply_run(int argc, char* argv[]) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "distag-apply";
  if (!keep_standard_descriptors()) {
    return fail(stderr, "Can't write standard output\n");
  }
  settings s;
  if (const int status = parse_command_line(argc, argv, program, s); status != 0) {
    return status;
  }

  // The whole listing is read and checked before any file is opened.
  listing_text text;
  switch (read_listing(s.listing, text)) {
    case listing_read::ok:
      break;
    case listing_read::cant_open:
      return fail(stderr, "Can't open %s\n", s.listing);
    case listing_read::cant_read:
      return fail(stderr, "Can't read %s\n", s.listing);
  }
  entry* entries = nullptr;
  std::size_t count = 0;
  if (const int status = parse_listing(text, s.listing, entries, count); status != 0) {
    std::free(entries);
    free_listing(text);
    return status;
  }

  std::size_t counts[static_cast<std::size_t>(result::count_of_results)] = {};
  bool every_entry_done = true;
  for (std::size_t i = 0; i < count; ++i) {
    const result r = apply_entry(entries[i], s);
    print_result(entries[i], r);
    ++counts[static_cast<std::size_t>(r)];
    every_entry_done = succeeded(r) && every_entry_done;
  }
  print_summary(counts, count);
  std::free(entries);
  free_listing(text);
  if (!standard_output_written()) {
    return fail(stderr, "Can't write standard output\n");
  }
  return every_entry_done ? 0 : failure_status;
}

}  // namespace distag
