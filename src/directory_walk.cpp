/*
 * Runs one walk of a file's directories, then passes the offset of each editable block it found to
 * a callback, in the order found.
 */
#include <distag/directory_walk.h>

#include "directory_walker.h"

namespace distag {

void walk_file(const walk_source& source, walk_memory& memory, walk_result& result) noexcept {
  walker w(source, memory, result);
  w.run();
}

walk_status walk_directories(const walk_source& source, block_found found, void* found_context,
                             walk_memory& memory) noexcept {
  walk_result result;
  walk_file(source, memory, result);
  for (std::size_t i = 0; i < result.block_count; ++i) {
    // A false from found ends the loop at once, and the result is stopped, whatever status the
    // walk itself reached.
    if (result.blocks[i].editable() && !found(found_context, result.blocks[i].offset)) {
      return walk_status::stopped;
    }
  }
  return result.status;
}

}  // namespace distag
