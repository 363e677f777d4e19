/*
 * Tests walk_directories and walk_file against TIFF and BigTIFF files that the tiff class builds
 * byte by byte in memory. Every read goes through read_memory, which serves zeros past the vector,
 * counts reads and bytes, and can fail one read on request. The walk helper runs walk_directories
 * with collect and checks on every run that the walk asked for nothing outside the file, stayed
 * within max_walk_reads and max_walk_bytes, and left the shared scratch all zero. describe then
 * turns the status and the found offsets into one string, which is compared with each table row.
 * Most tables run every row in both byte orders, and some in both widths.
 */
#include <distag/directory_walk.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using distag::walk_status;

// A TIFF-structured file built byte by byte, in either byte order, classic
// or BigTIFF.
class tiff {
 public:
  // Unwritten bytes are 0xa5, not zero, so a walk that reads past what a row built meets filler
  // rather than zeros; the first-directory offset stays 0 until first() sets it.
  explicit tiff(bool big_endian, std::size_t size = 2048, bool bigtiff = false)
      : big_(big_endian), bigtiff_(bigtiff), bytes_(size, 0xa5) {
    bytes_[0] = bytes_[1] = big_endian ? 'M' : 'I';
    if (bigtiff) {
      // BigTIFF header: magic 43, offset size 8, a reserved 0, and an 8-byte first offset at 8, 16
      // bytes in all.
      put16(2, 43);
      put16(4, 8);
      put16(6, 0);
      put64(8, 0);
    } else {
      put16(2, 42);
      put32(4, 0);
    }
  }

  void put16(std::size_t at, std::uint64_t v) { put(at, v, 2); }
  void put32(std::size_t at, std::uint64_t v) { put(at, v, 4); }
  void put64(std::size_t at, std::uint64_t v) { put(at, v, 8); }
  // An offset or a count of this file's width.
  void put_offset(std::size_t at, std::uint64_t v) { put(at, v, offset_size()); }

  struct entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint64_t count;
    std::uint64_t value;  // a SHORT value goes in the first two bytes
  };

  // Widths of classic TIFF and BigTIFF, matching tiff_format's defaults and its use_bigtiff.
  std::size_t offset_size() const { return bigtiff_ ? 8 : 4; }
  std::size_t entry_size() const { return bigtiff_ ? 20 : 12; }
  std::size_t count_size() const { return bigtiff_ ? 8 : 2; }

  // Writes a directory at `at` with these entries and this next pointer.
  void directory(std::size_t at, const std::vector<entry>& entries, std::uint64_t next = 0) {
    // The entry count takes count_size bytes: 2 in classic TIFF, 8 in BigTIFF.
    put(at, entries.size(), count_size());
    std::size_t p = at + count_size();
    for (const entry& e : entries) {
      put16(p, e.tag);
      put16(p + 2, e.type);
      put_offset(p + 4, e.count);
      // The value field follows the 2-byte tag, the 2-byte type and a count of the offset width:
      // it starts at p + 8 in classic TIFF and p + 12 in BigTIFF.
      const std::size_t field = p + 4 + offset_size();
      // The field is zeroed first, so a value shorter than the field leaves zeros, not filler, in
      // the rest of it.
      put_offset(field, 0);
      // SHORT, LONG and IFD values that fit the field are written as values at their type's width;
      // anything else, such as 64 UNDEFINED bytes, is written as an offset of the file's width.
      if (e.type == 3 && e.count * 2 <= offset_size()) {
        put16(field, e.value);
      } else if ((e.type == 4 || e.type == 13) && e.count * 4 <= offset_size()) {
        put32(field, e.value);  // left-justified in BigTIFF's 8-byte field
      } else {
        put_offset(field, e.value);
      }
      p += entry_size();
    }
    // The next pointer follows the last entry; 0 ends the chain.
    put_offset(p, next);
  }
  // The size of a directory of n entries, with its count and next pointer.
  std::size_t directory_size(std::size_t n) const {
    // A classic directory of 2 entries takes 2 + 2 * 12 + 4 = 30 bytes; in BigTIFF it takes 8 + 2
    // * 20 + 8 = 56.
    return count_size() + n * entry_size() + offset_size();
  }
  // The first-directory offset sits after the magic: at 4 in classic TIFF, at 8 in BigTIFF.
  void first(std::uint64_t at) { put(bigtiff_ ? 8 : 4, at, offset_size()); }

  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  void put(std::size_t at, std::uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      // Byte i, counted from the low end, goes to at + i, or to at + n - 1 - i for big-endian:
      // put16(2, 42) big-endian sets byte 2 to 0 and byte 3 to 42.
      bytes_[at + (big_ ? n - 1 - i : i)] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xff);
    }
  }

  bool big_;
  bool bigtiff_;
  std::vector<std::uint8_t> bytes_;
};

// Field type codes, numbered as the TIFF types in tiff_format.h.
constexpr std::uint16_t undefined = 7;
constexpr std::uint16_t short_type = 3;
constexpr std::uint16_t long_type = 4;
constexpr std::uint16_t ifd_type = 13;

constexpr std::uint16_t sshort_type = 8;
constexpr std::uint16_t float_type = 11;
constexpr std::uint16_t long8_type = 16;
constexpr std::uint16_t ifd8_type = 18;

