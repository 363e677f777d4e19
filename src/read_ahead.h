// Reads in flight ahead of distag-find -R's walk, on a cold cache only.
// The walk stays serial and reads every byte it looks at itself, so its
// output and its verdicts are the serial walk's; worker threads only bring
// the heads of the files it is about to reach into the page cache, each
// opened relative to its folder's descriptor without following a link.
// Nothing starts until a head the walk reads is found missing from the
// cache: a walk the cache serves costs no worker and no extra call. The
// files offered and not yet reached are at most ahead_limit. On Windows, and
// where the system cannot tell a read the cache serves, nothing is read
// ahead.
#ifndef DISTAG_READ_AHEAD_H
#define DISTAG_READ_AHEAD_H

#include <cstddef>
#include <cstdint>

#include "held_folder.h"

namespace distag {

struct shared_folder;

inline constexpr std::size_t ahead_workers = 64;  // reads in flight at most
inline constexpr std::size_t ahead_limit = 128;   // files offered and not yet reached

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

// Ends the workers: reads not yet begun are dropped, those in flight are
// waited for. The run calls it once its walks are done.
void stop_reading_ahead();

}  // namespace distag

#endif
