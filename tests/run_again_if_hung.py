#!/usr/bin/env python3
"""Runs a unit test's command (the emulator and the test program) and, when
it has not ended after SECONDS, stops it and runs it once more. Wine now and
then starts a process that never gets going; a test that passes in a
fraction of a second then hangs until CTest's timeout. A second run from
the start tells that apart from a fault, and says so. Any status it ends
with stands, the second run's included.

Usage: run_again_if_hung.py SECONDS COMMAND [ARGS...]"""
import subprocess
import sys


def main():
    seconds = float(sys.argv[1])
    command = sys.argv[2:]
    for attempt in (1, 2):
        try:
            return subprocess.run(command, timeout=seconds, check=False).returncode
        except subprocess.TimeoutExpired:
            print("run_again_if_hung: no end after %g s (run %d of 2)%s" % (
                seconds, attempt, "; running it once more" if attempt == 1 else ""),
                file=sys.stderr, flush=True)
    return 1


if __name__ == "__main__":
    sys.exit(main())
