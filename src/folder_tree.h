// The walk of distag-find -R through a tree of folders: every regular file
// under a folder, at any depth, in a stable order (names sorted bytewise
// within each folder, a folder's files and subfolders in that one order).
// Each folder and file is opened relative to the folder that holds it
// (held_folder.h), and a link met inside is never followed, not even one
// swapped in for a folder or a file while the walk runs. Memory grows with
// the depth of the tree and the size of the folders on the way down, never
// with the tree's size; no more than held_folders folders are held open at
// once, however deep the tree.
#ifndef DISTAG_FOLDER_TREE_H
#define DISTAG_FOLDER_TREE_H

#include <cstddef>

#include "held_folder.h"

namespace distag {

inline constexpr std::size_t held_folders = 64;

struct tree_visitor {
  // A regular file, named name inside folder, by its path from the root as
  // given. It is opened with open_file_in, which refuses a link.
  void (*file)(void* context, const held_folder& folder, const char* name, const char* path);
  // A folder that could not be listed, with the errno of the failure; the
  // walk goes on with the rest.
  void (*trouble)(void* context, const char* path, int error);
  void* context;
};

// Walks the tree under the folder root (which may be a link to one).
void walk_tree(const char* root, const tree_visitor& visitor);

}  // namespace distag

#endif