// What a walk over bytes reported: the blocks found, how it ended, and
// what it asked of the file.
struct walked {
  walk_status status;
  std::vector<std::uint64_t> found;
  std::uint64_t reads = 0;
  std::uint64_t bytes_read = 0;
};

// The file as the walk reads it: the bytes, then zeros up to size (a large
// sparse file), a read that fails on request, and a count of what was read.
struct memory {
  const std::vector<std::uint8_t>* bytes;
  std::uint64_t size;
  // SIZE_MAX means no read fails; reads are numbered from 0 among those inside the file.
  std::size_t fail_at_read = SIZE_MAX;  // this read (0-based) fails
  std::uint64_t reads = 0;
  std::uint64_t bytes_read = 0;
  bool outside = false;  // a read was asked for bytes outside the file
};

bool read_memory(void* context, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  memory& m = *static_cast<memory*>(context);
  // Written as a subtraction so that a huge offset plus size cannot wrap; a request outside the
  // file is flagged and not counted as a read.
  if (offset > m.size || size > m.size - offset) {
    m.outside = true;
    return false;
  }
  // The read is counted before the failure check, so the failing read counts too.
  if (m.reads++ == m.fail_at_read) {
    return false;
  }
  m.bytes_read += size;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint64_t at = offset + i;
    // Past the vector, up to size, the file reads as zeros.
    buffer[i] = at < m.bytes->size() ? (*m.bytes)[static_cast<std::size_t>(at)] : 0;
  }
  return true;
}

// Records each offset in the order reported and tells the walk to go on.
bool collect(void* context, std::uint64_t offset) {
  static_cast<std::vector<std::uint64_t>*>(context)->push_back(offset);
  return true;
}

// The walk's scratch, shared by every walk of these tests as the tools
// share theirs; each walk must leave it zeroed.
distag::walk_memory& scratch() {
  // One scratch, reused by every walk in the process; after each walk, all_zero checks that it was
  // handed back zeroed.
  static const auto memory = std::make_unique<distag::walk_memory>();
  return *memory;
}

bool all_zero(const distag::walk_memory& m) {
  static const auto zero = std::make_unique<distag::walk_memory>();
  // Compares byte by byte with a value-initialized walk_memory.
  return std::memcmp(&m, zero.get(), sizeof m) == 0;
}

walked walk(const std::vector<std::uint8_t>& bytes, std::size_t fail_at_read = SIZE_MAX,
            std::uint64_t size = 0) {
  // A size of 0 means the vector's length; a larger size makes a sparse file whose tail reads as
  // zeros.
  memory m{&bytes, size != 0 ? size : bytes.size(), fail_at_read};
  walked w{};
  const distag::walk_source source{m.size, read_memory, &m};
  w.status = distag::walk_directories(source, collect, &w.found, scratch());
  w.reads = m.reads;
  w.bytes_read = m.bytes_read;
  EXPECT_FALSE(m.outside) << "the walk asked for bytes outside the file";
  // Whatever the file, the walk stays within its budget.
  EXPECT_LE(m.reads, distag::max_walk_reads);
  EXPECT_LE(m.bytes_read, distag::max_walk_bytes);
  EXPECT_TRUE(all_zero(scratch())) << "the walk left its scratch memory dirty";
  return w;
}

std::string describe(const walked& w) {
  std::string s;
  // The status's name, then each found offset in decimal in the order reported, as in "walked 864
  // 1024".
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
    case walk_status::too_many_directories:
      s = "too_many_directories";
      break;
    case walk_status::too_much_work:
      s = "too_much_work";
      break;
    case walk_status::too_many_blocks:
      s = "too_many_blocks";
      break;
    case walk_status::cut_off:
      s = "cut_off";
      break;
  }
  for (const std::uint64_t o : w.found) {
    s += " " + std::to_string(o);
  }
  return s;
}

// A block entry: 64 UNDEFINED bytes at offset.
tiff::entry block_at(std::uint64_t offset) {
  // 64 bytes cannot fit a value field, so tiff::directory writes offset into the field.
  return {distag::distortion_tag, undefined, 64, offset};
}

