#!/usr/bin/env python3
"""Runs a unit test's command (the emulator and the test program) and runs
it once more when the emulator looks not to have started it. Wine now and
then starts a process that never gets going: a test that passes in a
fraction of a second then hangs until CTest's timeout. qemu and Wine may
also fail to start a program at all, and say so on standard error. A
second run from the start tells that apart from a fault, and says why; any
status it ends with stands, the second run's included, so a real failure
fails on both runs. Where the emulator is not installed, the test is
skipped (status 77), with the reason.

Usage: run_again_if_hung.py SECONDS COMMAND [ARGS...]"""
import re
import shutil
import subprocess
import sys

SKIP = 77
# What an emulator writes when it could not start a program (qemu-user, or
# Wine's loader and server), never a test.
START_FAILURE = re.compile(rb"^(?:qemu-[\w-]+: |qemu: |wine: |wine client error|wineserver: )",
                           re.M)


def main():
    seconds = float(sys.argv[1])
    command = sys.argv[2:]
    if shutil.which(command[0]) is None:
        print("skipped: %s is not installed" % command[0], flush=True)
        return SKIP
    for attempt in (1, 2):
        again = "; running it once more" if attempt == 1 else ""
        try:
            run = subprocess.run(command, timeout=seconds, check=False, stderr=subprocess.PIPE)
        except subprocess.TimeoutExpired:
            print("run_again_if_hung: no end after %g s (run %d of 2)%s" % (seconds, attempt, again),
                  file=sys.stderr, flush=True)
            continue
        sys.stderr.buffer.write(run.stderr)
        sys.stderr.flush()
        said = START_FAILURE.search(run.stderr)
        if run.returncode == 0 or said is None:
            return run.returncode
        print("run_again_if_hung: the emulator could not start it: %s (run %d of 2)%s" % (
            run.stderr[said.start():].splitlines()[0].decode(errors="replace"), attempt, again),
            file=sys.stderr, flush=True)
        if attempt == 2:
            return run.returncode
    return 1


if __name__ == "__main__":
    sys.exit(main())
