/*
 * Counts what a run came to and writes it as one line to standard error. Block counts come first,
 * then file counts after a "; ".
 */
#include "find_summary.h"

#include <cstdio>
#include <cstring>

#include "listing_line.h"

namespace distag {
namespace {

// kind_of_words gives the kind whose words these are, which picks the slot in causes_.
int kind_of(const char* words) {
  return static_cast<int>(kind_of_words(words, std::strlen(words)));
}

// The first kind that is about a file rather than one of its blocks.
constexpr int first_file_kind = static_cast<int>(other_line_kind::tag_not_a_block);
// Assumes other is the last kind, so this is the count of kinds.
constexpr int kinds = static_cast<int>(other_line_kind::other) + 1;

}  // namespace

void find_summary::count(const char* words) {
  causes_.add(kind_of(words), words);
}

void find_summary::count(const char* words, const char* detail) {
  causes_.add(kind_of(words), words, detail);
}

void find_summary::print() const {
  (void)std::fprintf(stderr, "%zu %s", files_, files_ == 1 ? "file" : "files");
  const char* separator = ": ";
  if (passing_ != 0) {
    (void)std::fprintf(stderr, "%s%zu %s", separator, passing_,
                       passing_ == 1 ? "block passes" : "blocks pass");
    separator = ", ";
  }
  for (int k = 0; k < first_file_kind; ++k) {
    // causes_.print returns the separator for whatever comes next, so the ", " runs on across the
    // kinds that print.
    separator = causes_.print(stderr, k, separator);
  }
  separator = "; ";
  for (int k = first_file_kind; k < kinds; ++k) {
    separator = causes_.print(stderr, k, separator);
  }
  (void)std::fputc('\n', stderr);
}

}  // namespace distag
