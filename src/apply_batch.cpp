#include "apply_batch.h"

#include <cstdlib>
#include <new>

#include "monotonic_clock.h"

namespace distag {

edit_batch::batch edit_batch::batches[2];

edit_batch::edit_batch(char* names, result_lines& lines, std::size_t open_files)
    : names_(names),
      lines_(lines),
      files_(open_files > most_files + kept_descriptors ? most_files
             : open_files > kept_descriptors + 1        ? open_files - kept_descriptors
                                                        : 1),
      // Two descriptors each (the look's and the write's), two batches.
      alone_files_(files_ / 4 > 0 ? files_ / 4 : 1) {
  for (batch& b : batches) {
    b.lines = static_cast<waiting_line*>(std::malloc(most_entries * sizeof(waiting_line)));
    b.edits = static_cast<block_edit*>(std::malloc(files_ * sizeof(block_edit)));
    if (b.lines == nullptr || b.edits == nullptr) {
      std::free(b.lines);
      std::free(b.edits);
      b.lines = nullptr;
      b.edits = nullptr;
    }
  }
}

edit_batch::~edit_batch() {
  flusher_.wait();
  for (batch& b : batches) {
    std::free(b.lines);
    std::free(b.edits);
    b.lines = nullptr;
    b.edits = nullptr;
  }
}

std::size_t edit_batch::batch::keeper_of(std::uint64_t volume) const {
  for (std::size_t k = 0; k < keeper_count; ++k) {
    if (keepers[k]->file.place.volume == volume) {
      return k;
    }
  }
  return most_file_systems;
}

void edit_batch::add(std::size_t name_start, std::size_t name_length, std::uint32_t offset,
                     const outcome& o, const block_edit* pending, bool alone) {
  batch& b = *filling_;
  if (b.line_count == 0) {
    b.started = monotonic_milliseconds();
  }
  new (&b.lines[b.line_count++])
      waiting_line{name_start, name_length, offset, o, pending != nullptr ? b.edit_count : no_edit};
  if (pending == nullptr) {
    return;
  }
  block_edit& e = *new (&b.edits[b.edit_count]) block_edit(*pending);
  edit_flush& f = b.flushes[b.edit_count++];
  if (alone) {
    // Held open for its own flush, and another run's edit of the block
    // may go on meanwhile.
    release_lock(e);
    f = edit_flush{true, b.alone_count};
    b.alone_descriptors[b.alone_count++] = e.file.descriptor;
    return;
  }
  // The flush needs one descriptor of each file system, and no lock:
  // another run's edit of the block may go on meanwhile, and a file that
  // waits holds up no one. The other files are closed now.
  const std::size_t keeper = b.keeper_of(e.file.place.volume);
  f = edit_flush{false, keeper != most_file_systems ? keeper : b.keeper_count};
  if (keeper != most_file_systems) {
    close_before_flush(e);
    return;
  }
  release_lock(e);
  b.keeper_descriptors[b.keeper_count] = e.file.descriptor;
  b.keepers[b.keeper_count++] = &e;
}

bool edit_batch::holds_files() const {
  return filling_->edit_count != 0 || flushing_ != nullptr;
}

bool edit_batch::full(const batch& b) const {
  return b.edit_count == files_ || b.alone_count == alone_files_ || b.line_count == most_entries ||
         b.keeper_count == most_file_systems;
}

void edit_batch::move_on() {
  if (flushing_ != nullptr && flusher_.done()) {
    land();
  }
  batch& b = *filling_;
  if (b.line_count == 0) {
    return;
  }
  const bool grown = full(b);
  if (!grown && monotonic_milliseconds() - b.started < most_milliseconds) {
    return;
  }
  if (flushing_ != nullptr) {
    if (!grown) {
      return;  // it may grow while the flush before it runs
    }
    land();
  }
  hand_over();
}

void edit_batch::hand_over() {
  batch& b = *filling_;
  filling_ = filling_ == &batches[0] ? &batches[1] : &batches[0];
  if (b.edit_count == 0) {
    report(b);  // nothing to flush, and no flush before it runs
    return;
  }
  // The flush starts after every write of the batch: each is carried.
  flusher_.start(flush_list{b.keeper_descriptors, b.flush_worked, b.keeper_count},
                 flush_list{b.alone_descriptors, b.alone_worked, b.alone_count});
  flushing_ = &b;
}

void edit_batch::land() {
  flusher_.wait();
  batch* b = flushing_;
  flushing_ = nullptr;
  report(*b);
}

void edit_batch::flush() {
  if (flushing_ != nullptr) {
    land();
  }
  if (filling_->line_count != 0) {
    hand_over();
  }
  if (flushing_ != nullptr) {
    land();
  }
}

void edit_batch::report(batch& b) {
  for (std::size_t n = 0; n < b.line_count; ++n) {
    waiting_line& w = b.lines[n];
    char* name = names_ + w.name_start;
    if (w.edit != no_edit) {
      block_edit& e = b.edits[w.edit];
      const edit_flush& f = b.flushes[w.edit];
      e.flushed_elsewhere = true;
      e.flush_worked = f.alone ? b.alone_worked[f.slot] : b.flush_worked[f.slot];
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
        w.o =
            outcome{result::cant_write, f.alone ? "its flush failed" : "its batch's flush failed"};
      }
    }
    lines_.report(name, w.name_length, w.offset, w.o);
  }
  lines_.hand_over();
  b.line_count = 0;
  b.edit_count = 0;
  b.keeper_count = 0;
  b.alone_count = 0;
}

}  // namespace distag
