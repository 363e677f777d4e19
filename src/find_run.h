// One whole run of distag-find over its command line: for each file, the
// distortion tag blocks found in its directories (or the one at -o OFFSET),
// each checked and shown without writing. Returns the exit status: 0 when
// every file has a block that passes its check words, 1 otherwise or after
// a failure and its message. It never exits the process itself.
#ifndef DISTAG_FIND_RUN_H
#define DISTAG_FIND_RUN_H

namespace distag {

[[nodiscard]] int find_run(int argc, char* argv[]);

}  // namespace distag

#endif