// Expected offsets are in decimal: 0x360 is 864, 0x400 is 1024, 0x500 is 1280 and 0x600 is 1536.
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
         // The first directory starts at 8, just after the classic header.
         t.directory(8, {{0x0100, short_type, 1, 1}, block_at(0x360)});
       },
       "walked 864"},
      {"in a later directory of the chain",
       [](tiff& t) {
         t.first(8);
         t.directory(8, {{0x0100, short_type, 1, 1}}, 100);
         // An empty directory still passes the chain on through its next pointer.
         t.directory(100, {}, 200);
         t.directory(200, {block_at(0x400)});
       },
       "walked 1024"},
      {"under SubIFDs, one offset in the entry",
       [](tiff& t) {
         t.first(8);
         // One LONG fits the 4-byte field, so 300 is the SubIFD's offset itself.
         t.directory(8, {{distag::sub_ifds_tag, long_type, 1, 300}});
         t.directory(300, {block_at(0x500)});
       },
       "walked 1280"},
      {"under SubIFDs, a list of offsets of type IFD",
       [](tiff& t) {
         t.first(8);
         // Two IFD offsets take 8 bytes, more than the classic field holds, so 40 is where the
         // list of offsets lies.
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
         // 32 SHORTs are 64 bytes, the block's size.
         t.directory(8, {{distag::distortion_tag, short_type, 32, 0x360}});
       },
       "walked 864"},
      {"several blocks, in the order the walk meets them",
       [](tiff& t) {
         t.first(8);
         // The expected order puts the Exif directory's block, 1280, before the block of the next
         // directory in the chain, 1024.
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
         // 63 and 65 bytes miss the size by one; types 0 and 99 have no known size, so their
         // counts give no byte length.
         t.directory(8, {{distag::distortion_tag, undefined, 63, 0x360},
                         {distag::distortion_tag, undefined, 65, 0x360},
                         {distag::distortion_tag, 0, 64, 0x360},
                         {distag::distortion_tag, 99, 64, 0x360}});
       },
       "walked"},
  };
  // Every row runs in both byte orders and must give the same string.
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
      {"shorter than a header", 7, [](tiff&) {}, "cut_off"},
      {"no first directory", 2048, [](tiff& t) { t.first(0); }, "not_tiff"},
      {"first directory past the end", 2048, [](tiff& t) { t.first(4000); }, "cut_off"},
      {"first directory's count cut off", 2048, [](tiff& t) { t.first(2047); }, "cut_off"},
      {"first directory at the last offset 32 bits reach", 2048,
       [](tiff& t) { t.first(0xffffffff); }, "cut_off"},
      {"entries run past the end", 64,
       [](tiff& t) {
         t.first(8);
         // A count of 100 entries needs 1200 bytes after offset 10, far more than the 64-byte file
         // has.
         t.put16(8, 100);
       },
       "cut_off"},
      {"65535 entries in a small file", 2048,
       [](tiff& t) {
         t.first(8);
         // 0xffff entries would need 65535 * 12 = 786,420 bytes.
         t.put16(8, 0xffff);
       },
       "cut_off"},
      {"the block's data past the end", 2048,
       [](tiff& t) {
         t.first(8);
         // 1985 + 64 runs one byte past 2048; 0xffffffc0 + 64 and 0xffffffff + 64 pass 2^32, so
         // they would wrap in 32-bit arithmetic.
         t.directory(8, {block_at(2048 - 63), block_at(0xffffffc0), block_at(0xffffffff)});
       },
       "walked"},
      {"the last 64 bytes of the file are inside it", 2048,
       [](tiff& t) {
         t.first(8);
         // 1984 + 64 = 2048 ends exactly at the end of the file, so the block is still inside.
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
         // 0xffffffff LONGs are far too long, and 4 LONGs at 2040 end at 2056, past 2048; the
         // block after them is still found.
         t.directory(8, {{distag::sub_ifds_tag, long_type, 0xffffffff, 40},
                         {distag::sub_ifds_tag, long_type, 4, 2040},
                         block_at(0x360)});
       },
       "walked 864"},
      {"a next pointer cut off ends the chain", 8 + 2 + 12 + 2,
       [](tiff& t) {
         // The file is 24 bytes: the entry ends at 22, which leaves only two of the next pointer's
         // four bytes.
         t.first(8);
         t.put16(8, 1);
         t.put16(10, 0x0100);
       },
       "cut_off"},
      {"a chain that loops back", 2048,
       [](tiff& t) {
         t.first(8);
         t.directory(8, {block_at(0x360)}, 100);
         // The second directory's next pointer leads back to the first, which is not walked again,
         // so its block is found once.
         t.directory(100, {}, 8);
       },
       "walked 864"},
      {"a directory that is its own SubIFD and next", 2048,
       [](tiff& t) {
         t.first(8);
         // Both the SubIFD offset and the next pointer name 8 itself.
         t.directory(8, {{distag::sub_ifds_tag, long_type, 1, 8}, block_at(0x360)}, 8);
       },
       "walked 864"},
      {"a directory cut off is left out, the others are walked", 2048,
       [](tiff& t) {
         t.first(8);
         // The Exif directory at 2040 has its count inside the file but its entries past the end:
         // cut_off is reported, yet the chain's next directory is still walked.
         t.directory(8, {{distag::exif_ifd_tag, long_type, 1, 2040}}, 100);
         t.directory(100, {block_at(0x360)});
       },
       "cut_off 864"},
  };
  for (const bool big : {false, true}) {
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (big ? ", big-endian" : ", little-endian"));
      tiff t(big, 2048);
      r.build(t);
      // The file is truncated after building, so a row can cut it anywhere, down to 7 bytes of
      // header.
      t.bytes().resize(r.size);
      EXPECT_EQ(describe(walk(t.bytes())), r.expected);
    }
  }
}

TEST(DirectoryWalk, AFailedReadEndsTheWalkAndKeepsWhatWasFound) {
  // 8192 bytes leave room for a second directory at 5000, which the walk reads apart from the
  // head.
  tiff t(false, 8192);
  t.first(8);
  t.directory(8, {block_at(0x360)}, 5000);
  t.directory(5000, {block_at(0x400)});
  // Reads: the head, which holds the first directory; then the second
  // directory's count.
  EXPECT_EQ(describe(walk(t.bytes(), 0)), "read_failed");
  // Failing the second read ends the walk after the first directory's block, which stays in the
  // result.
  EXPECT_EQ(describe(walk(t.bytes(), 1)), "read_failed 864");
  EXPECT_EQ(describe(walk(t.bytes())), "walked 864 1024");
}

