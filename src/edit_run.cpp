#include "edit_run.h"

#include <distag/tag_block.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "block_change.h"
#include "block_edit.h"
#include "failure.h"
#include "file_blocks.h"
#include "numbers.h"
#include "options.h"
#include "report.h"
#include "shown_text.h"
#include "standard_streams.h"

namespace distag {
namespace {

constexpr std::uint32_t default_offset = 0x360;
constexpr const char* option_letters = "r:o:m:i:p";

struct settings {
  std::uint32_t offset = default_offset;
  block_change change;      // -m, -i and -r
  bool keep_times = false;  // -p
  int file_index = 0;
};

// A failure once the file is open: the file is closed first, which lets go
// of the lock, and the message goes to standard output.
[[nodiscard]] DISTAG_PRINTF(2, 3) int close_and_fail(block_edit& e, const char* format, ...) {
  (void)end_edit(e);
  va_list args;
  va_start(args, format);
  (void)std::vfprintf(stdout, format, args);
  va_end(args);
  return failure_status;
}

[[nodiscard]] int usage(const char* program) {
  return fail(stderr,
              "Usage : %s [-m VAL -i INDEX] [-r \"a b c\"] [-o OFFSET] [-p] file\n"
              "\t\t -m VAL -i INDEX : replaces word at INDEX with value VAL\n"
              "\t\t -r \"a b c \" : replaces distortion info with a b c (floats)\n"
              "\t\t -o OFFSET : specify the offset of the 0x0119 tag\n"
              "\t\t -p : keeps the file's access and modification times\n",
              shown_text(program).c_str());
}

// Takes one option into s; returns 0, or the status of the failure.
[[nodiscard]] int take_option(const option_event& e, const char* program, settings& s) {
  if (e.kind != option_kind::option) {
    report_option_error(e, program);
    return usage(program);
  }
  if (e.letter == 'p') {
    s.keep_times = true;
    return 0;
  }
  if (e.letter == 'o') {
    // Read whole: a typo must never turn into an edit at another place.
    return refuse_number(parse_offset(e.arg, s.offset), "Offset", e.arg);
  }
  return take_change_option(e.letter, e.arg, s.change);
}

// Reads the command line into s, in the order the checks are made: each
// option as it comes, then the word index, then the file. Returns 0, or the
// status of the first failure after its message.
[[nodiscard]] int parse_command_line(int argc, char* argv[], const char* program, settings& s) {
  option_scanner scanner(argc, argv, option_letters);
  for (option_event e = scanner.next(); e.kind != option_kind::end; e = scanner.next()) {
    if (const int status = take_option(e, program, s); status != 0) {
      return status;
    }
  }
  if (const int status = check_word_index(s.change); status != 0) {
    return status;
  }
  s.file_index = scanner.operand_index();
  if (s.file_index >= argc) {
    return usage(program);
  }
  // One file a run: a second name (a shell glob, or options written after
  // the file) would otherwise be dropped while the run reports success.
  if (s.file_index + 1 < argc) {
    (void)std::fprintf(stderr, "Extra argument %s after the file\n",
                       shown_text(argv[s.file_index + 1]).c_str());
    return usage(program);
  }
  return 0;
}

// Writes the edited block back over old, the block as it stands in the
// file. False when the write failed (and old was put back): the run must
// end at once, so that a lost edit is never reported done.
[[nodiscard]] bool commit_edit(block_edit& e, const tag_block& block, const tag_block& old) {
  return write_back(e, block, old) == edit_failure::none;
}

// "Checksum NOK": the usual cause is an offset that is not the block's, so
// the run points at the block when the file's directories lead to one that
// passes.
[[nodiscard]] int refuse_block(block_edit& e) {
  std::uint64_t elsewhere = 0;
  const bool found = find_passing_block(e.file, elsewhere);
  const int status = close_and_fail(e, "Checksum NOK, exiting\n");
  if (found) {
    (void)std::fflush(stdout);
    (void)std::fprintf(stderr, "The file has a block that passes at 0x%llx\n",
                       static_cast<unsigned long long>(elsewhere));
  }
  return status;
}

}  // namespace

int edit_run(int argc, char* argv[]) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "distag";
  if (!keep_standard_descriptors()) {
    return fail(stderr, "Can't write standard output\n");
  }
  settings s;
  if (const int status = parse_command_line(argc, argv, program, s); status != 0) {
    return status;
  }
  const char* path = argv[s.file_index];
  const shown_text shown(path);  // the path as every message shows it

  block_edit e;
  if (begin_edit(path, file_access::edit, true, e) != edit_failure::none) {
    return fail(stdout, "Can't open %s\n", shown.c_str());
  }
  e.keep_times = s.keep_times;
  (void)std::printf("Opened %s at offset %x\n", shown.c_str(), static_cast<unsigned>(s.offset));

  tag_block block{};
  switch (read_locked_block(e, s.offset, block)) {
    case edit_failure::none:
      break;
    case edit_failure::cant_lock:
      return close_and_fail(e, "Can't lock %s\n", shown.c_str());
    case edit_failure::checksum_nok:
      return refuse_block(e);
    default:
      return close_and_fail(e, "Can't read tag at offset %x\n", static_cast<unsigned>(s.offset));
  }
  (void)std::printf("Tag flag : %d\n", signed_word_at(block, tag_flag_word));

  const block_change& c = s.change;
  if (c.replace_word) {
    (void)std::printf("Modifiying entry %d to %04hx\n", static_cast<int>(c.word_index),
                      c.word_value);
    const tag_block old = block;
    change_word(c, block);
    if (!commit_edit(e, block, old)) {
      return close_and_fail(e, "Can't write %s\n", shown.c_str());
    }
  }
  if (c.replace_distortion) {
    (void)std::printf("Replacing data with %f %f %f\n", static_cast<double>(c.values.a),
                      static_cast<double>(c.values.b), static_cast<double>(c.values.c));
    const tag_block old = block;
    change_distortion(c, block);
    if (!commit_edit(e, block, old)) {
      return close_and_fail(e, "Can't write %s\n", shown.c_str());
    }
  }
  switch (end_edit(e)) {
    case edit_failure::none:
      break;
    case edit_failure::changed:
      // The edit went to a file that the path no longer names, or whose
      // size another program changed meanwhile: it may not be where the
      // user will look for it.
      return fail(stdout, "Can't write %s: it changed during the edit\n", shown.c_str());
    case edit_failure::times_lost:
      // The edit is on disk; the times it was asked to keep are not.
      return fail(stdout, "Can't keep the times of %s\n", shown.c_str());
    default:
      return fail(stdout, "Can't write %s\n", shown.c_str());
  }
  print_report(block);
  if (!standard_output_written()) {
    return fail(stderr, "Can't write standard output\n");
  }
  return 0;
}

}  // namespace distag
