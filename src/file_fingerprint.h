// The running hash behind a walk's identity of a file: 64 bits, the same
// on every host, since bytes are taken in groups of eight in little-endian
// order whatever the host's. Not cryptographic: it tells a file from
// another file, not from an attacker's forgery.
#ifndef DISTAG_FILE_FINGERPRINT_H
#define DISTAG_FILE_FINGERPRINT_H

#include <cstddef>
#include <cstdint>

namespace distag {

class file_fingerprint {
 public:
  void add(std::uint64_t word) noexcept {
    h_ ^= word;
    h_ *= 0x9e3779b97f4a7c15U;
    h_ ^= h_ >> 29;
  }

  void add(const std::uint8_t* bytes, std::size_t size) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      // Written out, so that a compiler makes it one load on a
      // little-endian host.
      const std::uint8_t* b = bytes + i;
      add(std::uint64_t{b[0]} | std::uint64_t{b[1]} << 8 | std::uint64_t{b[2]} << 16 |
          std::uint64_t{b[3]} << 24 | std::uint64_t{b[4]} << 32 | std::uint64_t{b[5]} << 40 |
          std::uint64_t{b[6]} << 48 | std::uint64_t{b[7]} << 56);
    }
    // The tail, with its length in the top byte so that "ab" and "ab\0"
    // differ.
    std::uint64_t tail = std::uint64_t{size - i} << 56;
    for (std::size_t k = 0; i + k < size; ++k) {
      tail |= std::uint64_t{bytes[i + k]} << (8 * k);
    }
    add(tail);
  }

  std::uint64_t value() const noexcept {
    std::uint64_t h = h_;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdU;
    h ^= h >> 33;
    return h;
  }

 private:
  std::uint64_t h_ = 0x6a09e667f3bcc908U;
};

}  // namespace distag

#endif
