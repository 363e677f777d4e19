// One whole run of the tool over its command line: options, the file, the
// edits and the report. Returns the exit status: 0 after a complete run, 1
// after a failure and its message. It never exits the process itself, so a
// harness can drive many runs in one process.
#ifndef DISTAG_EDIT_RUN_H
#define DISTAG_EDIT_RUN_H

namespace distag {

[[nodiscard]] int edit_run(int argc, char* argv[]);

}  // namespace distag

#endif