TEST(DirectoryWalk, StopsWhenAskedTo) {
  tiff t(true);
  t.first(8);
  t.directory(8, {block_at(0x360), block_at(0x400)});
  int calls = 0;
  memory m{&t.bytes(), t.bytes().size()};
  const distag::walk_source with_memory{t.bytes().size(), read_memory, &m};
  // The callback counts its calls and returns false, which tells the walk to stop at the first
  // block.
  const auto stop = [](void* context, std::uint64_t) {
    ++*static_cast<int*>(context);
    return false;
  };
  EXPECT_EQ(distag::walk_directories(with_memory, stop, &calls, scratch()), walk_status::stopped);
  // The walk stops at once, so the second block, 0x400, is never reported.
  EXPECT_EQ(calls, 1);
  // Even a stopped walk hands its scratch back zeroed.
  EXPECT_TRUE(all_zero(scratch()));
}

// Rows that a walk must get right and that an earlier walk got right only
// by chance: each fails when the check it names is taken out.
TEST(DirectoryWalk, ChecksThatOnceHadNoRow) {
  struct row {
    const char* name;
    void (*build)(tiff&);
    const char* expected;
  };
  const row rows[] = {
      {"an offset list longer than one read: the block is under the 40th",
       [](tiff& t) {
         t.first(8);
         t.directory(8, {{distag::sub_ifds_tag, long_type, 40, 100}});
         // The first 39 offsets are 0; only the 40th, 400, leads to the block's directory.
         for (std::uint32_t i = 0; i < 40; ++i) {
           t.put32(100 + 4 * i, i < 39 ? 0 : 400);
         }
         t.directory(400, {block_at(0x600)});
       },
       "walked 1536"},
      {"a directory longer than one read: the block is its 40th entry",
       [](tiff& t) {
         t.first(8);
         // 39 plain entries put the block 40th, at 8 + 2 + 39 * 12 = 478 bytes into the file.
         std::vector<tiff::entry> entries(39, tiff::entry{0x0100, short_type, 1, 1});
         entries.push_back(block_at(0x600));
         t.directory(8, entries);
       },
       "walked 1536"},
      {"32 SSHORTs are 64 bytes",
       [](tiff& t) {
         t.first(8);
         // SSHORT is 2 bytes, FLOAT 4 and LONG8 8, so these three counts each make 64 bytes.
         t.directory(8, {{distag::distortion_tag, sshort_type, 32, 0x600}});
       },
       "walked 1536"},
      {"16 FLOATs are 64 bytes",
       [](tiff& t) {
         t.first(8);
         t.directory(8, {{distag::distortion_tag, float_type, 16, 0x600}});
       },
       "walked 1536"},
      {"8 LONG8s are 64 bytes",
       [](tiff& t) {
         t.first(8);
         t.directory(8, {{distag::distortion_tag, long8_type, 8, 0x600}});
       },
       "walked 1536"},
      {"XM is not a byte order",
       [](tiff& t) {
         // A valid directory follows, so only the byte order makes these rows not_tiff.
         t.bytes()[0] = 'X';
         t.bytes()[1] = 'M';
         t.first(8);
         t.directory(8, {block_at(0x600)});
       },
       "not_tiff"},
      {"MI is not a byte order",
       [](tiff& t) {
         t.bytes()[0] = 'M';
         t.bytes()[1] = 'I';
         t.first(8);
         t.directory(8, {block_at(0x600)});
       },
       "not_tiff"},
      {"IX is not a byte order",
       [](tiff& t) {
         t.bytes()[0] = 'I';
         t.bytes()[1] = 'X';
         t.first(8);
         t.directory(8, {block_at(0x600)});
       },
       "not_tiff"},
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

TEST(DirectoryWalk, MaxSampleValueOfThirtyTwoSamplesIsNotABlock) {
  struct row {
    const char* name;
    std::vector<tiff::entry> entries;
    const char* expected;
  };
  // 32 SHORTs at 0x600, which are taken as a block unless the same directory gives 32 samples per
  // pixel.
  const tiff::entry shorts{distag::distortion_tag, short_type, 32, 0x600};
  const tiff::entry samples32{distag::samples_per_pixel_tag, short_type, 1, 32};
  const row rows[] = {
      {"32 SHORTs with 32 samples per pixel", {samples32, shorts}, "walked"},
      {"the samples given after the entry", {shorts, samples32}, "walked"},
      {"samples as a LONG", {{distag::samples_per_pixel_tag, long_type, 1, 32}, shorts}, "walked"},
      {"32 SHORTs with 3 samples per pixel",
       {{distag::samples_per_pixel_tag, short_type, 1, 3}, shorts},
       "walked 1536"},
      {"32 SHORTs and no samples per pixel", {shorts}, "walked 1536"},
      {"64 UNDEFINED bytes with 32 samples per pixel", {samples32, block_at(0x600)}, "walked 1536"},
      {"the same bytes as SHORTs and as UNDEFINED, 32 samples",
       {samples32, shorts, block_at(0x600)},
       "walked 1536"},
  };
  for (const bool big : {false, true}) {
    for (const bool bigtiff : {false, true}) {
      for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + (big ? ", big-endian" : ", little-endian") +
                     (bigtiff ? ", BigTIFF" : ""));
        tiff t(big, 2048, bigtiff);
        // 16 lies past both headers, the 8 bytes of classic TIFF and the 16 of BigTIFF.
        t.first(16);
        t.directory(16, r.entries);
        EXPECT_EQ(describe(walk(t.bytes())), r.expected);
      }
    }
  }
  // 32 samples in one directory say nothing of the next one's entry.
  tiff t(false);
  t.first(8);
  t.directory(8, {samples32, shorts}, 200);
  // The second directory's 32 SHORTs, at 0x700 = 1792, are a block, since that directory gives no
  // samples per pixel of its own.
  t.directory(200, {{distag::distortion_tag, short_type, 32, 0x700}});
  EXPECT_EQ(describe(walk(t.bytes())), "walked 1792");
}

