#include <distag/directory_walk.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using distag::walk_status;

// A TIFF-structured file built byte by byte in either byte order.
class tiff {
 public:
  explicit tiff(bool big_endian, std::size_t size = 2048) : big_(big_endian), bytes_(size, 0xa5) {
    bytes_[0] = bytes_[1] = big_endian ? 'M' : 'I';
    put16(2, 42);
    put32(4, 0);
  }

  void put16(std::size_t at, std::uint32_t v) {
    bytes_[at + (big_ ? 1 : 0)] = static_cast<std::uint8_t>(v & 0xff);
    bytes_[at + (big_ ? 0 : 1)] = static_cast<std::uint8_t>((v >> 8) & 0xff);
  }
  void put32(std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
      bytes_[at + (big_ ? 3 - i : i)] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xff);
    }
  }

  struct entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;  // a SHORT value goes in the first two bytes
  };

  // Writes a directory at `at` with these entries and this next pointer.
  void directory(std::size_t at, const std::vector<entry>& entries, std::uint32_t next = 0) {
    put16(at, static_cast<std::uint32_t>(entries.size()));
    std::size_t p = at + 2;
    for (const entry& e : entries) {
      put16(p, e.tag);
      put16(p + 2, e.type);
      put32(p + 4, e.count);
      put32(p + 8, 0);
      if (e.type == 3 && e.count <= 2) {
        put16(p + 8, e.value);
      } else {
        put32(p + 8, e.value);
      }
      p += 12;
    }
    put32(p, next);
  }
  void first(std::uint32_t at) { put32(4, at); }

  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  bool big_;
  std::vector<std::uint8_t> bytes_;
};

constexpr std::uint16_t undefined = 7;
constexpr std::uint16_t short_type = 3;
constexpr std::uint16_t long_type = 4;
constexpr std::uint16_t ifd_type = 13;

// What a walk over bytes reported: the blocks found and how it ended.
struct walked {
  walk_status status;
  std::vector<std::uint32_t> found;
};

struct memory {
  const std::vector<std::uint8_t>* bytes;
  std::size_t fail_at_read = SIZE_MAX;  // this read (0-based) fails
  std::size_t reads = 0;
  bool outside = false;  // a read was asked for bytes outside the file
};

bool read_memory(void* context, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  memory& m = *static_cast<memory*>(context);
  if (offset > m.bytes->size() || size > m.bytes->size() - offset) {
    m.outside = true;
    return false;
  }
  if (m.reads++ == m.fail_at_read) {
    return false;
  }
  std::memcpy(buffer, m.bytes->data() + offset, size);
  return true;
}

bool collect(void* context, std::uint32_t offset) {
  static_cast<std::vector<std::uint32_t>*>(context)->push_back(offset);
  return true;
}

walked walk(const std::vector<std::uint8_t>& bytes, std::size_t fail_at_read = SIZE_MAX) {
  memory m{&bytes, fail_at_read};
  walked w{};
  const distag::walk_source source{bytes.size(), read_memory, &m};
  w.status = distag::walk_directories(source, collect, &w.found);
  EXPECT_FALSE(m.outside) << "the walk asked for bytes outside the file";
  return w;
}

std::string describe(const walked& w) {
  std::string s;
  switch (w.status) {
    case walk_status::walked:
      s = "walked";
      break;
    case walk_status::not_tiff:
      s = "not_tiff";
      break;
    case walk_status::read_failed:
      s = "read_failed";
      break;
    case walk_status::stopped:
      s = "stopped";
      break;
  }
  for (const std::uint32_t o : w.found) {
    s += " " + std::to_string(o);
  }
  return s;
}

// A block entry: 64 UNDEFINED bytes at offset.
tiff::entry block_at(std::uint32_t offset) {
  return {distag::distortion_tag, undefined, 64, offset};
}

