// The walk of distag-find -R through a tree of folders: every regular file
// under a folder, at any depth, in a stable order (names sorted bytewise
// within each folder, a folder's files and subfolders in that one order),
// links met inside never followed. Memory grows with the depth of the
// tree and the size of the folders on the way down, never with the tree's
// size.
#ifndef DISTAG_FOLDER_TREE_H
#define DISTAG_FOLDER_TREE_H

namespace distag {

struct tree_visitor {
  // A regular file, by its path from the root as given.
  void (*file)(void* context, const char* path);
  // A folder that could not be listed, with the errno of the failure; the
  // walk goes on with the rest.
  void (*trouble)(void* context, const char* path, int error);
  void* context;
};

// Walks the tree under the folder root (which may be a link to one).
void walk_tree(const char* root, const tree_visitor& visitor);

}  // namespace distag

#endif