TEST(DirectoryWalk, BigTiffIsWalkedLikeClassicTiff) {
  struct row {
    const char* name;
    std::size_t size;
    void (*build)(tiff&);
    const char* expected;
  };
  const row rows[] = {
      {"a block in the first directory", 2048,
       [](tiff& t) {
         t.first(16);
         t.directory(16, {{0x0100, short_type, 1, 1}, block_at(0x600)});
       },
       "walked 1536"},
      {"a chain, SubIFDs inline as LONG8 and as two LONGs, an IFD8 list", 4096,
       [](tiff& t) {
         t.first(16);
         // One LONG8 fits BigTIFF's 8-byte field, so 200 is the SubIFD itself; three IFD8s take 24
         // bytes and so lie in a list at 1000.
         t.directory(16, {{distag::sub_ifds_tag, long8_type, 1, 200}}, 100);
         t.directory(100, {{distag::exif_ifd_tag, ifd8_type, 3, 1000}});
         t.put64(1000, 300);
         // A 0 among the offsets leads to no block.
         t.put64(1008, 0);
         t.put64(1016, 400);
         t.directory(200, {block_at(0x800)});
         t.directory(300, {{distag::sub_ifds_tag, long_type, 2, 0}});
         t.put32(300 + 8 + 12, 500);  // the two LONGs fill the 8-byte field
         t.put32(300 + 8 + 16, 600);
         t.directory(400, {block_at(0x900)});
         t.directory(500, {block_at(0xa00)});
         t.directory(600, {block_at(0xb00)});
       },
       "walked 2048 2304 2560 2816"},
      {"an offset size other than 8", 2048,
       [](tiff& t) {
         // An offset size of 4 in a BigTIFF header is rejected even though a valid directory
         // follows.
         t.put16(4, 4);
         t.first(16);
         t.directory(16, {block_at(0x600)});
       },
       "not_tiff"},
      {"a reserved word that is not 0", 2048,
       [](tiff& t) {
         t.put16(6, 1);
         t.first(16);
         t.directory(16, {block_at(0x600)});
       },
       "not_tiff"},
      {"a header cut short", 12, [](tiff&) {}, "cut_off"},
      {"a first directory past 32 bits", 2048, [](tiff& t) { t.first(0x100000010); }, "cut_off"},
      {"a count past the file", 2048,
       [](tiff& t) {
         t.first(16);
         // A count of 2^64 - 1 entries runs far past the file.
         t.put64(16, 0xffffffffffffffff);
       },
       "cut_off"},
      {"an entry count of 2^60 that wraps to a small size", 2048,
       [](tiff& t) {
         t.first(16);
         // In 64 bits, 0x1000000000000040 bytes is huge though its low 32 bits are 64, and
         // 0x2000000000000002 LONG8s times 8 wraps to 16; neither may pass as a size that fits.
         t.directory(16, {{distag::distortion_tag, undefined, 0x1000000000000040, 0x600},
                          {distag::sub_ifds_tag, long8_type, 0x2000000000000002, 40}});
       },
       "walked"},
  };
  for (const bool big : {false, true}) {
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (big ? ", big-endian" : ", little-endian"));
      // At least 16 bytes, so the header can be written before resize cuts it to 12.
      tiff t(big, r.size > 16 ? r.size : 16, true);
      r.build(t);
      t.bytes().resize(r.size);
      EXPECT_EQ(describe(walk(t.bytes())), r.expected);
    }
  }
}

TEST(DirectoryWalk, BigTiffReachesPast4GiB) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    tiff t(big, 2048, true);
    t.first(16);
    // One block lies at 2^32 = 4294967296, beyond any 32-bit offset; it is reported before 0x600
    // because its entry comes first.
    t.directory(16, {block_at(0x100000000), block_at(0x600)});
    // The file is 4 GiB and 64 bytes long; past the vector it reads zeros.
    EXPECT_EQ(describe(walk(t.bytes(), SIZE_MAX, 0x100000040)), "walked 4294967296 1536");
  }
}

TEST(DirectoryWalk, EachBlockIsReportedOnce) {
  // One directory with the same block entry 10,000 times, and a second one
  // under SubIFDs with it again and another block: two blocks in all.
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    tiff t(big, 200000);
    t.first(8);
    // 10,000 identical entries; a classic count of 10,001 still fits in 2 bytes.
    std::vector<tiff::entry> entries(10000, block_at(160000));
    entries.push_back({distag::sub_ifds_tag, long_type, 1, 150000});
    t.directory(8, entries);
    t.directory(150000, {block_at(170000), block_at(160000)});
    // 160000 appears once, though it is met 10,001 times across the two directories.
    EXPECT_EQ(describe(walk(t.bytes())), "walked 160000 170000");
  }
}

