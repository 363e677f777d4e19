// The structure a walk has read of a file (its header, each directory and
// each offset list), as [start, end) pairs in memory the walk borrows:
// what no block may overlap. Pure.
#ifndef DISTAG_STRUCTURE_RANGES_H
#define DISTAG_STRUCTURE_RANGES_H

#include <distag/directory_walk.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace distag {

// Cleared on clear, which leaves the borrowed memory zeroed.
class structure_ranges {
 public:
  explicit structure_ranges(std::uint64_t* pairs) noexcept : pairs_(pairs) {}

  void add(std::uint64_t start, std::uint64_t end) noexcept {
    // One for the header and each directory and list met, and those are
    // bounded by the sets' capacities.
    if (count_ < capacity) {
      pairs_[2 * count_] = start;
      pairs_[2 * count_ + 1] = end;
      ++count_;
    }
  }

  bool overlaps(std::uint64_t start, std::uint64_t end) const noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
      if (start < pairs_[2 * i + 1] && pairs_[2 * i] < end) {
        return true;
      }
    }
    return false;
  }

  void clear() noexcept {
    std::memset(pairs_, 0, 2 * count_ * sizeof pairs_[0]);
    count_ = 0;
  }

 private:
  static constexpr std::size_t capacity = 1 + max_directories + max_offset_lists;
  std::uint64_t* pairs_;
  std::size_t count_ = 0;
};

}  // namespace distag

#endif
