// distag-apply's listing, read whole and checked before any file is
// opened: each bad line reported as "LISTING:N: reason", two lines that ask
// different things of one block refused, and repeated lines made one entry.
#ifndef DISTAG_APPLY_LISTING_H
#define DISTAG_APPLY_LISTING_H

#include <cstddef>

#include "cause_tally.h"
#include "listing_file.h"
#include "listing_line.h"

namespace distag {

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

// The entry whose line starts at start, parsed.
listing_entry parse_at(const listing_text& text, std::size_t start);

void free_checked(checked_listing& l);

// Whether two entries ask for the same thing of their block.
bool same_request(const listing_entry& a, const listing_entry& b);

}  // namespace distag

#endif
