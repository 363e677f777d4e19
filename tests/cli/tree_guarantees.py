#!/usr/bin/env python3
"""What distag-find -R and distag-apply must hold whatever happens around
them while they run.

  folder_swapped
         a folder the walk is inside is swapped for a link to a folder
         outside the tree while one of its files is being opened (the open
         held back by strace): nothing outside the tree is shown;
  file_swapped
         likewise a file not yet opened, swapped for a link to a file
         outside: it is not followed;
  longest_path
         a file whose path is as long as a listing line may name is shown,
         and one a byte longer is refused with its folder's line;
  endless_listing
         distag-apply fed a listing that never ends (yes, a valid line
         repeated, /dev/urandom) ends with its message, its peak memory
         (VmHWM) under 64 MB;
  progress_shares_terminal
         with standard output and standard error on one terminal, no line
         on the screen mixes the progress line with a result line.

Each prints what it did and exits 0, 1 on a broken guarantee, or 77 when it
cannot run here.
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guarantees  # noqa: E402
import run_cli  # noqa: E402
from cases import SAMPLE_WORDS, Fixture, tiff  # noqa: E402

SKIP = 77
HELD_BACK = 3000000  # microseconds an open is held back by strace
MEMORY_LIMIT = 64 << 20


def native_posix(env, what):
    """Why the guarantee cannot run here, or None."""
    if env.emulator or env.windows:
        return "skipped: %s needs a native POSIX build" % what
    return None


def make(env, path, fixture):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    run_cli.make_fixture(env, fixture, path)


def walk_with_an_open_held_back(env, folder, name, first_line, swap):
    """Runs distag-find -R lib in folder with the open of the file name held
    back by strace; once first_line's file is shown (and the walk has
    listed the folder it is going into), swap() changes the tree. Returns
    the run's standard output."""
    strace = shutil.which("strace")
    held = name.split("/")[-1]
    cmd = [strace, "-f", "-qq", "-o", os.devnull, "-P", held, "-P", name, "-e", "trace=openat",
           "-e", "inject=openat:delay_enter=%d" % HELD_BACK] + \
        guarantees.command(env, ["-R", "lib"], "distag-find")
    run = subprocess.Popen(cmd, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    shown = b""
    started = time.monotonic()
    while first_line.encode() not in shown:
        line = run.stdout.readline()
        if not line or time.monotonic() - started > run_cli.TIMEOUT:
            break
        shown += line
    time.sleep(0.5)  # well inside the open held back
    swap()
    rest, _ = run.communicate(timeout=run_cli.TIMEOUT)
    shown += rest
    print("$ " + " ".join(shlex.quote(c) for c in cmd))
    print(shown.decode(errors="replace"))
    return shown.decode(errors="replace")


def outside_shown(text):
    """The lines that show a file outside the tree: those files have their
    block at 0x400, the tree's at 0x360."""
    return [line for line in text.splitlines() if "0x400" in line]


def folder_swapped(env, folder):
    reason = native_posix(env, "strace")
    if reason or shutil.which("strace") is None:
        print(reason or "skipped: needs strace")
        return SKIP
    shutil.rmtree(folder, ignore_errors=True)
    for name in ("lib/a.tif", "lib/b/deep/z.tif", "lib/b/x.tif", "lib/b/y.tif"):
        make(env, os.path.join(folder, name), tiff())
    for name in ("outside/deep/z.tif", "outside/x.tif", "outside/y.tif"):
        make(env, os.path.join(folder, name), tiff(offset=0x400))

    def swap():
        os.rename(os.path.join(folder, "lib/b"), os.path.join(folder, "lib/b-moved"))
        os.symlink("../outside", os.path.join(folder, "lib/b"))

    text = walk_with_an_open_held_back(env, folder, "lib/b/x.tif", "lib/b/deep/z.tif", swap)
    errors = ["shown from outside the tree: " + line for line in outside_shown(text)]
    for name in ("lib/b/x.tif", "lib/b/y.tif"):
        if not re.search("^%s: 0x360 " % re.escape(name), text, re.M):
            errors.append("%s, read in the folder the walk holds, not shown" % name)
    return guarantees.report(errors)


def file_swapped(env, folder):
    reason = native_posix(env, "strace")
    if reason or shutil.which("strace") is None:
        print(reason or "skipped: needs strace")
        return SKIP
    shutil.rmtree(folder, ignore_errors=True)
    for name in ("lib/0.tif", "lib/a.tif", "lib/b.tif"):
        make(env, os.path.join(folder, name), tiff())
    make(env, os.path.join(folder, "outside/b.tif"), tiff(offset=0x400))

    def swap():
        os.unlink(os.path.join(folder, "lib/b.tif"))
        os.symlink("../outside/b.tif", os.path.join(folder, "lib/b.tif"))

    text = walk_with_an_open_held_back(env, folder, "lib/a.tif", "lib/0.tif", swap)
    errors = ["shown from outside the tree: " + line for line in outside_shown(text)]
    if not re.search("^lib/a.tif: 0x360 ", text, re.M):
        errors.append("lib/a.tif not shown")
    return guarantees.report(errors)


def longest_path(env, folder):
    """Folders made one by one, relative to each other: the whole path is
    longer than the system's own limit for a path."""
    if env.windows:
        print("skipped: Windows paths are shorter than a listing line")
        return SKIP
    longest = 4096  # max_listing_name
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    data = run_cli.file_bytes(tiff(), env.repair(run_cli.with_words(bytes(64), {
        **run_cli.cases.BASE_WORDS, **SAMPLE_WORDS})))
    names = ("0123456.tif", "12345678.tif")  # a path of 4096 bytes, and one of 4097
    path = "lib"
    fd = os.open(folder, os.O_RDONLY)
    os.mkdir("lib", dir_fd=fd)
    fd = os.open("lib", os.O_RDONLY, dir_fd=fd)
    # Folders of 200 bytes, then one that leaves room for the file's name.
    while len(path) + 1 + 200 + 1 + len(names[0]) < longest:
        name = "d" * 200
        os.mkdir(name, dir_fd=fd)
        fd = os.open(name, os.O_RDONLY, dir_fd=fd)
        path += "/" + name
    last = "e" * (longest - len(path) - 1 - 1 - len(names[0]))
    os.mkdir(last, dir_fd=fd)
    fd = os.open(last, os.O_RDONLY, dir_fd=fd)
    path += "/" + last
    for name in names:
        out = os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(out, data)
        os.close(out)
    fits = path + "/" + names[0]
    assert len(fits.encode()) == longest
    found = subprocess.run(guarantees.command(env, ["-R", "lib"], "distag-find"), cwd=folder,
                           capture_output=True, timeout=run_cli.TIMEOUT)
    text = found.stdout.decode(errors="replace")
    print("distag-find -R lib: status %d\n%s" % (found.returncode, text[-300:]))
    expected = [fits + ": 0x360 a 0.1 b -0.05 c 0.9 flag 1 id ",
                path + ": can't open: name too long"]
    lines = text.splitlines()
    errors = []
    if len(lines) != 2 or not lines[0].startswith(expected[0]) or lines[1] != expected[1]:
        errors.append("expected the longest path's line, then its folder's:\n%r" % lines)
    if found.returncode != 2:
        errors.append("status %d, expected 2" % found.returncode)
    return guarantees.report(errors)


def peak_memory(pid):
    """VmHWM of a running process, in bytes (0 once it has ended)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def endless_listing(env, folder):
    if env.windows or not os.path.exists("/proc/self/status"):
        print("skipped: needs /proc")
        return SKIP
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    make(env, os.path.join(folder, "a.tif"), tiff())
    valid = "a.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1"
    errors = []
    for what, source, message in (
            ("yes y", ["yes", "y"], "-:20: not a line distag-find writes\n"
                                    "-: too many bad lines, the rest not read\n"),
            ("yes <a valid line>", ["yes", valid], "-: more than 1000000 lines\n"),
            ("two valid lines in turn",
             ["yes", valid + "\n" + valid.replace("flag 1", "flag 2")],
             "-:250001: more than 250000 entries\n"),
            ("/dev/urandom", ["cat", "/dev/urandom"], None)):
        feeder = subprocess.Popen(source, stdout=subprocess.PIPE)
        with tempfile.TemporaryFile() as out_file, tempfile.TemporaryFile() as err_file:
            run = subprocess.Popen(guarantees.command(env, ["-"], "distag-apply"), cwd=folder,
                                   stdin=feeder.stdout, stdout=out_file, stderr=err_file)
            feeder.stdout.close()
            # VmHWM while it runs, and the peak the kernel kept once it ended.
            peak = 0
            status = None
            started = time.monotonic()
            while time.monotonic() - started < run_cli.TIMEOUT:
                peak = max(peak, peak_memory(run.pid))
                pid, waited, usage = os.wait4(run.pid, os.WNOHANG)
                if pid != 0:
                    status = os.waitstatus_to_exitcode(waited)
                    peak = max(peak, usage.ru_maxrss * 1024)
                    break
                time.sleep(0.005)
            ended = status is not None
            if not ended:
                run.kill()
                run.wait()
            run.returncode = status
            feeder.kill()
            feeder.wait()
            out_file.seek(0)
            err_file.seek(0)
            out, err = out_file.read(), err_file.read()
        err = err.decode(errors="replace")
        print("%s: status %s, %.1f s, peak %.1f MB, stderr ends %r"
              % (what, run.returncode, time.monotonic() - started, peak / 1e6, err[-200:]))
        if not ended:
            errors.append("%s: still reading after %d s" % (what, run_cli.TIMEOUT))
        if run.returncode != 1 or out:
            errors.append("%s: status %s and %d bytes out, expected 1 and none"
                          % (what, run.returncode, len(out)))
        if message is not None and not err.endswith(message):
            errors.append("%s: expected its message to end with %r" % (what, message))
        if not env.emulator and peak > MEMORY_LIMIT:
            errors.append("%s: peak memory %.1f MB" % (what, peak / 1e6))
    return guarantees.report(errors)


def screen_lines(shown):
    """The lines a terminal shows for bytes written to it: a carriage
    return goes back to the start of the line, and what follows is written
    over it."""
    lines = []
    for raw in shown.split("\n"):
        cells = []
        column = 0
        for c in raw:
            if c == "\r":
                column = 0
                continue
            if column < len(cells):
                cells[column] = c
            else:
                cells.append(c)
            column += 1
        lines.append("".join(cells).rstrip())
    return lines


def progress_shares_terminal(env, folder, helper):
    """distag-apply and distag-find with both streams on one terminal; the
    second file's lock is held two seconds, so the progress line is drawn
    before the third file's line."""
    if env.windows or not hasattr(os, "openpty"):
        print("skipped: needs a POSIX terminal")
        return SKIP
    errors = []
    paths = guarantees.tree(env, folder, 3, 5)
    values = guarantees.values_listing(env, paths, folder, "values.txt")
    offsets = guarantees.offsets_of(values)
    for tool, args, progress in (("distag-apply", [values], r"\d+ of 3 entries"),
                                 ("distag-find", paths, r"\d+ files")):
        master, slave = os.openpty()
        with guarantees.LockHolder(env, helper, paths[1], offsets[paths[1]]):
            run = subprocess.Popen(guarantees.command(env, args, tool), stdout=slave,
                                   stderr=slave, stdin=subprocess.DEVNULL)
            os.close(slave)
            time.sleep(4.0 if env.emulator else 2.0)
        text = guarantees.terminal_text(master)
        run.wait(timeout=run_cli.TIMEOUT)
        os.close(master)
        print("%s on a shared terminal: %r" % (tool, text))
        if not re.search(progress, text):
            errors.append("%s drew no progress line: the test shows nothing" % tool)
        for line in screen_lines(text):
            if re.fullmatch(r"\d+ (files?|entr(y|ies))\b[:;].*", line):
                continue  # the summary, which begins as the progress line does
            if re.search(progress, line) and not re.fullmatch(progress, line):
                errors.append("%s: a line mixed with the progress line: %r" % (tool, line))
    return guarantees.report(errors)


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("guarantee", choices=["folder_swapped", "file_swapped", "longest_path",
                                         "endless_listing", "progress_shares_terminal"])
    p.add_argument("--tool", required=True)
    p.add_argument("--find-tool", required=True)
    p.add_argument("--apply-tool", required=True)
    p.add_argument("--fix-block", required=True)
    p.add_argument("--hold-lock", required=True)
    p.add_argument("--emulator", default="")
    p.add_argument("--work", default="tree-guarantees-work")
    args = p.parse_args()
    env = run_cli.Env(tool=args.tool, fix_block=args.fix_block, find_tool=args.find_tool,
                      apply_tool=args.apply_tool, emulator=shlex.split(args.emulator))
    folder = os.path.join(os.path.abspath(args.work), args.guarantee)
    if args.guarantee == "progress_shares_terminal":
        return progress_shares_terminal(env, folder, os.path.abspath(args.hold_lock))
    return globals()[args.guarantee](env, folder)


if __name__ == "__main__":
    sys.exit(main())
