/*
 * Runs distag-apply from start to end. parse_command_line fills the settings. The listing is then
 * read and checked whole, and entries whose names reach one block with different requests are
 * refused; only after that does applier walk the entries in listing order. Each entry goes through
 * apply_entry and then into an edit_batch, which holds the edits left pending until it flushes
 * them, while offer_ahead asks for the heads of later entries to be read early. The exit status
 * comes from the result lines once the last flush is over.
 */
#include "apply_run.h"

#include <distag/directory_walk.h>
#include <distag/tag_block.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apply_batch.h"
#include "apply_entry.h"
#include "apply_listing.h"
#include "apply_result.h"
#include "apply_same_block.h"
#include "block_change.h"
#include "block_edit.h"
#include "failure.h"
#include "file_flush.h"
#include "listing_line.h"
#include "open_file_limit.h"
#include "options.h"
#include "progress_line.h"
#include "read_ahead.h"
#include "shown_text.h"
#include "standard_streams.h"

namespace distag {
namespace {

// In getopt's convention, the colons mark m, i and r as taking an argument; the other letters are
// flags.
constexpr const char* option_letters = "nfaLm:i:r:pq";

using settings = apply_settings;

// Returns whatever status fail gives after printing, so each caller can return usage's result
// directly.
[[nodiscard]] int usage(const char* program) {
  return fail(stderr,
              "Usage : %s [-n] [-f] [-a] [-L] [-p] [-q] [-m VAL -i INDEX] [-r \"a b c\"] LISTING\n"
              "\t\t -n : writes nothing, and says what would be set\n"
              "\t\t -f : puts a saved block back even where the block fails its check\n"
              "\t\t -a : applies lines to files other than the ones they were made from\n"
              "\t\t -L : follows symbolic links in the listing's names\n"
              "\t\t -p : keeps each file's access and modification times\n"
              "\t\t -q : prints no summary at the end\n"
              "\t\t -m VAL -i INDEX : replaces word at INDEX with VAL in every block listed\n"
              "\t\t -r \"a b c\" : replaces distortion info with a b c in every block listed\n"
              "\t\t LISTING : lines of distag-find, from a file or - for standard input\n",
              shown_text(program).c_str());
}

// Reads the command line into s. Returns 0, or the status of the first
// failure after its message.
[[nodiscard]] int parse_command_line(int argc, char* argv[], const char* program, settings& s) {
  option_scanner scanner(argc, argv, option_letters);
  for (option_event e = scanner.next(); e.kind != option_kind::end; e = scanner.next()) {
    // Any event that is not a plain option, such as a letter outside option_letters, is reported,
    // then the usage is printed, and the run stops.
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
    } else if (e.letter == 'L') {
      s.follow_links = true;
    } else if (e.letter == 'p') {
      s.keep_times = true;
    } else if (e.letter == 'q') {
      s.quiet = true;
    } else if (const int status = take_change_option(e.letter, e.arg, s.change); status != 0) {
      return status;
    }
  }
  // Checked only once all options are read, because -i may come before or after -m; an -i given
  // without -m is never range-checked.
  if (const int status = check_word_index(s.change); status != 0) {
    return status;
  }
  const int first = scanner.operand_index();
  if (first >= argc) {
    return usage(program);
  }
  // Exactly one listing is taken, and the first extra operand is named before the usage.
  if (first + 1 < argc) {
    (void)std::fprintf(stderr, "Extra argument %s after the listing\n",
                       shown_text(argv[first + 1]).c_str());
    return usage(program);
  }
  s.listing = argv[first];
  return 0;
}

// One run's way through its entries, a batch at a time.
class applier {
 public:
  // The batch gets the listing's bytes because each entry is handed to it by start offset and name
  // length, not as a copy.
  applier(checked_listing& l, const settings& s, result_lines& lines, std::size_t open_files)
      : l_(l), s_(s), batch_(l.text.bytes, lines, open_files) {}

  // False when the batch could not get its memory; apply_run then stops with an out-of-memory
  // message.
  bool ready() const { return batch_.ready(); }