TEST(DirectoryWalk, OverlappingDirectoriesShowTheirBlockOnce) {
  // 100 directories each start 12 bytes after the one before, so that each
  // one's entries are the next one's: every one holds the same entry. Each
  // count is the high half of the entry before it (little-endian), 1.
  tiff t(false, 0x10000 + 64);
  constexpr std::uint32_t block = 0x10000;  // its high half, 1, is the next count
  t.first(8);
  t.directory(8, {{distag::sub_ifds_tag, long_type, 100, 4000}});
  for (std::uint32_t k = 0; k < 100; ++k) {
    // Directory k starts at 100 + 12k, one entry past the directory before it.
    t.put32(4000 + 4 * k, 100 + 12 * k);
  }
  // This is directory 0's count; each later count is written by the entry loop as part of a value.
  t.put16(100, 1);
  // One more entry than there are directories, so the bytes after the last directory's entry are
  // written too.
  for (std::uint32_t k = 0; k < 101; ++k) {
    const std::size_t p = 102 + 12 * k;
    t.put16(p, distag::distortion_tag);
    t.put16(p + 2, undefined);
    t.put32(p + 4, 64);
    // The block offset 0x10000, whose high half, 1, is the next directory's count.
    t.put32(p + 8, block);
  }
  const walked w = walk(t.bytes());
  EXPECT_EQ(describe(w), "walked 65536");
}

TEST(DirectoryWalk, AListMetAgainIsNotReadAgain) {
  // 2,000 SubIFDs entries share one list of 10,000 offsets: it is read once.
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    constexpr std::uint32_t list = 30000;
    // The list of 10,000 LONGs fills 30000 to 70000, the end of the file.
    tiff t(big, list + 4 * 10000);
    t.first(8);
    // 2000 entries, each naming the same list of 10,000 offsets.
    std::vector<tiff::entry> entries(2000, {distag::sub_ifds_tag, long_type, 10000, list});
    entries.push_back(block_at(26000));
    t.directory(8, entries);
    for (std::uint32_t i = 0; i < 10000; ++i) {
      t.put32(list + 4 * i, i == 9999 ? 25000 : 0);
    }
    t.directory(25000, {block_at(26100)});
    const walked w = walk(t.bytes());
    EXPECT_EQ(describe(w), "walked 26000 26100");
    // The head, the entries, the list once, and little else.
    EXPECT_LT(w.bytes_read, distag::walk_head_size + std::size_t{2001 * 12 + 4 * 10000 + 200});
  }
}

TEST(DirectoryWalk, AChainOfTenThousandPagesIsWalkedToItsEnd) {
  for (const bool bigtiff : {false, true}) {
    SCOPED_TRACE(bigtiff ? "BigTIFF" : "classic");
    constexpr std::size_t pages = 10000;
    // Built only to learn the size of a two-entry directory in this width: 30 classic, 56 BigTIFF.
    tiff probe(false, 64, bigtiff);
    const std::size_t step = probe.directory_size(2);
    // 16 clears either header.
    const std::size_t start = 16;
    tiff t(false, start + pages * step + 64, bigtiff);
    t.first(start);
    const std::size_t block = start + pages * step;
    for (std::size_t i = 0; i < pages; ++i) {
      const std::size_t at = start + i * step;
      const bool last = i + 1 == pages;
      // Each page holds two plain entries and points to the next page; on the last page the second
      // entry is the block, and the next pointer is 0.
      t.directory(at,
                  {{0x0100, short_type, 1, 1},
                   last ? block_at(block) : tiff::entry{0x0101, short_type, 1, 1}},
                  last ? 0 : at + step);
    }
    EXPECT_EQ(describe(walk(t.bytes())), "walked " + std::to_string(block));
  }
}

TEST(DirectoryWalk, LimitsStopTheWalkAndSaySo) {
  // Past max_directories pages: the blocks of the first pages stand.
  {
    const std::size_t pages = distag::max_directories + 1;
    // A one-entry classic directory takes 2 + 12 + 4 = 18 bytes, so the pages lie end to end.
    tiff t(false, 8 + pages * 18 + 64);
    t.first(8);
    const std::uint32_t block = static_cast<std::uint32_t>(8 + pages * 18);
    for (std::size_t i = 0; i < pages; ++i) {
      const std::size_t at = 8 + i * 18;
      // Only the first page and the last name the block; the walk never reaches the last.
      t.directory(at, {block_at(i == 0 || i + 1 == pages ? block : 0)},
                  i + 1 < pages ? at + 18 : 0);
    }
    const walked w = walk(t.bytes());
    EXPECT_EQ(w.status, walk_status::too_many_directories);
    // The 0 of the other pages is the header's place: no block.
    EXPECT_EQ(w.found, (std::vector<std::uint64_t>{block}));
  }
  // A list longer than the whole budget of work.
  {
    // One more LONG than the budget has units, so the list alone overspends it.
    const std::uint32_t count = static_cast<std::uint32_t>(distag::max_walk_work) + 1;
    tiff t(true, 100 + std::size_t{4} * count + 64);
    t.first(8);
    const std::uint32_t block = 100 + 4 * count;
    // The block entry comes before the SubIFDs list, so the block is found before the budget runs
    // out.
    t.directory(8, {block_at(block), {distag::sub_ifds_tag, long_type, count, 100}});
    EXPECT_EQ(describe(walk(t.bytes())), "too_much_work " + std::to_string(block));
  }
  // Directories of 65,535 entries each, until the budget is spent: the
  // 17th is one too many. Each is every other one's SubIFD list too.
  {
    constexpr std::size_t per = 65535;
    constexpr std::size_t directories = 17;
    tiff t(false, 8 + directories * (2 + per * 12 + 4) + 64);
    t.first(8);
    std::vector<tiff::entry> entries(per, tiff::entry{0x0100, short_type, 1, 1});
    // Each directory's first entry is the block in the file's last 64 bytes, the same block every
    // time.
    entries[0] = block_at(static_cast<std::uint32_t>(t.bytes().size() - 64));
    for (std::size_t i = 0; i < directories; ++i) {
      const std::size_t at = 8 + i * (2 + per * 12 + 4);
      const bool last = i + 1 == directories;
      t.directory(at, entries, last ? 0 : at + 2 + per * 12 + 4);
    }
    const walked w = walk(t.bytes());
    EXPECT_EQ(w.status, walk_status::too_much_work);
    // The same block, met in each directory, counts once.
    EXPECT_EQ(w.found.size(), 1U);
  }
  // More distinct blocks than max_blocks: the first ones stand.
  {
    tiff t(true, 8192);
    t.first(8);
    std::vector<tiff::entry> entries;
    for (std::uint32_t i = 0; i <= distag::max_blocks; ++i) {
      // max_blocks + 1 distinct blocks, 64 bytes apart, starting at 2048.
      entries.push_back(block_at(2048 + 64 * i));
    }
    t.directory(8, {{distag::sub_ifds_tag, long_type, 1, 1000}});
    t.directory(1000, entries);
    const walked w = walk(t.bytes());
    EXPECT_EQ(w.status, walk_status::too_many_blocks);
    EXPECT_EQ(w.found.size(), distag::max_blocks);
  }
}

