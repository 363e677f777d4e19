// A set of file offsets in slots the caller lends (open addressing, 0 is
// free), which remembers the order they came in and frees its slots on
// clear. Pure; the walk keeps its directories and lists in two of them.
#ifndef DISTAG_OFFSET_SET_H
#define DISTAG_OFFSET_SET_H

#include <cstddef>
#include <cstdint>

namespace distag {

class offset_set {
 public:
  static constexpr unsigned slot_bits = 15;  // 2^15 slots: each set at most half full

  enum class added { now, before, full };

  offset_set(std::uint64_t* slots, std::uint16_t* order, std::size_t capacity) noexcept
      : slots_(slots), order_(order), capacity_(capacity) {}

  added add(std::uint64_t offset) noexcept {
    constexpr std::size_t mask = (std::size_t{1} << slot_bits) - 1;
    // Fibonacci hashing spreads neighbouring offsets over the slots.
    auto slot = static_cast<std::size_t>((offset * 0x9e3779b97f4a7c15U) >> (64 - slot_bits));
    while (slots_[slot] != 0) {
      if (slots_[slot] == offset) {
        return added::before;
      }
      slot = (slot + 1) & mask;
    }
    if (count_ == capacity_) {
      return added::full;
    }
    slots_[slot] = offset;
    order_[count_++] = static_cast<std::uint16_t>(slot);
    return added::now;
  }

  std::size_t size() const noexcept { return count_; }
  std::uint64_t at(std::size_t i) const noexcept { return slots_[order_[i]]; }

  void clear() noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
      slots_[order_[i]] = 0;
      order_[i] = 0;
    }
    count_ = 0;
  }

 private:
  std::uint64_t* slots_;
  std::uint16_t* order_;
  std::size_t capacity_;
  std::size_t count_ = 0;
};

}  // namespace distag

#endif
