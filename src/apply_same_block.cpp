#include "apply_same_block.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "failure.h"
#include "listed_name.h"
#include "spread_work.h"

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

// The names to look up, and where each one's place goes.
struct lookup {
  const checked_listing& l;
  bool follow_links;
  place* places;
  bool* found;
};

void look_up(std::size_t i, void* context) {
  const lookup& k = *static_cast<const lookup*>(context);
  char name[max_listing_line + 1];
  const listing_entry line = parse_at(k.l.text, k.l.starts[i]);
  std::copy(k.l.text.bytes + k.l.starts[i], k.l.text.bytes + k.l.starts[i] + line.name_length,
            name);
  name[line.name_length] = '\0';
  place& p = k.places[i];
  p = place{0, 0, line.offset, i};
  std::uint64_t size = 0;
  k.found[i] = place_of_listed_name(name, k.follow_links, p.volume, p.index, size);
}

// Lookups in flight at once: on a cold cache each costs a device latency
// or more (its folder, its inode), so many at once take little more time
// than one; on a warm cache a thread costs less than a few dozen lookups.
constexpr std::size_t most_lookups = 32;
constexpr std::size_t names_a_thread = 32;

}  // namespace

int refuse_names_of_one_block(const checked_listing& l, const char* listing, bool follow_links) {
  if (l.count < 2) {
    return 0;
  }
  auto* places = static_cast<place*>(std::malloc(l.count * sizeof(place)));
  auto* found = static_cast<bool*>(std::malloc(l.count * sizeof(bool)));
  if (places == nullptr || found == nullptr) {
    std::free(places);
    std::free(found);
    return fail(stderr, "Can't read %s: out of memory\n", listing);
  }
  lookup k{l, follow_links, places, found};
  const std::size_t threads = l.count / names_a_thread + 1;
  spread_work(l.count, threads < most_lookups ? threads : most_lookups, look_up, &k);
  std::size_t count = 0;
  for (std::size_t i = 0; i < l.count; ++i) {
    if (found[i]) {
      places[count++] = places[i];
    }
  }
  std::free(found);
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