// The whole result of a walk over bytes, and what it asked of the file.
struct full_walk {
  distag::walk_result result;
  std::uint64_t reads;
};

// Like walk, but goes through walk_file and keeps its whole result; it does not check the read
// budget.
full_walk walk_whole(const std::vector<std::uint8_t>& bytes) {
  memory m{&bytes, bytes.size()};
  const distag::walk_source source{m.size, read_memory, &m};
  full_walk w{};
  distag::walk_file(source, scratch(), w.result);
  w.reads = m.reads;
  EXPECT_FALSE(m.outside) << "the walk asked for bytes outside the file";
  EXPECT_TRUE(all_zero(scratch())) << "the walk left its scratch memory dirty";
  return w;
}

// Offsets of the blocks a walk found, each followed by "!" when it
// overlaps the file's structure.
std::string blocks_of(const distag::walk_result& r) {
  std::string s;
  for (std::size_t i = 0; i < r.block_count; ++i) {
    // An entry that overlaps the structure gets a "!", as in "1024! 1536".
    s += (s.empty() ? "" : " ") + std::to_string(r.blocks[i].offset) +
         (r.blocks[i].overlaps_structure ? "!" : "");
  }
  return s;
}

TEST(DirectoryWalk, ABlockOverlappingTheStructureIsNoBlock) {
  struct row {
    const char* name;
    void (*build)(tiff&);
    const char* expected;
  };
  // The first directory lies at 8: a count, one or two entries, and the
  // next offset, so 8 + 2 + 12 + 4 = 26 bytes for one entry.
  const row rows[] = {
      {"over the header", [](tiff& t) { t.directory(8, {block_at(4)}); }, "4!"},
      {"over its own directory", [](tiff& t) { t.directory(8, {block_at(20)}); }, "20!"},
      {"over the first directory's next offset", [](tiff& t) { t.directory(8, {block_at(22)}); },
       "22!"},
      {"ending where the directory starts",
       [](tiff& t) {
         // A directory at 200 and a block at 136 that ends at 200: ranges that touch, end to
         // start, do not overlap.
         t.first(200);
         t.directory(200, {block_at(136)});
       },
       "136"},
      {"starting where the directory ends", [](tiff& t) { t.directory(8, {block_at(26)}); }, "26"},
      {"over a directory met after it",
       [](tiff& t) {
         // The block at 0x400 covers 0x400 to 0x43f, so the later directory at 0x420 lies inside
         // it.
         t.directory(8, {block_at(0x400)}, 0x420);
         t.directory(0x420, {block_at(0x600)});
       },
       "1024! 1536"},
      {"over a SubIFDs list",
       [](tiff& t) {
         // The block covers 0x500 to 0x53f, and the list of four LONGs covers 0x520 to 0x52f.
         t.directory(8, {block_at(0x500), {distag::sub_ifds_tag, long_type, 4, 0x520}});
         for (std::uint32_t k = 0; k < 4; ++k) {
           t.put32(0x520 + 4 * k, 0x700);
         }
         t.directory(0x700, {});
       },
       "1280!"},
      {"beside a SubIFDs list",
       [](tiff& t) {
         // Here the list starts at 0x540, just past the block.
         t.directory(8, {block_at(0x500), {distag::sub_ifds_tag, long_type, 4, 0x540}});
         for (std::uint32_t k = 0; k < 4; ++k) {
           t.put32(0x540 + 4 * k, 0x700);
         }
         t.directory(0x700, {});
       },
       "1280"},
  };
  for (const bool big : {false, true}) {
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (big ? ", big-endian" : ", little-endian"));
      tiff t(big);
      // Every row's first directory is at 8.
      t.first(8);
      r.build(t);
      const full_walk w = walk_whole(t.bytes());
      EXPECT_EQ(w.result.status, walk_status::walked);
      EXPECT_EQ(blocks_of(w.result), r.expected);
    }
  }
  // The older callback hears only of blocks clear of the structure.
  tiff t(false);
  t.first(8);
  t.directory(8, {block_at(4), block_at(0x400)});
  EXPECT_EQ(describe(walk(t.bytes())), "walked 1024");
}

