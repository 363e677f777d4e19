#include "folder_tree.h"

#include <cerrno>
#include <cstring>

#include "folder_listing.h"
#include "listing_line.h"

namespace distag {
namespace {

class tree_walk {
 public:
  explicit tree_walk(const tree_visitor& v) : v_(v) {}

  void run(const char* root) {
    const std::size_t length = std::strlen(root);
    if (length > max_listing_name) {
      v_.trouble(v_.context, root, ENAMETOOLONG);
      return;
    }
    std::memcpy(path_, root, length + 1);
    visit(length, true);
  }

 private:
  // Lists the folder whose path is path_[0, length) and goes through it.
  void visit(std::size_t length, bool root) {
    folder_listing listing;
    path_[length] = '\0';
    if (const int error = list_folder(path_, root, listing); error != 0) {
      v_.trouble(v_.context, path_, error);
      return;
    }
    const bool slash = length > 0 && (path_[length - 1] == '/' || path_[length - 1] == '\\');
    const std::size_t base = slash ? length : length + 1;
    for (std::size_t i = 0; i < listing.count; ++i) {
      const entry_kind kind = listing.kinds[i];
      if (kind == entry_kind::other) {
        continue;  // a link is not followed; a FIFO or a device holds no block
      }
      const char* name = listing.names + listing.starts[i];
      const std::size_t name_length = std::strlen(name);
      path_[length] = '/';
      if (base + name_length > max_listing_name) {
        // No listing line could name it.
        path_[length] = '\0';
        v_.trouble(v_.context, path_, ENAMETOOLONG);
        continue;
      }
      std::memcpy(path_ + base, name, name_length + 1);
      if (kind == entry_kind::file) {
        v_.file(v_.context, path_);
      } else {
        visit(base + name_length, false);
      }
      path_[length] = '\0';
    }
    free_folder_listing(listing);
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
