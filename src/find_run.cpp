/*
 * Runs distag-find over its command line. The options are read into find_settings first, and then
 * each operand is taken in turn: it is looked at as one file, or, with -R and a folder, walked
 * through a tree_visitor. The visitor's callbacks feed the same run_state as the files named
 * directly. run_state counts every file, moves the progress line and keeps the worst verdict met.
 * After the last operand, reading ahead stops and the progress line is cleared before the summary
 * goes to standard error, and the worst verdict picks the exit status.
 */
#include "find_run.h"

#include <cstdint>
#include <cstdio>

#include "failure.h"
#include "find_file.h"
#include "folder_tree.h"
#include "listing_line.h"
#include "numbers.h"
#include "open_failure.h"
#include "options.h"
#include "progress_line.h"
#include "read_ahead.h"
#include "shown_text.h"
#include "standard_streams.h"

namespace distag {
namespace {

// The -o letter is the only one followed by a colon, and its e.arg is the only value read below.
constexpr const char* option_letters = "qbo:R";

// The exit statuses, as grep gives them.
constexpr int every_file_passed = 0;
constexpr int some_file_lacks = 1;  // no block, or one that fails
constexpr int trouble = 2;          // a file or folder unread, a walk stopped, a bad command line

// Always returns trouble, so a caller can hand its result straight back as the run's status.
[[nodiscard]] int usage(const char* program) {
  (void)fail(stderr,
             "Usage : %s [-q] [-b] [-o OFFSET] [-R] file...\n"
             "\t\t -q : prints only the offsets of the blocks that pass\n"
             "\t\t -b : prints each block's 64 bytes, an exact backup, instead of its values\n"
             "\t\t -o OFFSET : looks only at the 64 bytes at OFFSET, in any file\n"
             "\t\t -R : looks at every file under each folder named\n",
             shown_text(program).c_str());
  return trouble;
}

// Reads the command line into s. Returns 0, or the status of the first
// failure after its message.
[[nodiscard]] int parse_command_line(int argc, char* argv[], const char* program,
                                     find_settings& s) {
  option_scanner scanner(argc, argv, option_letters);
  for (option_event e = scanner.next(); e.kind != option_kind::end; e = scanner.next()) {
    // Any event other than a known option is reported and ends the parse with the usage text and
    // status 2.
    if (e.kind != option_kind::option) {
      report_option_error(e, program);
      return usage(program);
    }
    if (e.letter == 'q') {
      s.quiet = true;
      continue;
    }
    if (e.letter == 'b') {
      s.whole = true;
      continue;
    }
    if (e.letter == 'R') {
      s.folders = true;
      continue;
    }
    // -o, read whole as distag reads it.
    if (refuse_number(parse_offset(e.arg, s.offset), "Offset", e.arg) != 0) {
      // A refused offset ends the run with status 2 but without the usage text.
      return trouble;
    }
    // Only -o reaches here, since the other letters continue above; a later -o replaces the offset
    // of an earlier one.
    s.at_offset = true;
  }
  s.first_file = scanner.operand_index();
  // With no operand left after the options there is nothing to look at.
  if (s.first_file >= argc) {
    return usage(program);
  }
  return 0;
}

// The worst of what the files came to so far, and the run's settings.
struct run_state {
  const find_settings* s;
  progress_line* progress;
  verdict worst = verdict::passes;
  find_summary summary;

  // The verdicts rank from passes to skipped, and skipped is kept out of worst despite its high
  // rank. For example, passes, lacks, skipped leaves worst at lacks, so the exit status is 1.
  void take(verdict v) {
    summary.count_file();
    progress->update(summary.files());
    if (v != verdict::skipped && static_cast<int>(v) > static_cast<int>(worst)) {
      worst = v;
    }
  }
};

void file_in_tree(void* context, const held_folder& folder, const char* name, const char* path) {
  run_state& r = *static_cast<run_state*>(context);
  r.take(look_at(path, *r.s, r.summary, &folder, name));
}

// A folder that cannot be opened or listed counts as an unread file, which makes the run end with
// status 2.
void folder_trouble(void* context, const char* path, int error) {
  run_state& r = *static_cast<run_state*>(context);
  make_way_for_output();
  r.take(verdict::unread);
  const char* reason = open_failure_text(error, path);
  r.summary.count("can't open", reason);
  if (has_control_character(path)) {
    return;  // never written as it is; the run's status and summary tell
  }
  if (!r.s->quiet) {
    (void)std::printf("%s: can't open: %s\n", path, reason);
  }
  (void)std::fflush(stdout);
}

}  // namespace

int find_run(int argc, char* argv[]) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "distag-find";
  if (!keep_standard_descriptors()) {
    (void)fail(stderr, "Can't write standard output\n");
    return trouble;
  }
  find_settings s;
  if (parse_command_line(argc, argv, program, s) != 0) {
    return trouble;
  }
  progress_line progress("files");
  // worst starts at passes, so a run whose every file is skipped still exits 0.
  run_state r{&s, &progress, verdict::passes, {}};
  const tree_visitor visitor{file_in_tree, folder_trouble, &r};
  for (int i = s.first_file; i < argc; ++i) {
    if (s.folders && is_folder(argv[i])) {
      walk_tree(argv[i], visitor);
    } else {
      // A plain operand, or a folder without -R, goes to look_at with no held folder, as a named
      // file.
      r.take(look_at(argv[i], s, r.summary));
    }
  }
  stop_reading_ahead();
  clear_progress_line();
  if (!s.quiet) {
    r.summary.print();
  }
  // A failed write to standard output outweighs every verdict.
  if (!standard_output_written()) {
    (void)fail(stderr, "Can't write standard output\n");
    return trouble;
  }
  switch (r.worst) {
    case verdict::passes:
    case verdict::skipped:
      return every_file_passed;
    case verdict::lacks:
      return some_file_lacks;
    case verdict::unread:
      break;
  }
  return trouble;
}

}  // namespace distag
