// The listing's line parser on any bytes, as distag-apply meets them in a
// listing: it must end, read only the line, and give an entry only when the
// line reads back: written again from the entry, the line is the same entry.
// Input: one line (split at its first newline, as distag-apply splits).
// Then the whole input as a listing, under small limits: its read ends, and
// keeps no more entries and bytes than the limits let it; and the names
// that reach one block (a file "fa" in the current folder, reached as "fa",
// "./fa" and its hard link "fb") never ask two things of it unrefused.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apply_listing.h"
#include "apply_same_block.h"
#include "listing_file.h"
#include "listing_line.h"

namespace {

[[noreturn]] void violation(const char* what) {
  (void)std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// The entry's line written afresh from what was parsed.
std::string written_again(const char* line, const distag::listing_entry& e) {
  char suffix[distag::listing_suffix_size];
  const std::uint64_t* identity = e.has_identity ? &e.identity : nullptr;
  if (e.kind == distag::listing_kind::block) {
    (void)distag::write_block_suffix(suffix, e.offset, e.block, identity);
  } else {
    distag::tag_block b{};
    distag::set_word(b, distag::param_a_word, static_cast<std::uint16_t>(e.a_word));
    distag::set_word(b, distag::param_b_word, static_cast<std::uint16_t>(e.b_word));
    distag::set_word(b, distag::param_c_word, static_cast<std::uint16_t>(e.c_word));
    distag::set_word(b, distag::tag_flag_word, static_cast<std::uint16_t>(e.flag));
    (void)distag::write_values_suffix(suffix, e.offset, b, identity);
  }
  std::string again(line, e.name_length);
  again += suffix;
  again.pop_back();  // the newline
  return again;
}

// True when name is one of the names of the file "fa".
bool names_fa(const char* name, std::size_t length) {
  for (const char* other : {"fa", "./fa", "fb", "./fb"}) {
    if (std::strlen(other) == length && std::memcmp(other, name, length) == 0) {
      return true;
    }
  }
  return false;
}

// The file "fa" and its hard link "fb", made once in a scratch folder of
// their own, which becomes the current folder.
void make_one_file_of_two_names() {
  static bool made = false;
  if (made) {
    return;
  }
  made = true;
  char folder[] = "/tmp/distag-fuzz-names-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) {
    return;
  }
  std::FILE* f = std::fopen("fa", "wb");
  if (f != nullptr) {
    (void)std::fclose(f);
  }
  (void)unlink("fb");
  (void)link("fa", "fb");
}

// Two entries that name "fa" at one offset and ask different things must
// be refused.
void check_names_of_one_block(const distag::checked_listing& l) {
  bool differ = false;
  for (std::size_t i = 0; i < l.count && !differ; ++i) {
    const distag::listing_entry a = distag::parse_at(l.text, l.starts[i]);
    for (std::size_t j = i + 1; j < l.count && !differ; ++j) {
      const distag::listing_entry b = distag::parse_at(l.text, l.starts[j]);
      differ = names_fa(l.text.bytes + l.starts[i], a.name_length) &&
               names_fa(l.text.bytes + l.starts[j], b.name_length) && a.offset == b.offset &&
               !distag::same_request(a, b);
    }
  }
  const int status = distag::refuse_names_of_one_block(l, "fuzz", false);
  if (differ && status == 0) {
    violation("two names of one block asked two things unrefused");
  }
}

// The whole input read as distag-apply reads its listing.
void check_whole(const std::uint8_t* data, std::size_t size) {
  std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (stream == nullptr) {
    return;
  }
  const distag::listing_limits limits{64, 4, 512, 3};
  auto* source = new distag::listing_source;
  source->read_from(stream);
  distag::checked_listing l;
  const int status = distag::check_listing(*source, "fuzz", limits, l);
  if (l.count > limits.entries || l.text.size > limits.bytes) {
    violation("a listing kept past its limits");
  }
  if (status == 0) {
    make_one_file_of_two_names();
    check_names_of_one_block(l);
  }
  distag::free_checked(l);
  delete source;
  (void)std::fclose(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* newline = static_cast<const std::uint8_t*>(std::memchr(data, '\n', size));
  const std::size_t length = newline != nullptr ? static_cast<std::size_t>(newline - data) : size;
  // A copy of exactly the line, so that the sanitizer sees any read past it.
  char* line = static_cast<char*>(std::malloc(length > 0 ? length : 1));
  if (line == nullptr) {
    return 0;
  }
  std::memcpy(line, data, length);
  const distag::listing_entry e = distag::parse_listing_line(line, length);
  switch (e.kind) {
    case distag::listing_kind::bad:
      if (e.reason == nullptr || e.reason[0] == '\0') {
        violation("a bad line without a reason");
      }
      break;
    case distag::listing_kind::skipped:
      break;
    case distag::listing_kind::values:
    case distag::listing_kind::block: {
      if (e.name_length > length) {
        violation("a name longer than its line");
      }
      if (e.kind == distag::listing_kind::block && distag::verify_checksums(e.block) != 0) {
        violation("a saved block that fails its check words");
      }
      const std::string again = written_again(line, e);
      const distag::listing_entry reread = distag::parse_listing_line(again.data(), again.size());
      const bool same =
          reread.kind == e.kind && reread.name_length == e.name_length &&
          reread.offset == e.offset && reread.a_word == e.a_word && reread.b_word == e.b_word &&
          reread.c_word == e.c_word && reread.flag == e.flag &&
          reread.has_identity == e.has_identity && reread.identity == e.identity &&
          (e.kind != distag::listing_kind::block || reread.block.bytes == e.block.bytes);
      if (!same) {
        violation("an entry that does not read back as itself");
      }
      break;
    }
  }
  std::free(line);
  check_whole(data, size);
  return 0;
}
