#include "folder_tree.h"

#include <cerrno>
#include <cstring>

#include "folder_listing.h"
#include "listing_line.h"
#include "read_ahead.h"

namespace distag {
namespace {

class tree_walk {
 public:
  explicit tree_walk(const tree_visitor& v) : v_(v) {}

  void run(const char* root) {
    const std::size_t length = std::strlen(root);
    if (length >= sizeof path_ - 1) {
      v_.trouble(v_.context, root, ENAMETOOLONG);
      return;
    }
    std::memcpy(path_, root, length + 1);
    held_folder top;
    if (const int error = hold_folder(nullptr, path_, path_, top); error != 0) {
      v_.trouble(v_.context, path_, error);
      return;
    }
    visit(top, length, 0);
    let_go(top);
  }

 private:
  // Goes through the held folder whose path is path_[0, length), depth
  // folders below the root. It may let go of the folder on the way down
  // and hold it again on the way back; folder is not held on return when
  // that failed, and the walk then goes back up to a folder still held.
  void visit(held_folder& folder, std::size_t length, std::size_t depth) {
    folder_listing listing;
    path_[length] = '\0';
    if (const int error = list_folder(folder, path_, listing); error != 0) {
      v_.trouble(v_.context, path_, error);
      return;
    }
    const bool slash = length > 0 && (path_[length - 1] == '/' || path_[length - 1] == '\\');
    const std::size_t base = slash ? length : length + 1;
    folder_ahead ahead(folder);
    std::size_t next_offered = 0;  // the files before it that fit were offered
    for (std::size_t i = 0; i < listing.count && folder.held(); ++i) {
      next_offered = offer_ahead(listing, base, i, next_offered, ahead);
      const entry_kind kind = listing.kinds[i];
      if (kind == entry_kind::other) {
        continue;  // a link is not followed; a FIFO or a device holds no block
      }
      const char* name = listing.names + listing.starts[i];
      const std::size_t name_length = std::strlen(name);
      if (!fits(base, name_length)) {
        v_.trouble(v_.context, path_, ENAMETOOLONG);  // no listing line could name it
        continue;
      }
      path_[length] = '/';
      std::memcpy(path_ + base, name, name_length + 1);
      if (kind == entry_kind::file) {
        if (i < next_offered) {
          ahead.reached();
        }
        v_.file(v_.context, folder, name, path_);
      } else {
        enter(folder, length, name, base + name_length, depth + 1);
      }
      path_[length] = '\0';
    }
    free_folder_listing(listing);
  }

  // The path of a name base bytes into it, and its NUL, must fit, with a
  // byte to spare for the '/' after it.
  bool fits(std::size_t base, std::size_t name_length) const {
    return base + name_length < sizeof path_ - 1;
  }

  // Offers the files from the i-th entry on to be read ahead, in the order
  // the walk reaches them: up to the next folder, whose files come first.
  // Returns the index after the last file offered.
  std::size_t offer_ahead(const folder_listing& listing, std::size_t base, std::size_t i,
                          std::size_t next, folder_ahead& ahead) const {
    for (next = next > i ? next : i; next < listing.count; ++next) {
      const entry_kind kind = listing.kinds[next];
      const char* name = listing.names + listing.starts[next];
      if (kind == entry_kind::folder) {
        break;
      }
      if (kind == entry_kind::file && fits(base, std::strlen(name)) && !ahead.offer(name)) {
        break;
      }
    }
    return next;
  }

  // Goes into the folder name inside parent (path_[0, parent_length)),
  // whose path is path_[0, length).
  void enter(held_folder& parent, std::size_t parent_length, const char* name, std::size_t length,
             std::size_t depth) {
    held_folder child;
    const int error = hold_folder(&parent, name, path_, child);
    if (error == ENOTDIR) {
      return;  // swapped for a link or a file since it was listed: not followed
    }
    if (error != 0) {
      v_.trouble(v_.context, path_, error);
      return;
    }
    // Deep down, the folder above is let go on the way down and found
    // again through "..", checked to be the same folder, on the way back.
    folder_id parent_id;
    const bool let_parent_go = depth >= held_folders && identify_folder(parent, parent_id);
    if (let_parent_go) {
      let_go(parent);
    }
    visit(child, length, depth);
    if (let_parent_go && child.held()) {
      const char kept = path_[parent_length];
      path_[parent_length] = '\0';
      if (const int lost = hold_parent(child, path_, parent_id, parent); lost != 0) {
        v_.trouble(v_.context, path_, lost);  // moved during the walk: the rest of it unseen
      }
      path_[parent_length] = kept;
    }
    let_go(child);
  }

  const tree_visitor& v_;
  char path_[max_listing_name + 2];
};

}  // namespace

void walk_tree(const char* root, const tree_visitor& visitor) {
  tree_walk w(visitor);
  w.run(root);
}

}  // namespace distag