  void run() {
    // static keeps the max_listing_line + 1 bytes off the stack; it is refilled for each entry.
    static char name[max_listing_line + 1];
    for (std::size_t i = 0; i < l_.count; ++i) {
      offer_ahead(i);
      const std::size_t start = l_.starts[i];
      const listing_entry line = parse_at(l_.text, start);
      // In the listing, a name is followed by the rest of its line, not a null, so it is copied
      // and terminated before use.
      std::memcpy(name, l_.text.bytes + start, line.name_length);
      name[line.name_length] = '\0';
      bool pending = false;
      block_edit e;
      outcome o = apply_entry(name, line, s_, e, pending);
      // Retried only once: if it fails again, or the batch holds no files, cant_open stays as the
      // entry's outcome.
      if (o.r == result::cant_open && out_of_descriptors(e.file.error) && batch_.holds_files()) {
        // The batch's files hold the descriptors: flushed, they are free.
        batch_.flush();
        o = apply_entry(name, line, s_, e, pending);
      }
      // The last argument is true only for a pending edit whose file system
      // flushes_whole_file_system rules out, so that file is flushed on its own.
      batch_.add(start, line.name_length, line.offset, o, pending ? &e : nullptr,
                 pending && !flushes_whole_file_system(e.file.descriptor, e.file.place.volume));
      no_lock_held();  // the batch let go of the entry's lock
      batch_.move_on();
    }
    // The final flush settles the edits the last batch still holds.
    stop_reading_ahead();
    batch_.flush();
  }

 private:
  // On a cold cache, the heads of the entries after entry i are read
  // ahead; entry i, if it was, is reached.
  void offer_ahead(std::size_t i) {
    // Entry i was offered earlier, so the read-ahead is told it is now reached.
    if (i < next_offered_) {
      named_reached();
    }
    // next_offered_ becomes max(next_offered_, i + 1): with entries up to 9 offered, i = 3 leaves
    // it at 10, and on a warm cache i = 12 moves it to 13.
    next_offered_ = next_offered_ > i + 1 ? next_offered_ : i + 1;
    if (!reading_ahead_now()) {
      return;  // a warm cache: no name is looked for
    }
    for (; next_offered_ < l_.count; ++next_offered_) {
      const std::size_t start = l_.starts[next_offered_];
      // A refusal stops the loop with next_offered_ still on that entry, so it is offered again on
      // a later call.
      if (!offer_named(l_.text.bytes + start, parse_at(l_.text, start).name_length, s_.follow_links,
                       s_.keep_times)) {
        break;
      }
    }
  }

  checked_listing& l_;
  const settings& s_;
  edit_batch batch_;
  std::size_t next_offered_ = 0;  // the entries before it were offered, or passed
};

}  // namespace

int apply_run(int argc, char* argv[]) {
  // Falls back to a fixed name when argv[0] is missing.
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
  // free_checked follows every return from here on, including a failed take_listing.
  if (const int status = take_listing(s.listing, l); status != 0) {
    free_checked(l);
    return status;
  }
  if (const int status = refuse_names_of_one_block(l, s.listing, s.follow_links); status != 0) {
    free_checked(l);
    return status;
  }

  // Holds one result line for each entry in the listing.
  result_lines lines(l.count);
  applier a(l, s, lines, raise_open_file_limit());
  if (!a.ready()) {
    free_checked(l);
    return fail(stderr, "Can't apply %s: out of memory\n", shown_text(s.listing).c_str());
  }
  a.run();
  // Cleared first, so the summary does not print over a half-drawn progress line.
  clear_progress_line();
  if (!s.quiet) {
    lines.print_summary(l.skipped);
  }
  free_checked(l);
  // Checked last, after the summary, because survive_closed_output lets the run go on when output
  // fails.
  if (!standard_output_written()) {
    return fail(stderr, "Can't write standard output\n");
  }
  return lines.every_entry_done() ? 0 : failure_status;
}

}  // namespace distag
