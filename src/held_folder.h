// The folders of distag-find -R, held open while the walk is inside them:
// each folder and file under the root is opened relative to the folder
// that holds it, never again through its whole path, and a link is never
// followed, so that nothing swapped in while the walk runs can lead it out
// of the tree or round in a loop. On Windows a held folder is a handle
// that opens a reparse point itself, and lets no one rename or delete the
// folder while it is held, so that its path keeps naming it.
#ifndef DISTAG_HELD_FOLDER_H
#define DISTAG_HELD_FOLDER_H

#include <cstdint>

namespace distag {

// A folder held open: a descriptor, or a Windows handle.
struct held_folder {
  std::intptr_t handle = -1;
  bool held() const { return handle != -1; }
};

// Which folder one is, on its device.
struct folder_id {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
};

// Opens the folder name inside parent, without following a link; with
// parent nullptr, name is a path as the user gave it, links followed. path
// is the folder's whole path (Windows opens by it, with every folder above
// held). Returns 0, ENOTDIR when name inside parent is no folder (now a
// link or a file: the walk changed under it), or the errno of the failure.
int hold_folder(const held_folder* parent, const char* name, const char* path, held_folder& folder);

void let_go(held_folder& folder);

// The identity of a held folder; false when it cannot be had.
bool identify_folder(const held_folder& folder, folder_id& id);

// Holds again the folder above child, whose path is path, and checks that
// it is the folder expected. Returns 0, or ENOENT when it is another folder
// now (moved during the walk), or the errno of the failure.
int hold_parent(const held_folder& child, const char* path, const folder_id& expected,
                held_folder& parent);

// A file met inside folder, named name there (path: its whole path),
// which must be neither a link nor a folder.
inline constexpr int now_a_link = -2;  // error: it is a link, not followed

// Opens the file name inside folder for reading only, without following a
// link and without waiting for a writer. Returns its descriptor, or -1
// with error set: now_a_link, not_a_regular_file (open_failure.h) for a
// folder, or the errno of the failure.
int open_file_in(const held_folder& folder, const char* name, const char* path, int& error);

#ifdef _WIN32
// The errno for a Windows error code.
int errno_of_windows_error(unsigned long code);
#endif

// True when path leads to a folder, following links (a name given on the
// command line).
bool is_folder(const char* path);

}  // namespace distag

#endif
