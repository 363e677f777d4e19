// The entries of one held folder, as distag-find -R reads them: every
// name but "." and "..", sorted bytewise, each with its kind, a link never
// taken for what it leads to. On Windows the folder is read with the
// wide-character calls, and names come back as UTF-8.
#ifndef DISTAG_FOLDER_LISTING_H
#define DISTAG_FOLDER_LISTING_H

#include <cstddef>

#include "held_folder.h"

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

// Lists the held folder (whose path is path). Returns 0, or the errno of
// the failure (ENOMEM when memory ran out); nothing is kept on a failure.
int list_folder(const held_folder& folder, const char* path, folder_listing& listing);

void free_folder_listing(folder_listing& listing);

}  // namespace distag

#endif
