/*
 * Reads one directory entry during a walk and acts only on four tags. SamplesPerPixel sets the
 * sample count the candidates are judged by. A 64-byte distortion entry becomes a candidate block.
 * SubIFDs and Exif entries send every offset they hold to add_directory, taken from the entry's
 * own field or read in chunks from a list. Candidates move into result_ through report_candidates
 * and report, which leave out MaxSampleValue lookalikes and offsets already found. Any status
 * other than walked stops the loop it comes from and is returned as it is.
 */
#include "directory_walker.h"

namespace distag {

walk_status walker::take_entry(const std::uint8_t* entry) noexcept {
  const tiff_format& f = format_;
  // Only the tag is read first, so most entries are passed over without decoding their type, count
  // and field.
  const std::uint16_t tag = f.order.u16(entry);
  if (tag != distortion_tag && tag != samples_per_pixel_tag && tag != sub_ifds_tag &&
      tag != exif_ifd_tag) {
    return walk_status::walked;  // most entries: nothing more to read of them
  }
  const tiff_entry e = read_entry(f, entry);
  const std::uint16_t type = e.type;
  const std::uint64_t count = e.count;
  const std::uint8_t* field = e.field;
  const std::uint64_t value = e.value;
  // SamplesPerPixel counts only as one SHORT or LONG; any other form leaves the sample count as it
  // was.
  if (tag == samples_per_pixel_tag && count == 1 && (type == type_short || type == type_long)) {
    // A SHORT lies in the first two bytes of the field.
    candidates_.set_samples(type == type_short ? f.order.u16(field) : f.order.u32(field));
    return walk_status::walked;
  }
  if (tag == distortion_tag) {
    const std::uint64_t size = type_size(type);
    // count is checked first so that count * size cannot overflow; 32 SHORTs of 2 bytes or 16
    // LONGs of 4 bytes make the 64 bytes.
    if (size != 0 && count <= block_bytes && count * size == block_bytes &&
        inside(value, block_bytes)) {
      // Only SHORT data can be MaxSampleValue, so only that kind is marked.
      return add_candidate(value, type == type_short);
    }
    ++result_.other_entries;  // not the block, or damaged
    return walk_status::walked;
  }
  if (tag == sub_ifds_tag || tag == exif_ifd_tag) {
    const std::uint64_t size = offset_type_size(type);
    if (size == 0 || count == 0) {
      return walk_status::walked;
    }
    // The items fit in the entry's own field when count times size is at most offset_size; with an
    // offset_size of 8 and 4-byte items, up to 2 fit.
    if (count <= f.offset_size / size) {  // the offsets lie in the field itself
      for (std::uint64_t i = 0; i < count; ++i) {
        const walk_status status = add_directory(f.order.uint(field + i * size, size));
        if (status != walk_status::walked) {
          return status;
        }
      }
      return walk_status::walked;
    }
    return queue_list(value, count, size);
  }
  return walk_status::walked;
}

walk_status walker::add_candidate(std::uint64_t offset, bool shorts) noexcept {
  if (!candidates_.add(offset, shorts)) {
    // More than can be shown: those met so far are shown, as far as
    // the directory's entries read so far tell.
    const walk_status status = report_candidates();
    // When the candidate list is full, the blocks held so far are reported first; a failure while
    // reporting is returned in place of too_many_blocks.
    return status == walk_status::walked ? walk_status::too_many_blocks : status;
  }
  return walk_status::walked;
}

walk_status walker::report_candidates() noexcept {
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    // is_block judges by the SamplesPerPixel read so far in this directory.
    if (!candidates_.is_block(i)) {
      ++result_.other_entries;  // MaxSampleValue of a 32-sample image, not a block
      continue;
    }
    const walk_status status = report(candidates_.offset(i));
    if (status != walk_status::walked) {
      return status;
    }
  }
  // Cleared so that the same candidates are not reported a second time.
  candidates_.clear();
  return walk_status::walked;
}

walk_status walker::report(std::uint64_t offset) noexcept {
  // A block reached from more than one directory is reported only once.
  for (std::size_t i = 0; i < result_.block_count; ++i) {
    if (result_.blocks[i].offset == offset) {
      return walk_status::walked;
    }
  }
  if (result_.block_count == max_blocks) {
    return walk_status::too_many_blocks;
  }
  result_.blocks[result_.block_count++] = found_block{offset, false, false};
  return walk_status::walked;
}

walk_status walker::queue_list(std::uint64_t offset, std::uint64_t count,
                               std::uint64_t size) noexcept {
  if (!inside_items(offset, count, size)) {
    return walk_status::walked;  // damaged: left out
  }
  // A list already read adds no new directories. A full offset set, or a budget that cannot pay
  // one unit for each item, ends the walk as too much work.
  const offset_set::added list = lists_.add(offset);
  if (list == offset_set::added::before) {
    return walk_status::walked;  // it adds nothing new
  }
  if (list == offset_set::added::full || !budget_.spend(count)) {
    return walk_status::too_much_work;
  }
  structure_.add(offset, offset + count * size);
  // Room for items_per_read items of up to 8 bytes each; the list is read in pieces of that size.
  std::uint8_t chunk[items_per_read * 8];
  for (std::uint64_t done = 0; done < count;) {
    // The last piece holds only the items that are left; 70 items with 64 a read would be read as
    // 64 and then 6.
    const std::uint64_t n = count - done < items_per_read ? count - done : items_per_read;
    if (!read(offset + done * size, chunk, n * size)) {
      return walk_status::read_failed;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      const walk_status status = add_directory(format_.order.uint(chunk + i * size, size));
      if (status != walk_status::walked) {
        return status;
      }
    }
    done += n;
  }
  return walk_status::walked;
}

}  // namespace distag
