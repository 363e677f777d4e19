// distag-apply's listing, read whole and checked before any file is
// opened: each bad line reported as "LISTING:N: reason", two lines that ask
// different things of one block refused, and repeated lines made one entry.
// Only the entries' lines are kept, a line just like the one before not
// even once more, and within limits that keep a listing that never ends,
// or a hostile one, to a few tens of MiB.
#ifndef DISTAG_APPLY_LISTING_H
#define DISTAG_APPLY_LISTING_H

#include <cstddef>

#include "cause_tally.h"
#include "listing_file.h"
#include "listing_line.h"

namespace distag {

// How much of a listing a run takes; the man page's LIMITS.
struct listing_limits {
  std::size_t lines = 1000000;     // lines read, of every kind
  std::size_t entries = 250000;    // entries kept
  std::size_t bytes = 32U << 20U;  // of the entries' lines kept
  std::size_t bad_lines = 20;      // reported before the read stops
};

// The listing, checked: where each entry's line starts in its text, in
// the listing's order. A line is parsed again when its entry is applied,
// so an entry costs one number, not a copy of its line.
struct checked_listing {
  listing_text text;
  std::size_t* starts = nullptr;  // malloc'd
  std::size_t count = 0;
  // The lines that are no entry, by kind: distag-find's other lines by
  // their words (other_line_kind), then repeated_line. Empty lines are
  // not counted.
  cause_tally skipped;
};

// The kind of a line that repeats an entry.
inline constexpr int repeated_line = static_cast<int>(other_line_kind::other) + 1;

// Reads and checks the whole listing at path ("-": standard input) into l.
// Returns 0, or the status after the messages on standard error.
[[nodiscard]] int take_listing(const char* path, checked_listing& l);

// Reads and checks the listing from source, called name in messages,
// within limits.
[[nodiscard]] int check_listing(listing_source& source, const char* name,
                                const listing_limits& limits, checked_listing& l);

// The entry whose line starts at start, parsed.
listing_entry parse_at(const listing_text& text, std::size_t start);

void free_checked(checked_listing& l);

// Whether two entries ask for the same thing of their block.
bool same_request(const listing_entry& a, const listing_entry& b);

}  // namespace distag

#endif
