// One whole run of distag-apply: the listing read and checked whole, then
// each entry applied in order where the file's directories put a block,
// with one result line each and a summary. Returns the exit status: 0 when
// every entry was set, unchanged or repaired (or would be, with -n), 1
// otherwise or after a failure and its message. It never exits itself.
#ifndef DISTAG_APPLY_RUN_H
#define DISTAG_APPLY_RUN_H

namespace distag {

[[nodiscard]] int apply_run(int argc, char* argv[]);

}  // namespace distag

#endif