TEST(DirectoryWalk, AnEntryThatHoldsNoBlockIsCounted) {
  tiff t(false);
  t.first(8);
  t.directory(8, {{distag::distortion_tag, short_type, 1, 255},    // MaxSampleValue, 1 sample
                  {distag::distortion_tag, undefined, 64, 2040},   // past the end
                  {distag::distortion_tag, undefined, 63, 0x400},  // not 64 bytes
                  block_at(0x500)});
  const full_walk w = walk_whole(t.bytes());
  EXPECT_EQ(blocks_of(w.result), "1280");
  // Three: the entries with the block's tag that hold no block.
  EXPECT_EQ(w.result.other_entries, 3U);
}

TEST(DirectoryWalk, OffsetsPastTheEndAreNoDirectories) {
  // More offsets than a walk visits directories, all past the end: the walk
  // ends as walked, with the block it found.
  constexpr std::uint32_t count = distag::max_directories + 10;
  tiff t(false, 0x1000 + 4 * count + 64);
  t.first(8);
  const std::uint32_t block = 0x1000 + 4 * count;
  t.directory(8, {block_at(block), {distag::sub_ifds_tag, long_type, count, 0x1000}});
  for (std::uint32_t k = 0; k < count; ++k) {
    // Each offset, from 0x7fff0000 up, lies far past the file, which ends near 0x1000 + 4 * count
    // + 64.
    t.put32(0x1000 + 4 * k, 0x7fff0000 + 2 * k);
  }
  // The status is walked, not too_many_directories, so offsets past the end are not counted as
  // visited directories.
  EXPECT_EQ(describe(walk(t.bytes())), "walked " + std::to_string(block));
}

TEST(DirectoryWalk, OneReadServesAFileWhoseStructureLiesInItsHead) {
  tiff t(true);
  t.first(8);
  // Both directories and both blocks lie within the first 0x440 bytes.
  t.directory(8, {{0x0100, short_type, 1, 1}, block_at(0x360)}, 0x200);
  t.directory(0x200, {block_at(0x400)});
  const full_walk w = walk_whole(t.bytes());
  EXPECT_EQ(blocks_of(w.result), "864 1024");
  // Everything comes from the head read; no second read is made.
  EXPECT_EQ(w.reads, 1U);
}

// The identity of a file changes with anything the walk reads but its
// blocks, and never with an edit of a block.
TEST(DirectoryWalk, TheIdentityOfAFileOutlivesEditsOfItsBlocks) {
  const auto build = [](bool big) {
    tiff t(big, 8192);
    t.first(8);
    // A plain entry, the block at 0x360 in the head, and an Exif directory at 0x1800 that holds a
    // second block at 0x1900 = 6400.
    t.directory(8, {{0x0100, short_type, 1, 640},
                    block_at(0x360),
                    {distag::exif_ifd_tag, long_type, 1, 0x1800}});
    t.directory(0x1800, {block_at(0x1900)});  // past the head
    return t;
  };
  struct row {
    const char* name;
    void (*change)(std::vector<std::uint8_t>&);
    bool same;
  };
  const row rows[] = {
      {"a block in the head edited", [](std::vector<std::uint8_t>& b) { b[0x360 + 17] ^= 1; },
       true},
      {"a block past the head edited",
       [](std::vector<std::uint8_t>& b) {
         for (std::size_t i = 0; i < 64; ++i) {
           // The whole block past the head is zeroed, and the identity stays the same.
           b[0x1900 + i] = 0;
         }
       },
       true},
      {"a byte of the head beside a block", [](std::vector<std::uint8_t>& b) { b[0x35f] ^= 1; },
       false},
      {"a byte of the head after a block", [](std::vector<std::uint8_t>& b) { b[0x3a0] ^= 1; },
       false},
      {"a value in the first directory", [](std::vector<std::uint8_t>& b) { b[8 + 2 + 8] ^= 1; },
       false},
      {"a value in a directory past the head",
       [](std::vector<std::uint8_t>& b) { b[0x1800 + 2 + 8 + 3] ^= 0x40; }, false},
      {"one more byte at the end", [](std::vector<std::uint8_t>& b) { b.push_back(0xa5); }, false},
  };
  for (const bool big : {false, true}) {
    tiff base = build(big);
    const full_walk original = walk_whole(base.bytes());
    // Both blocks must be found for the rows to mean anything.
    ASSERT_EQ(blocks_of(original.result), "864 6400");
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (big ? ", big-endian" : ", little-endian"));
      tiff t = build(big);
      r.change(t.bytes());
      const full_walk changed = walk_whole(t.bytes());
      // The identity stays equal when the row is marked same, and only then.
      EXPECT_EQ(changed.result.identity == original.result.identity, r.same);
    }
  }
  // The same bytes in the other byte order are another file.
  EXPECT_NE(walk_whole(build(false).bytes()).result.identity,
            walk_whole(build(true).bytes()).result.identity);
}

}  // namespace
