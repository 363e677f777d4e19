// Opens a name from a listing the way distag-apply reaches its files: by
// default no symbolic link anywhere in the name is followed, so that a link
// planted in a tree after its listing was made leads no edit outside it;
// with follow_links every link is followed, as the system resolves a path.
// The folder of the last name opened is held by its descriptor, so that
// the names of one folder cost one open each. The platform calls are
// inside listed_name.cpp; on Windows a name is opened as the system
// resolves it.
#ifndef DISTAG_LISTED_NAME_H
#define DISTAG_LISTED_NAME_H

#include <cstdint>

namespace distag {

// Opens name for reading, or for reading and writing, never creating it and
// never waiting. Returns the descriptor, or -1 with error set (ELOOP for a
// link not followed).
int open_listed_name(const char* name, bool write, bool follow_links, int& error);

// Lets go of the folder held, if any.
void forget_listed_folder();

// The device and inode (volume and file index on Windows) and size of the
// file name leads to now, its last part not followed as a link unless
// follow_links; false when it leads nowhere.
bool place_of_listed_name(const char* name, bool follow_links, std::uint64_t& volume,
                          std::uint64_t& index, std::uint64_t& size);

// 0 when the open file could be written through name, else why not: EROFS
// for a read-only file system, EACCES without write permission (for the
// run's effective user).
int write_refusal(int descriptor, const char* name);

}  // namespace distag

#endif
