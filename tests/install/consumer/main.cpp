// Uses every installed header: repairs a block whose byte i is i and checks
// the known check words, finds a block in a small TIFF file held in memory,
// and gets the text that restores a word.
#include <distag/directory_walk.h>
#include <distag/fraction_text.h>
#include <distag/tag_block.h>

#include <cstdio>
#include <cstring>

namespace {

// "II", 42, a first directory at 8 with one entry: 64 UNDEFINED bytes of
// tag 0x0119 at 0x20.
const std::uint8_t tiff[0x60] = {'I',  'I',  42, 0, 8,  0, 0, 0,  // header
                                 1,    0,                         // one entry
                                 0x19, 0x01, 7,  0, 64, 0, 0, 0,
                                 0x20, 0,    0,  0, 0,  0, 0, 0};  // no next directory

bool read_tiff(void*, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  std::memcpy(buffer, tiff + offset, size);
  return true;
}

bool take_offset(void* context, std::uint64_t offset) {
  *static_cast<std::uint64_t*>(context) = offset;
  return true;
}

distag::walk_memory scratch{};  // the walk's scratch memory

}  // namespace

int main() {
  distag::tag_block block{};
  for (std::size_t i = 0; i < distag::block_size; ++i) {
    block.bytes[i] = static_cast<std::uint8_t>(i);
  }
  if (distag::verify_checksums(block) == 0) {
    return 1;
  }
  distag::fix_checksums(block);
  const bool repaired =
      distag::verify_checksums(block) == 0 && distag::word_at(block, 0) == 0x99f5 &&
      distag::word_at(block, 1) == 0x5e80 && distag::word_at(block, 30) == 0xab02 &&
      distag::word_at(block, 31) == 0xf300;
  std::uint64_t found = 0;
  const distag::walk_source source{sizeof tiff, read_tiff, nullptr};
  const bool walked = distag::walk_directories(source, take_offset, &found, scratch) ==
                          distag::walk_status::walked &&
                      found == 0x20;
  const bool text = std::strcmp(distag::shortest_fraction_text(3276).text, "0.1") == 0;
  const bool ok = repaired && walked && text;
  std::puts(ok ? "consumer: ok" : "consumer: wrong answer");
  return ok ? 0 : 1;
}
