// One block, one request, whatever the name: before anything is written,
// distag-apply finds the entries whose names reach the same file (a hard
// link, "./a.tif" beside "a.tif", a bind mount, a link followed with -L)
// at the same offset, by the file's device and inode, and refuses those
// that ask different things of it.
#ifndef DISTAG_APPLY_SAME_BLOCK_H
#define DISTAG_APPLY_SAME_BLOCK_H

#include "apply_listing.h"

namespace distag {

// Looks up the file each entry's name leads to now (its links followed
// only with follow_links); a name that leads nowhere is left to its entry
// to report. Returns 0, or the status after "LISTING: lines that differ
// for NAME: 0xOFF, reached as OTHER too" on standard error for each block
// asked two things.
[[nodiscard]] int refuse_names_of_one_block(const checked_listing& l, const char* listing,
                                            bool follow_links);

}  // namespace distag

#endif
