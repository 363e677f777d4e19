// The run's standard streams: descriptors 0 to 2 are open before any file
// is, and everything written to standard output reached it. Each function
// says only whether that holds; the run decides what a failure means.
#ifndef DISTAG_STANDARD_STREAMS_H
#define DISTAG_STANDARD_STREAMS_H

namespace distag {

// Makes sure descriptors 0, 1 and 2 are open, so that the edited file can
// never be given one of them and receive the run's messages. A closed one is
// opened on the null device read-only, where a write still fails and is
// seen. Returns false when that cannot be done.
[[nodiscard]] bool keep_standard_descriptors();

// Makes a write to a standard output that was closed (a pipe into head,
// say) fail with an error the run sees, rather than end the run at once
// (SIGPIPE), so that a run that must finish its work can.
void survive_closed_output();

// True when standard error is a terminal, where a person watches the run.
[[nodiscard]] bool standard_error_is_terminal();

// True when standard output is a terminal.
[[nodiscard]] bool standard_output_is_terminal();

// Flushes standard output; true when everything written to it so far was
// written without an error.
[[nodiscard]] bool standard_output_written();

}  // namespace distag

#endif
