// The blocks of the directory a walk is visiting, held until all of its
// entries are read: only then is its SamplesPerPixel known, and 32 SHORTs
// in a directory of 32 samples are its MaxSampleValue, not a block. Pure.
#ifndef DISTAG_DIRECTORY_CANDIDATES_H
#define DISTAG_DIRECTORY_CANDIDATES_H

#include <distag/directory_walk.h>

#include <cstddef>
#include <cstdint>

namespace distag {

class directory_candidates {
 public:
  // A new directory: no candidates, one sample a pixel until it says more.
  void start() noexcept {
    count_ = 0;
    samples_ = 1;
  }
  void set_samples(std::uint64_t samples) noexcept { samples_ = samples; }

  // Holds the data at offset (32 SHORTs when shorts). False when
  // max_blocks distinct ones are held already.
  bool add(std::uint64_t offset, bool shorts) noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
      if (held_[i].offset == offset) {
        held_[i].shorts = held_[i].shorts && shorts;
        return true;
      }
    }
    if (count_ == max_blocks) {
      return false;
    }
    held_[count_++] = candidate{offset, shorts};
    return true;
  }

  std::size_t size() const noexcept { return count_; }
  std::uint64_t offset(std::size_t i) const noexcept { return held_[i].offset; }
  // Candidate i is a block, as far as the directory's entries read so far
  // tell: not MaxSampleValue.
  bool is_block(std::size_t i) const noexcept {
    return !(held_[i].shorts && samples_ == max_sample_value_samples);
  }
  void clear() noexcept { count_ = 0; }

 private:
  static constexpr std::uint64_t max_sample_value_samples = 32;  // 32 SHORTs are 64 bytes

  struct candidate {
    std::uint64_t offset;
    bool shorts;  // 32 SHORTs, which may be MaxSampleValue
  };

  // Left uninitialized: only [0, count_) is read.
  candidate held_[max_blocks];
  std::size_t count_ = 0;
  std::uint64_t samples_ = 1;  // SamplesPerPixel of the directory
};

}  // namespace distag

#endif
