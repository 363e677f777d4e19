#include "apply_batch.h"

#include "monotonic_clock.h"

namespace distag {

block_edit edit_batch::pending_edits[most_files];
edit_batch::waiting_line edit_batch::waiting_lines[most_entries];

void edit_batch::add(std::size_t name_start, std::size_t name_length, std::uint32_t offset,
                     const outcome& o, const block_edit* pending) {
  if (count_ == 0) {
    started_ = monotonic_milliseconds();
  }
  waiting_lines[count_++] =
      waiting_line{name_start, name_length, offset, o, pending != nullptr ? edits_ : no_edit};
  if (pending != nullptr) {
    pending_edits[edits_++] = *pending;
  }
}

bool edit_batch::full() const {
  return edits_ == most_files || count_ == most_entries ||
         monotonic_milliseconds() - started_ >= most_milliseconds;
}

void edit_batch::flush() {
  // Each file system the batch wrote to is flushed once.
  for (std::size_t k = 0; k < edits_; ++k) {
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
  for (std::size_t n = 0; n < count_; ++n) {
    waiting_line& w = waiting_lines[n];
    char* name = names_ + w.name_start;
    if (w.edit != no_edit) {
      block_edit& e = pending_edits[w.edit];
      const bool flush_worked = e.flush_worked;
      // The name, for the check that it still leads to the file written:
      // a string in the listing's own text while the check runs.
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
    lines_.report(name, w.name_length, w.offset, w.o);
  }
  count_ = 0;
  edits_ = 0;
}

}  // namespace distag
