// The entries of one folder, as distag-find -R reads them: every name but
// "." and "..", sorted bytewise, each with its kind, and a link never
// followed, so that a tree's links cannot lead a walk out of it or round
// in a loop. On Windows the folder is read with the wide-character calls,
// and names come back as UTF-8.
#ifndef DISTAG_FOLDER_LISTING_H
#define DISTAG_FOLDER_LISTING_H

#include <cstddef>

namespace distag {

enum class entry_kind {
  folder,  // a folder, not a link to one
  file,    // a regular file, not a link to one
  other,   // a link, a FIFO, a device, a socket
};

struct folder_listing {
  char* names = nullptr;          // malloc'd: the names, each ending in a NUL
  std::size_t* starts = nullptr;  // malloc'd: where each name starts, in sorted order
  entry_kind* kinds = nullptr;    // malloc'd: the kind of each, in the same order
  std::size_t count = 0;
};

// Lists the folder at path. Returns 0, or the errno of the failure
// (ENOMEM when memory ran out); nothing is kept on a failure. With
// follow false, a path that is itself a link is refused (ELOOP), so a
// folder swapped for a link while the walk ran is not entered.
int list_folder(const char* path, bool follow, folder_listing& listing);

void free_folder_listing(folder_listing& listing);

// True when path leads to a folder, following links (a name given on the
// command line).
bool is_folder(const char* path);

}  // namespace distag

#endif
