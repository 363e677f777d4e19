#include "apply_batch.h"

#include "file_flush.h"
#include "monotonic_clock.h"

namespace distag {

block_edit edit_batch::pending_edits[most_files];
edit_batch::waiting_line edit_batch::waiting_lines[most_entries];

edit_batch::edit_batch(char* names, result_lines& lines, std::size_t open_files)
    : names_(names),
      lines_(lines),
      files_(open_files > most_files + kept_descriptors ? most_files
             : open_files > kept_descriptors + 1        ? open_files - kept_descriptors
                                                        : 1) {}

void edit_batch::add(std::size_t name_start, std::size_t name_length, std::uint32_t offset,
                     const outcome& o, const block_edit* pending) {
  if (count_ == 0) {
    started_ = monotonic_milliseconds();
  }
  waiting_lines[count_++] =
      waiting_line{name_start, name_length, offset, o, pending != nullptr ? edits_ : no_edit};
  if (pending == nullptr) {
    return;
  }
  block_edit& e = pending_edits[edits_++];
  e = *pending;
  // The flush needs one descriptor of each file system, and no lock:
  // another run's edit of the block may go on meanwhile, and a file that
  // waits holds up no one. The other files are closed now.
  if (keeper_of(e.file.place.volume) != nullptr) {
    close_before_flush(e);
    return;
  }
  release_lock(e);
  keepers_[keepers_count_++] = &e;
}

block_edit* edit_batch::keeper_of(std::uint64_t volume) const {
  for (std::size_t k = 0; k < keepers_count_; ++k) {
    if (keepers_[k]->file.place.volume == volume) {
      return keepers_[k];
    }
  }
  return nullptr;
}

bool edit_batch::full() const {
  return edits_ == files_ || count_ == most_entries || keepers_count_ == most_file_systems ||
         monotonic_milliseconds() - started_ >= most_milliseconds;
}

void edit_batch::flush() {
  // Each file system the batch wrote to is flushed once, through the file
  // kept open on it.
  for (std::size_t k = 0; k < keepers_count_; ++k) {
    int error = 0;
    keepers_[k]->flush_worked = flush_whole_file_system(keepers_[k]->file.descriptor, error);
  }
  for (std::size_t n = 0; n < count_; ++n) {
    waiting_line& w = waiting_lines[n];
    char* name = names_ + w.name_start;
    if (w.edit != no_edit) {
      block_edit& e = pending_edits[w.edit];
      e.flushed_elsewhere = true;
      e.flush_worked = keeper_of(e.file.place.volume)->flush_worked;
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
        // it carried may be lost, and end_edit dropped the file's pages,
        // so that a run after this one reads what the device holds.
        w.o = outcome{result::cant_write, "its batch's flush failed"};
      }
    }
    lines_.report(name, w.name_length, w.offset, w.o);
  }
  lines_.hand_over();
  count_ = 0;
  edits_ = 0;
  keepers_count_ = 0;
}

}  // namespace distag