TEST(DirectoryWalk, FindsBlocksWhereverTheDirectoriesLead) {
  struct row {
    const char* name;
    void (*build)(tiff&);
    const char* expected;
  };
  const row rows[] = {
      {"in the first directory",
       [](tiff& t) {
         t.first(8);
         t.directory(8, {{0x0100, short_type, 1, 1}, block_at(0x360)});
       },
       "walked 864"},
      {"in a later directory of the chain",
       [](tiff& t) {
         t.first(8);
         t.directory(8, {{0x0100, short_type, 1, 1}}, 100);
         t.directory(100, {}, 200);
         t.directory(200, {block_at(0x400)});
       },
       "walked 1024"},
      {"under SubIFDs, one offset in the entry",
       [](tiff& t) {
         t.first(8);
         t.directory(8, {{distag::sub_ifds_tag, long_type, 1, 300}});
         t.directory(300, {block_at(0x500)});
       },
       "walked 1280"},
      {"under SubIFDs, a list of offsets of type IFD",
       [](tiff& t) {
         t.first(8);
         t.directory(8, {{distag::sub_ifds_tag, ifd_type, 2, 40}});
         t.put32(40, 300);
         t.put32(44, 400);
         t.directory(300, {block_at(0x500)});
         t.directory(400, {block_at(0x600)});
       },
       "walked 1280 1536"},
      {"under the Exif directory of a later directory",
       [](tiff& t) {
         t.first(8);
         t.directory(8, {}, 100);
         t.directory(100, {{distag::exif_ifd_tag, long_type, 1, 300}});
         t.directory(300, {block_at(0x500)});
       },
       "walked 1280"},
      {"a 64-byte entry of 32 SHORTs",
       [](tiff& t) {
         t.first(8);
         t.directory(8, {{distag::distortion_tag, short_type, 32, 0x360}});
       },
       "walked 864"},
      {"several blocks, in the order the walk meets them",
       [](tiff& t) {
         t.first(8);
         t.directory(8, {block_at(0x600), {distag::exif_ifd_tag, long_type, 1, 300}}, 100);
         t.directory(100, {block_at(0x400)});
         t.directory(300, {block_at(0x500)});
       },
       "walked 1536 1280 1024"},
      {"plain TIFF MaxSampleValue, one SHORT, is not the block",
       [](tiff& t) {
         t.first(8);
         t.directory(8, {{distag::distortion_tag, short_type, 1, 255}});
       },
       "walked"},
      {"MaxSampleValue of two SHORTs is not the block",
       [](tiff& t) {
         t.first(8);
         t.directory(8, {{distag::distortion_tag, short_type, 2, 255}});
       },
       "walked"},
      {"63 or 65 bytes, or a type of unknown size, are not the block",
       [](tiff& t) {
         t.first(8);
         t.directory(8, {{distag::distortion_tag, undefined, 63, 0x360},
                         {distag::distortion_tag, undefined, 65, 0x360},
                         {distag::distortion_tag, 0, 64, 0x360},
                         {distag::distortion_tag, 99, 64, 0x360}});
       },
       "walked"},
  };
  for (const bool big : {false, true}) {
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (big ? ", big-endian" : ", little-endian"));
      tiff t(big);
      r.build(t);
      EXPECT_EQ(describe(walk(t.bytes())), r.expected);
    }
  }
}

