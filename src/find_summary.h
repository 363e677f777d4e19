// What distag-find's run came to, counted as it goes, and the summary line
// it ends with on standard error:
//
//   N files: B blocks pass, K checksum NOK; F no 0x0119 tag, G can't open: REASON
//
// Before the ";", each block found, by what it came to; after it, each file
// whose line says why it shows no block or not all, files met in a folder
// that are not TIFF-structured included. Each count is followed by the
// very words of its lines, in the order of other_line_kind, and the
// reasons of one kind in the order first met. A count of 0 is left out.
#ifndef DISTAG_FIND_SUMMARY_H
#define DISTAG_FIND_SUMMARY_H

#include <cstddef>

#include "cause_tally.h"

namespace distag {

class find_summary {
 public:
  void count_file() { ++files_; }
  void block_passes() { ++passing_; }
  // words: what a line says of a block or of a file, as distag-find
  // writes it after the offset or the name; detail: the reason after it.
  void count(const char* words);
  void count(const char* words, const char* detail);

  std::size_t files() const { return files_; }

  // Writes the summary line to standard error.
  void print() const;

 private:
  std::size_t files_ = 0;
  std::size_t passing_ = 0;
  cause_tally causes_;
};

}  // namespace distag

#endif
