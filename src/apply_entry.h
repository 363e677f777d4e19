// One entry of a distag-apply run, made as distag makes its edit: the file
// is first opened read-only and its block looked at under a shared lock,
// so that an entry that ends unchanged (and a preview) writes nothing and
// opens nothing for writing; only a block that must change is opened again
// for writing and looked at once more, under the exclusive lock, before it
// is written.
#ifndef DISTAG_APPLY_ENTRY_H
#define DISTAG_APPLY_ENTRY_H

#include "apply_result.h"
#include "block_change.h"
#include "block_edit.h"
#include "listing_line.h"

namespace distag {

struct apply_settings {
  bool preview = false;       // -n: write nothing, say what would be written
  bool force = false;         // -f: a block line replaces a block that fails its check
  bool any_file = false;      // -a: a line applies to a file other than its own
  block_change change;        // -m, -i, -r: one edit for every block, not the lines' own
  bool keep_times = false;    // -p: each file's times put back after its edit
  bool follow_links = false;  // -L: links in the listing's names are followed
  bool quiet = false;         // -q: no summary at the end
  const char* listing = nullptr;
};

// Does what the entry of the listing asks of the file name. An entry that
// wrote its block, or found it as wanted, is left open and locked for the
// batch to flush and finish (apply_batch.h), and pending is set: the
// outcome is then the one it has if the flush works. On Windows, where
// the flush does not run beside the writes, an entry whose file system is
// not flushed whole is finished here, its file flushed and closed. When
// the open failed, e.file.error says why.
outcome apply_entry(const char* name, const listing_entry& line, const apply_settings& s,
                    block_edit& e, bool& pending);

}  // namespace distag

#endif