TEST(DirectoryWalk, BadStructureEndsInALineNotACrash) {
  struct row {
    const char* name;
    std::size_t size;
    void (*build)(tiff&);
    const char* expected;
  };
  const row rows[] = {
      {"no II or MM", 2048, [](tiff& t) { t.bytes()[0] = 'X'; }, "not_tiff"},
      {"mixed II and MM", 2048, [](tiff& t) { t.bytes()[1] = 'M'; }, "not_tiff"},
      {"shorter than a header", 7, [](tiff&) {}, "not_tiff"},
      {"no first directory", 2048, [](tiff& t) { t.first(0); }, "not_tiff"},
      {"first directory past the end", 2048, [](tiff& t) { t.first(4000); }, "not_tiff"},
      {"first directory's count cut off", 2048, [](tiff& t) { t.first(2047); }, "not_tiff"},
      {"first directory at the last offset 32 bits reach", 2048,
       [](tiff& t) { t.first(0xffffffff); }, "not_tiff"},
      {"entries run past the end", 64,
       [](tiff& t) {
         t.first(8);
         t.put16(8, 100);
       },
       "walked"},
      {"65535 entries in a small file", 2048,
       [](tiff& t) {
         t.first(8);
         t.put16(8, 0xffff);
       },
       "walked"},
      {"the block's data past the end", 2048,
       [](tiff& t) {
         t.first(8);
         t.directory(8, {block_at(2048 - 63), block_at(0xffffffc0), block_at(0xffffffff)});
       },
       "walked"},
      {"the last 64 bytes of the file are inside it", 2048,
       [](tiff& t) {
         t.first(8);
         t.directory(8, {block_at(2048 - 64)});
       },
       "walked 1984"},
      {"a count whose size overflows 32 bits", 2048,
       [](tiff& t) {
         t.first(8);
         // 0x40000008 DOUBLEs are 64 bytes in 32-bit arithmetic.
         t.directory(8, {{distag::distortion_tag, 12, 0x40000008, 0x360},
                         {distag::distortion_tag, undefined, 0xffffffff, 0x360}});
       },
       "walked"},
      {"a SubIFDs list past the end, or too long", 2048,
       [](tiff& t) {
         t.first(8);
         t.directory(8, {{distag::sub_ifds_tag, long_type, 0xffffffff, 40},
                         {distag::sub_ifds_tag, long_type, 4, 2040},
                         block_at(0x360)});
       },
       "walked 864"},
      {"a next pointer cut off ends the chain", 8 + 2 + 12 + 2,
       [](tiff& t) {
         t.first(8);
         t.put16(8, 1);
         t.put16(10, 0x0100);
       },
       "walked"},
      {"a chain that loops back", 2048,
       [](tiff& t) {
         t.first(8);
         t.directory(8, {block_at(0x360)}, 100);
         t.directory(100, {}, 8);
       },
       "walked 864"},
      {"a directory that is its own SubIFD and next", 2048,
       [](tiff& t) {
         t.first(8);
         t.directory(8, {{distag::sub_ifds_tag, long_type, 1, 8}, block_at(0x360)}, 8);
       },
       "walked 864"},
      {"a damaged directory is left out, the others are walked", 2048,
       [](tiff& t) {
         t.first(8);
         t.directory(8, {{distag::exif_ifd_tag, long_type, 1, 2040}}, 100);
         t.directory(100, {block_at(0x360)});
       },
       "walked 864"},
  };
  for (const bool big : {false, true}) {
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (big ? ", big-endian" : ", little-endian"));
      tiff t(big, 2048);
      r.build(t);
      t.bytes().resize(r.size);
      EXPECT_EQ(describe(walk(t.bytes())), r.expected);
    }
  }
}

TEST(DirectoryWalk, VisitsAtMostMaxDirectories) {
  // A chain of 400 directories, each with a block: a bomb is cut short.
  tiff t(false, 8 + 400 * 32);
  t.first(8);
  for (std::uint32_t i = 0; i < 400; ++i) {
    const std::uint32_t at = 8 + i * 32;
    t.directory(at, {block_at(0)}, i + 1 < 400 ? at + 32 : 0);
  }
  const walked w = walk(t.bytes());
  EXPECT_EQ(w.status, walk_status::walked);
  EXPECT_EQ(w.found.size(), distag::max_directories);
}

TEST(DirectoryWalk, AFailedReadEndsTheWalkAndKeepsWhatWasFound) {
  tiff t(false);
  t.first(8);
  t.directory(8, {block_at(0x360)}, 100);
  t.directory(100, {block_at(0x400)});
  // Reads: header, count, entries, next; then the second directory's count.
  EXPECT_EQ(describe(walk(t.bytes(), 0)), "read_failed");
  EXPECT_EQ(describe(walk(t.bytes(), 4)), "read_failed 864");
  EXPECT_EQ(describe(walk(t.bytes())), "walked 864 1024");
}

TEST(DirectoryWalk, StopsWhenAskedTo) {
  tiff t(true);
  t.first(8);
  t.directory(8, {block_at(0x360), block_at(0x400)});
  int calls = 0;
  memory m{&t.bytes()};
  const distag::walk_source with_memory{t.bytes().size(), read_memory, &m};
  const auto stop = [](void* context, std::uint32_t) {
    ++*static_cast<int*>(context);
    return false;
  };
  EXPECT_EQ(distag::walk_directories(with_memory, stop, &calls), walk_status::stopped);
  EXPECT_EQ(calls, 1);
}

}  // namespace
