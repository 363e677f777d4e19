// Reads in flight ahead of a run that reads one file after another, on a
// cold cache only: distag-find -R's walk and distag-apply's entries. The run
// stays serial and reads every byte it looks at itself, so its output and
// its verdicts are the serial run's; workers (ahead_pool.h) only bring the
// heads of the files it is about to reach into the page cache, never
// through a link the run would not follow, and never closing a file while
// the run holds a lock on it. Nothing starts until a head the run reads
// is found missing from the cache: a run the cache serves costs no worker
// and no extra call. The files offered and not yet reached are at most
// ahead_limit. On Windows, and where the system cannot tell a read the
// cache serves, nothing is read ahead.
#ifndef DISTAG_READ_AHEAD_H
#define DISTAG_READ_AHEAD_H

#include <cstddef>
#include <cstdint>

#include "ahead_pool.h"
#include "held_folder.h"

namespace distag {

// Reads exactly size bytes at offset 0 of the open descriptor, as
// read_exactly_at does (the same result, the same bytes), first trying
// the page cache alone, and notes a miss: from then on, files are read
// ahead. False when they could not be read.
bool read_head_noting_cache(int descriptor, std::uint8_t* buffer, std::size_t size);

// The files of one listed folder offered to the workers in the order the
// walk reaches them. Each file offered must be reached (or passed over with
// the folder) in that order, before any file the walk reaches later.
class folder_ahead {
 public:
  explicit folder_ahead(const held_folder& folder) : folder_(folder) {}
  ~folder_ahead();
  folder_ahead(const folder_ahead&) = delete;
  folder_ahead& operator=(const folder_ahead&) = delete;

  // Offers the file name inside the folder; false, with nothing offered,
  // when nothing is read ahead now or there is no room ahead.
  bool offer(const char* name);
  // The walk has reached the next file offered: its read ahead, not yet
  // begun, is dropped.
  void reached();

 private:
  const held_folder& folder_;
  shared_folder* shared_ = nullptr;  // the folder's own descriptor for the workers
  std::size_t offered_ = 0;
  std::size_t reached_ = 0;
};

// Offers the file named by the length bytes at name, from the working
// folder, its links followed only with follow_links, its access time left
// as it is with keep_times; the bytes stay as they are until
// stop_reading_ahead. False, with nothing offered, when
// nothing is read ahead now or there is no room ahead. Each file offered
// must be reached (named_reached) in the order offered.
// True when files are offered now: the run has met a head the cache
// lacked, and the workers run.
bool reading_ahead_now();

bool offer_named(const char* name, std::size_t length, bool follow_links, bool keep_times);
void named_reached();

// The run is about to lock the file at (volume, index) (block_file.h's
// file_place): no worker closes it until no_lock_held.
void lock_coming(std::uint64_t volume, std::uint64_t index);
void no_lock_held();

// Ends the workers: reads not yet begun are dropped, those in flight are
// waited for. The run calls it once its walks are done.
void stop_reading_ahead();

}  // namespace distag

#endif
