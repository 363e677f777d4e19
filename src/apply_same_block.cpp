#include "apply_same_block.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "failure.h"
#include "listed_name.h"

namespace distag {
namespace {

// Where an entry's block is: its file, by device and inode, and offset.
struct place {
  std::uint64_t volume;
  std::uint64_t index;
  std::uint32_t offset;
  std::size_t entry;  // in the listing's order

  bool operator<(const place& other) const {
    if (volume != other.volume) {
      return volume < other.volume;
    }
    if (index != other.index) {
      return index < other.index;
    }
    return offset != other.offset ? offset < other.offset : entry < other.entry;
  }
  bool same_block(const place& other) const {
    return volume == other.volume && index == other.index && offset == other.offset;
  }
};

}  // namespace

int refuse_names_of_one_block(const checked_listing& l, const char* listing, bool follow_links) {
  if (l.count < 2) {
    return 0;
  }
  auto* places = static_cast<place*>(std::malloc(l.count * sizeof(place)));
  if (places == nullptr) {
    return fail(stderr, "Can't read %s: out of memory\n", listing);
  }
  static char name[max_listing_line + 1];
  std::size_t count = 0;
  for (std::size_t i = 0; i < l.count; ++i) {
    const listing_entry line = parse_at(l.text, l.starts[i]);
    std::copy(l.text.bytes + l.starts[i], l.text.bytes + l.starts[i] + line.name_length, name);
    name[line.name_length] = '\0';
    place p{0, 0, line.offset, i};
    std::uint64_t size = 0;
    if (place_of_listed_name(name, follow_links, p.volume, p.index, size)) {
      places[count++] = p;
    }
  }
  std::sort(places, places + count);
  std::size_t conflicts = 0;
  for (std::size_t i = 0; i < count;) {
    std::size_t j = i + 1;
    const listing_entry first = parse_at(l.text, l.starts[places[i].entry]);
    for (; j < count && places[j].same_block(places[i]); ++j) {
      const listing_entry other = parse_at(l.text, l.starts[places[j].entry]);
      if (!same_request(first, other)) {
        (void)std::fprintf(stderr, "%s: lines that differ for %.*s: 0x%x, reached as %.*s too\n",
                           listing, static_cast<int>(first.name_length),
                           l.text.bytes + l.starts[places[i].entry],
                           static_cast<unsigned>(first.offset), static_cast<int>(other.name_length),
                           l.text.bytes + l.starts[places[j].entry]);
        ++conflicts;
      }
    }
    i = j;
  }
  std::free(places);
  return conflicts == 0 ? 0 : failure_status;
}

}  // namespace distag
