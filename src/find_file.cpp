#include "find_file.h"

#include <distag/directory_walk.h>
#include <distag/tag_block.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "listing_line.h"
#include "open_failure.h"
#include "progress_line.h"
#include "read_only_file.h"
#include "shown_text.h"

namespace distag {
namespace {

// The first bytes of a file, read once by the walk.
struct file_head {
  std::uint8_t bytes[walk_head_size];
  std::uint64_t size = 0;
};

// One file being looked at, and what was found in it so far.
struct looking {
  const char* path;
  const read_only_file* file;
  find_summary* summary;
  bool quiet;
  bool whole;                               // -b: the block's bytes instead of its values
  bool named;                               // on the command line, not met in a folder
  const std::uint64_t* identity = nullptr;  // of the file, when it was walked
  int shown = 0;                            // blocks read and shown
  int passed = 0;                           // of those, the ones that pass their check words
  int seen = 0;                             // blocks found out of distag's reach
  file_head* head = nullptr;                // the file's first bytes, as the walk read them
};

// Reads the 64 bytes at offset under a shared lock, so that a run editing
// them is seen before or after its edit. False when they could not be read.
bool read_locked(const looking& l, std::uint64_t offset, tag_block& block) {
  const lock_status lock = lock_shared(*l.file, offset, l.path);
  if (lock == lock_status::failed) {
    return false;
  }
  const bool read = read_at(*l.file, offset, block.bytes.data(), block_size);
  if (lock == lock_status::locked) {
    unlock_shared(*l.file, offset);
  }
  return read;
}

// The 64 bytes at offset without a lock, when the head read before holds
// them, no run holds a lock to write them now, and they read the same
// again: an edit under way while the head was read shows as a difference.
// False when that cannot be told, for the read under the lock to decide.
bool read_unlocked(const looking& l, std::uint64_t offset, tag_block& block) {
  if (offset + block_size > l.head->size || !no_writer_holds(*l.file, offset)) {
    return false;
  }
  return read_at(*l.file, offset, block.bytes.data(), block_size) &&
         std::memcmp(block.bytes.data(), l.head->bytes + offset, block_size) == 0;
}

// Prints "FILE: 0xOFFSET a A b B c C flag F", or with -b "FILE: 0xOFFSET
// block HEX", for a block that passes.
void print_restore_line(const char* path, std::uint32_t offset, const tag_block& block, bool whole,
                        const std::uint64_t* identity) {
  char line[listing_suffix_size];
  const char* end = whole ? write_block_suffix(line, offset, block, identity)
                          : write_values_suffix(line, offset, block, identity);
  (void)std::fputs(path, stdout);
  (void)std::fwrite(line, 1, static_cast<std::size_t>(end - line), stdout);
}

// Reads the 64 bytes at offset under a shared lock and shows them: the
// values that restore them when they pass, else that they fail. False when
// they could not be read.
bool show_block(looking& l, std::uint64_t offset) {
  if (offset > 0xffffffffU) {
    // Found, but out of reach: distag's -o takes 32-bit offsets.
    ++l.seen;
    l.summary->count("past 32-bit offsets");
    if (!l.quiet) {
      (void)std::printf("%s: 0x%llx past 32-bit offsets\n", l.path,
                        static_cast<unsigned long long>(offset));
    }
    return true;
  }
  tag_block block{};
  if (!read_unlocked(l, offset, block) && !read_locked(l, offset, block)) {
    return false;
  }
  ++l.shown;
  if (verify_checksums(block) != 0) {
    l.summary->count("checksum NOK");
    if (!l.quiet) {
      (void)std::printf("%s: 0x%x checksum NOK\n", l.path, static_cast<unsigned>(offset));
    }
    return true;
  }
  ++l.passed;
  l.summary->block_passes();
  if (l.quiet) {
    (void)std::printf("0x%x\n", static_cast<unsigned>(offset));
    return true;
  }
  print_restore_line(l.path, static_cast<std::uint32_t>(offset), block, l.whole, l.identity);
  return true;
}

// The walk's reads; its head, read first, is kept for the blocks it holds.
bool read_source(void* context, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  const looking& l = *static_cast<const looking*>(context);
  if (offset != 0 || size > sizeof l.head->bytes) {
    return read_at(*l.file, offset, buffer, size);
  }
  // A file met in a folder: a head the cache cannot serve starts the reads
  // ahead of the walk.
  const bool read = l.named ? read_at(*l.file, 0, buffer, size) : read_head(*l.file, buffer, size);
  if (read) {
    std::memcpy(l.head->bytes, buffer, size);
    l.head->size = size;
  }
  return read;
}

walk_memory memory{};  // the walk's scratch, one file at a time
file_head head;        // the head of the file looked at

// The file's line when its walk ended without showing every block it has
// (nullptr when it did), and what the file comes to. A file met in a folder
// that is not TIFF-structured has its words too, for the summary, but no
// line.
const char* walk_line(const walk_result& walked, const looking& l, verdict& v) {
  v = verdict::unread;
  switch (walked.status) {
    case walk_status::walked:
      v = l.shown != 0 || l.seen != 0 ? verdict::passes : verdict::lacks;
      if (v == verdict::passes) {
        return nullptr;
      }
      // An entry rewritten as something else (SHORTs, say) is not "no tag".
      return walked.other_entries != 0 ? "0x0119 tag is not a block" : "no 0x0119 tag";
    case walk_status::not_tiff:
      v = l.named ? verdict::lacks : verdict::skipped;
      return "not a TIFF-structured file";
    case walk_status::cut_off:
      return "can't read: the file ends inside its structure";
    case walk_status::too_many_directories:
      return "walk stopped: too many directories";
    case walk_status::too_much_work:
      return "walk stopped: too much to read";
    case walk_status::too_many_blocks:
      return "walk stopped: too many blocks, the rest not shown";
    case walk_status::read_failed:
    case walk_status::stopped:
      break;
  }
  return "can't read";  // a read failed, in the walk or of a block
}

// Shows the blocks of an open file. Returns the file's line when there is
// no block to show or not all could be shown, or nullptr when every block
// found was shown; v says what the file comes to, as far as its line goes.
const char* look_inside(read_only_file& file, const find_settings& s, looking& l, verdict& v) {
  v = verdict::unread;
  if (!file.regular) {
    return "can't read";  // a FIFO or a device: nothing to read at an offset
  }
  if (s.at_offset) {
    const bool inside = s.offset + std::uint64_t{block_size} <= file.size;
    v = inside && show_block(l, s.offset) ? verdict::passes : verdict::unread;
    return v == verdict::passes ? nullptr : "can't read";
  }
  const walk_source source{file.size, read_source, &l};
  static walk_result walked;
  walk_file(source, memory, walked);
  l.identity = &walked.identity;
  // The blocks found stand, even when the walk stopped short of its end.
  for (std::size_t i = 0; i < walked.block_count; ++i) {
    const found_block& b = walked.blocks[i];
    if (b.overlaps_structure) {
      // Data that is also a directory or its list: an edit would damage
      // the file, and an undo could no longer find the block.
      ++l.seen;
      l.summary->count("not a block: overlaps the file's structure");
      if (!l.quiet) {
        (void)std::printf("%s: 0x%llx not a block: overlaps the file's structure\n", l.path,
                          static_cast<unsigned long long>(b.offset));
      }
    } else if (b.overlaps_block) {
      // An edit of one would break the other.
      ++l.seen;
      l.summary->count("not a block: overlaps another block");
      if (!l.quiet) {
        (void)std::printf("%s: 0x%llx not a block: overlaps another block\n", l.path,
                          static_cast<unsigned long long>(b.offset));
      }
    } else if (!show_block(l, b.offset)) {
      return "can't read";
    }
  }
  return walk_line(walked, l, v);
}

// Counts a file's line in the summary: its words, and its reason apart.
void count_line(find_summary& summary, const char* line) {
  constexpr char cant_read[] = "can't read: ";
  if (std::strncmp(line, cant_read, sizeof cant_read - 1) == 0) {
    summary.count("can't read", line + sizeof cant_read - 1);
  } else {
    summary.count(line);
  }
}

}  // namespace

verdict look_at(const char* path, const find_settings& s, find_summary& summary,
                const held_folder* folder, const char* name) {
  make_way_for_output();
  read_only_file file;
  looking l{path, &file, &summary, s.quiet, s.whole, folder == nullptr};
  head.size = 0;
  l.head = &head;
  if (has_control_character(path)) {
    summary.count("name has a control character");
    // The name as it is could split its line or reach the terminal as a
    // command; shown with ? for each such byte, it cannot be read back.
    if (!s.quiet) {
      (void)std::printf("%s: name has a control character\n", shown_text(path).c_str());
    }
    (void)std::fflush(stdout);
    return verdict::unread;
  }
  verdict v = verdict::unread;
  const bool opened =
      folder == nullptr ? open_read_only(path, file) : open_read_only_in(*folder, name, path, file);
  if (!opened && file.error == now_a_link) {
    return verdict::skipped;  // swapped for a link since its folder was listed: not followed
  }
  if (opened) {
    const char* line = look_inside(file, s, l, v);
    close_read_only(file);
    if (line != nullptr) {
      count_line(summary, line);
    }
    if (line != nullptr && v != verdict::skipped && !s.quiet) {
      (void)std::printf("%s: %s\n", path, line);
    }
  } else {
    const char* reason = open_failure_text(file.error, path);
    summary.count("can't open", reason);
    if (!s.quiet) {
      (void)std::printf("%s: can't open: %s\n", path, reason);
    }
  }
  // Each file's lines reach standard output before the next file is
  // opened, so a run stopped or stalled later keeps them.
  (void)std::fflush(stdout);
  if (v == verdict::passes && (l.passed == 0 || l.seen != 0)) {
    v = verdict::lacks;  // every block fails, or one is out of reach
  }
  return v;
}

}  // namespace distag
