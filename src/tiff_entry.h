// One directory entry of a classic TIFF (12 bytes) or BigTIFF (20 bytes)
// file, and the budget of work that bounds a walk's reading of entries and
// listed offsets. Pure.
#ifndef DISTAG_TIFF_ENTRY_H
#define DISTAG_TIFF_ENTRY_H

#include <distag/directory_walk.h>

#include <cstdint>

#include "tiff_format.h"

namespace distag {

struct tiff_entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint64_t count;        // of values of the type
  const std::uint8_t* field;  // the value field: the values, if they fit
  std::uint64_t value;        // the field as one number: an offset, or a value
};

// The entry at bytes, in the file's byte order and width.
inline tiff_entry read_entry(const tiff_format& f, const std::uint8_t* bytes) noexcept {
  const std::uint8_t* field = bytes + 4 + f.offset_size;
  return tiff_entry{f.order.u16(bytes), f.order.u16(bytes + 2),
                    f.order.uint(bytes + 4, f.offset_size), field,
                    f.order.uint(field, f.offset_size)};
}

// The entries and listed offsets one walk may read, max_walk_work in all.
class walk_budget {
 public:
  // Takes count more units of work, or says the budget is spent.
  bool spend(std::uint64_t count) noexcept {
    if (count > max_walk_work - work_) {
      return false;
    }
    work_ += count;
    return true;
  }

 private:
  std::uint64_t work_ = 0;
};

}  // namespace distag

#endif
