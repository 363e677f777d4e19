#!/usr/bin/env python3
"""What distag-apply's reads ahead and its flush beside the writes must never
change. The runs told to read ahead from the first entry
(DISTAG_READ_AHEAD=always, as on a cold cache) are compared with runs told
never to.

  apply_ahead_same_output
         on a realistic tree and a hostile one (a missing file, a link, a
         FIFO, a foreign file, a cut-off file, a name with a control
         character, two blocks of one file), and with 64 descriptors, so
         that many batches follow each other, each flushed while the next
         is written: standard output, standard error, status and every
         file's bytes are the serial run's;
  apply_ahead_read_fails
         reads of one file fail (in the workers too): its entry says what
         the serial run says, and so does every other;
  apply_ahead_keeps_lock
         a worker that read a file ahead never closes it while the run
         holds its lock (a close lets go of every lock of the process on
         the file): the worker's close held up by strace, the lock on the
         block being written is still there;
  apply_ahead_reads_as_the_run
         a worker reads nothing the run would leave alone: with -p, no
         file's access time moves (a read ahead may come before the run
         notes the times, or after it puts them back); and a device of
         characters named by the listing, which the run refuses unread, is
         never read (strace);
  apply_folder_swapped
         a folder of the listing's names swapped for a link to a copy
         outside, in the middle of the run (its writes held up by strace):
         no file outside is opened, by the run or its workers, nor changed;
         the entries met after the swap say the link is not followed;
  apply_ahead_stopped
         a run stopped by SIGTERM or SIGINT while its workers and its
         flush run ends at once, every line it wrote whole and kept (each
         "set" block is in its file); one whose standard output is full
         (/dev/full) still does every entry, then ends with its message.

Each prints what it did and exits 0, 1 on a broken guarantee, or 77 when it
cannot run here.
"""
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guarantees  # noqa: E402
import run_cli  # noqa: E402
import tiff_layout  # noqa: E402
from cases import Fixture, tiff  # noqa: E402

SKIP = 77


def run_apply(env, folder, args, ahead, prefix=(), faults=None, **kwargs):
    kwargs.setdefault("capture_output", True)
    traced = any("strace" in part for part in prefix)
    environment = dict(guarantees.TRACED_ENV if traced else os.environ, DISTAG_READ_AHEAD=ahead)
    if faults:
        environment.update(LD_PRELOAD=faults, DISTAG_FAULT="read_unreadable",
                           ASAN_OPTIONS="verify_asan_link_order=0")
    return subprocess.run(list(prefix) + guarantees.command(env, args, "distag-apply"),
                          cwd=folder, timeout=run_cli.TIMEOUT * 4, env=environment, **kwargs)


def every_file(root):
    """{relative path: bytes} of the regular files under root."""
    found = {}
    for top, _, names in os.walk(root):
        for name in names:
            path = os.path.join(top, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    found[os.path.relpath(path, root)] = f.read()
    return found


def hostile_tree(env, root, count):
    """A realistic tree of count files, and beside it everything an entry may
    meet that is not a plain file of its own. Returns the listing's lines."""
    shutil.rmtree(root, ignore_errors=True)
    paths = guarantees.tree(env, os.path.join(root, "lib"), count, 7)
    two = os.path.join(root, "lib/two.tif")
    run_cli.make_fixture(env, Fixture(words={}, patches=tiff_layout.image([0x360, 0x200]),
                                      extra_blocks={0x200: {4: 7}}), two)
    odd = os.path.join(root, "lib/k\x01name.tif")  # shown escaped by distag-find
    run_cli.make_fixture(env, tiff(), odd)
    listing, _ = guarantees.listing_of(env, paths + [two, odd], root, "found.txt")
    with open(listing) as f:
        lines = [re.sub(r" a \S+ b ", " a 0.25 b ", line) for line in f.read().splitlines()]
    lines = [line.replace(root + "/", "") for line in lines]
    sample = lines[0].split(": 0x", 1)[1]
    run_cli.make_fixture(env, tiff(), os.path.join(root, "outside.tif"))
    os.symlink("../outside.tif", os.path.join(root, "lib/link.tif"))
    with open(os.path.join(root, "lib/foreign.tif"), "wb") as f:
        f.write(b"not a TIFF file\n")
    run_cli.make_fixture(env, Fixture(size=200, offset=0x1000,
                                      patches=tiff_layout.layout({0x300: ([], 0)}, first=0x300)),
                         os.path.join(root, "lib/cut.tif"))
    for name in ("missing.tif", "link.tif", "h.fifo", "foreign.tif", "cut.tif"):
        lines.insert(len(lines) // 2, "lib/%s: 0x%s" % (name, sample))
    return lines


def copy_tree(master, work):
    """master copied to work, links as links, and a FIFO (which no copy
    takes) made there."""
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(master, work, symlinks=True)
    os.mkfifo(os.path.join(work, "lib/h.fifo"))


def apply_ahead_same_output(env, folder):
    if env.windows:
        print("skipped: Windows applies serially")
        return SKIP
    prlimit = shutil.which("prlimit")
    strace = shutil.which("strace")
    errors = []
    master = os.path.join(folder, "master")
    slow = any("valgrind" in part for part in env.emulator)
    # Under valgrind, whose runs are slow, a smaller tree: the workers and
    # the batch are checked all the same.
    lines = hostile_tree(env, master, 12 if slow else 60)
    # With 40 descriptors, a batch holds 24 files: the entries take three
    # batches, and with each flush held up 0.3 s, the next batch fills and
    # waits for it.
    held_flush = (prlimit or "prlimit", "--nofile=40", "--", strace or "strace", "-f", "-qq",
                  "-o", os.devnull, "-e", "inject=syncfs:delay_enter=300000")
    # Under valgrind, whose runs are slow, the run that writes alone.
    for options, prefix in ((([], ()),) if slow else
                            (([], ()), (["-n"], ()), ([], ("prlimit", "--nofile=64", "--")),
                             ([], held_flush))):
        if prefix and (prlimit is None or strace is None or env.emulator):
            continue
        runs = {}
        for ahead in ("never",) if slow else ("never", "always"):
            work = os.path.join(folder, ahead)
            copy_tree(master, work)
            with open(os.path.join(work, "listing.txt"), "w") as f:
                f.write("".join(line + "\n" for line in lines))
            run = run_apply(env, work, options + ["listing.txt"], ahead, prefix)
            runs[ahead] = (run.stdout, run.stderr, run.returncode, every_file(work))
        if slow:
            work = os.path.join(folder, "always")
            copy_tree(master, work)
            shutil.copy(os.path.join(folder, "never", "listing.txt"), work)
            run = run_apply(env, work, options + ["listing.txt"], "always", prefix)
            runs["always"] = (run.stdout, run.stderr, run.returncode, every_file(work))
        serial, ahead = runs["never"], runs["always"]
        print("distag-apply %s%s: %d lines, status %d, %r" % (
            " ".join(prefix) + " " if prefix else "", " ".join(options), serial[0].count(b"\n"),
            serial[2], serial[1][-160:]))
        for what, a, b in zip(("standard output", "standard error", "status", "files"),
                              serial, ahead):
            if a != b:
                errors.append("%s %s: %s differs from the serial run's" % (
                    " ".join(prefix), " ".join(options), what))
        if b"lib/link.tif: 0x" not in serial[0] or serial[2] != 1:
            errors.append("the hostile entries were not all met")
        # One line an entry, in the listing's order, across every batch.
        names = [line.split(": 0x", 1)[0] for line in serial[0].decode().splitlines()]
        if names != [line.split(": 0x", 1)[0] for line in lines if ": 0x" in line]:
            errors.append("%s %s: the lines are not the listing's entries in its order" % (
                " ".join(prefix), " ".join(options)))
    return guarantees.report(errors)


def apply_ahead_read_fails(env, folder):
    if env.emulator or env.windows or env.faults is None:
        print("skipped: the fault library preloads into a native build only")
        return SKIP
    master = os.path.join(folder, "master")
    shutil.rmtree(master, ignore_errors=True)
    paths = guarantees.tree(env, os.path.join(master, "lib"), 12, 3)
    bad = os.path.join(master, "lib/d1/unreadable.tif")
    shutil.copy(paths[0], bad)
    listing, _ = guarantees.listing_of(env, paths[:6] + [bad] + paths[6:], master, "found.txt")
    with open(listing) as f:
        lines = [re.sub(r" a \S+ b ", " a 0.25 b ", line).replace(master + "/", "")
                 for line in f.read().splitlines()]
    runs = {}
    for ahead in ("never", "always"):
        work = os.path.join(folder, ahead)
        shutil.rmtree(work, ignore_errors=True)
        shutil.copytree(master, work)
        with open(os.path.join(work, "listing.txt"), "w") as f:
            f.write("".join(line + "\n" for line in lines))
        run = run_apply(env, work, ["listing.txt"], ahead, faults=env.faults)
        runs[ahead] = (run.stdout, run.stderr, run.returncode, every_file(work))
    serial = runs["never"]
    print("distag-apply, one file unreadable: status %d, %r" % (serial[2], serial[0][-300:]))
    errors = ["%s differs from the serial run's" % what
              for what, a, b in zip(("standard output", "standard error", "status", "files"),
                                    serial, runs["always"]) if a != b]
    if not any(line.startswith(b"lib/d1/unreadable.tif: 0x") and line.endswith(b" can't read")
               for line in serial[0].splitlines()) or serial[2] != 1:
        errors.append("the unreadable file was not reported as can't read")
    return guarantees.report(errors)


def apply_ahead_keeps_lock(env, folder):
    strace = shutil.which("strace")
    if env.emulator or env.windows or strace is None:
        print("skipped: needs strace and a native build")
        return SKIP
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    path = os.path.join(folder, "two.tif")
    run_cli.make_fixture(env, Fixture(words={}, patches=tiff_layout.image([0x360, 0x200]),
                                      extra_blocks={0x200: {4: 7}}), path)
    listing, _ = guarantees.listing_of(env, [path], folder, "found.txt")
    with open(listing) as f:
        lines = [re.sub(r" a \S+ b ", " a 0.25 b ", line) for line in f.read().splitlines()]
    first = int(lines[0].split(": 0x", 1)[1].split()[0], 16)
    with open(listing, "w") as f:
        f.write("".join(line + "\n" for line in lines))
    # The second entry's file, the same, is read ahead while the first is
    # edited: every close of the file waits 1 s, every write 2 s.
    cmd = [strace, "-f", "-qq", "-o", os.devnull, "-P", path,
           "-e", "inject=close:delay_enter=1000000", "-e", "inject=pwrite64:delay_enter=2000000"]
    run = subprocess.Popen(cmd + guarantees.command(env, [listing], "distag-apply"),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=dict(guarantees.TRACED_ENV, DISTAG_READ_AHEAD="always"))
    free_at = []
    began = time.monotonic()
    with open(path, "rb") as f:
        while time.monotonic() - began < 1.9 and run.poll() is None:
            time.sleep(0.1)
            if time.monotonic() - began < 1.2:
                continue  # the worker's close is held up until then
            try:
                fcntl.lockf(f, fcntl.LOCK_SH | fcntl.LOCK_NB, 64, first)
                fcntl.lockf(f, fcntl.LOCK_UN, 64, first)
                free_at.append(round(time.monotonic() - began, 1))
            except OSError:
                pass
    out, err = run.communicate(timeout=run_cli.TIMEOUT * 2)
    print("distag-apply: %r %r, status %d; the block free at %s s" % (
        out[-200:], err[-200:], run.returncode, free_at))
    errors = []
    if run.returncode != 0 or out.count(b" set\n") != 2:
        errors.append("the two entries were not set")
    if free_at:
        # The run holds the first block's lock from 1 s at the latest until
        # its write ends, 2 s later: no one lets it go before.
        errors.append("the block was free while the run wrote it, at %s s" % free_at)
    return guarantees.report(errors)


def copies_listed(env, folder, names):
    """A fresh folder with a copy of the sample under each of names, and
    listing.txt setting a to 0.25 in each; returns the sample's path and
    the listing lines' ending after "NAME: 0x"."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    sample = os.path.join(folder, "sample.tif")
    run_cli.make_fixture(env, tiff(), sample)
    with open(sample, "rb") as f:
        data = f.read()
    for name in names:
        os.makedirs(os.path.join(folder, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    listing, _ = guarantees.listing_of(env, [sample], folder, "one.txt")
    with open(listing) as f:
        suffix = re.sub(r" a \S+ b ", " a 0.25 b ", f.read().strip()).split(": 0x", 1)[1]
    with open(os.path.join(folder, "listing.txt"), "w") as f:
        f.write("".join("%s: 0x%s\n" % (name, suffix) for name in names))
    return sample, suffix


def apply_ahead_reads_as_the_run(env, folder):
    if env.windows:
        print("skipped: Windows applies serially")
        return SKIP
    names = ["lib/%d/%03d.tif" % (i // 50, i) for i in range(200)]
    sample, suffix = copies_listed(env, folder, names)
    errors = []
    # Access times far older than the files: a read moves them (relatime).
    times = {}
    for name in names:
        path = os.path.join(folder, name)
        os.utime(path, ns=(978307200 * 10**9, os.stat(path).st_mtime_ns))
        times[name] = (os.stat(path).st_atime_ns, os.stat(path).st_mtime_ns)
    run = run_apply(env, folder, ["-p", "listing.txt"], "always")
    moved = [n for n in names if (os.stat(os.path.join(folder, n)).st_atime_ns,
                                  os.stat(os.path.join(folder, n)).st_mtime_ns) != times[n]]
    print("-p: status %d, %d of %d files with their times moved" % (run.returncode, len(moved),
                                                                    len(names)))
    if run.returncode != 0 or run.stdout.count(b" set\n") != len(names):
        errors.append("-p: not every entry was set: %r" % run.stderr[-200:])
    if moved:
        errors.append("-p: times moved: %s" % moved[:5])
    strace = shutil.which("strace")
    device = "/dev/zero"
    if strace is None or env.emulator or not os.path.exists(device):
        print("no strace or %s: the device part skipped" % device)
        return guarantees.report(errors)
    with open(os.path.join(folder, "devices.txt"), "w") as f:
        # Never first (the run's own entry, not read ahead), and five times:
        # a worker reaches one before the run does.
        f.write("".join("%s: 0x%s\n%s: 0x%s\n" % (name, suffix, device, suffix)
                        for name in names[:5]))
    traced = os.path.join(folder, "reads.txt")
    run = run_apply(env, folder, ["devices.txt"], "always",
                    (strace, "-f", "-qq", "-o", traced, "-P", device, "-e",
                     "trace=read,pread64,readv,preadv,preadv2"))
    with open(traced) as f:
        reads = [line.strip() for line in f if "read" in line]
    print("%s in the listing: %d reads of it" % (device, len(reads)))
    if b"\n%s: 0x" % device.encode() not in run.stdout:
        errors.append("the device's entry was not met: %r" % run.stdout[:200])
    if reads:
        errors.append("%s was read: %s" % (device, reads[:3]))
    return guarantees.report(errors)


def apply_folder_swapped(env, folder):
    strace = shutil.which("strace")
    if env.emulator or env.windows or strace is None:
        print("skipped: needs strace and a native build")
        return SKIP
    # 180 entries in lib/c, then 20 in lib/b, which workers reach only
    # after the swap (128 entries ahead of the run); a copy of lib/b
    # outside, the same files, which a run or a worker that followed the
    # link would open.
    names = ["lib/c/%03d.tif" % i for i in range(180)] + ["lib/b/%03d.tif" % i for i in range(20)]
    copies_listed(env, folder, names + ["outside/b/%03d.tif" % i for i in range(20)])
    with open(os.path.join(folder, "listing.txt")) as f:
        lines = [line for line in f if line.startswith("lib/")]
    with open(os.path.join(folder, "listing.txt"), "w") as f:
        f.write("".join(lines))
    outside = os.path.join(folder, "outside")
    before = every_file(outside)
    traced = os.path.join(folder, "opens.txt")
    run = subprocess.Popen([strace, "-f", "-qq", "-y", "-o", traced,
                            "-e", "trace=open,openat,pwrite64",
                            "-e", "inject=pwrite64:delay_enter=20000"]
                           + guarantees.command(env, ["listing.txt"], "distag-apply"),
                           cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=dict(guarantees.TRACED_ENV, DISTAG_READ_AHEAD="always"))
    time.sleep(0.5)  # a few entries written, lib/b not yet offered
    os.rename(os.path.join(folder, "lib/b"), os.path.join(folder, "lib/b-moved"))
    os.symlink("../outside/b", os.path.join(folder, "lib/b"))
    out, err = run.communicate(timeout=run_cli.TIMEOUT * 2)
    with open(traced) as f:
        opened = [line.strip() for line in f if "/outside" in line]
    refused = out.count(b" can't open: a symbolic link, not followed without -L\n")
    print("status %d; %d entries refused the link; %d opens outside; %r" % (
        run.returncode, refused, len(opened), err[-160:]))
    errors = []
    if opened:
        errors.append("opened outside the tree: %s" % opened[:3])
    if every_file(outside) != before:
        errors.append("a file outside the tree was changed")
    if refused == 0:
        errors.append("no entry met the link: the swap came too late or too early")
    if run.returncode != 1:
        errors.append("status %d, where entries were refused" % run.returncode)
    return guarantees.report(errors)


def apply_ahead_stopped(env, folder):
    if env.windows:
        print("skipped: Windows applies serially")
        return SKIP
    names = ["lib/%02d/%03d.tif" % (i // 100, i) for i in range(3000)]
    sample, _ = copies_listed(env, folder, names)
    errors = []
    for stop in (signal.SIGTERM, signal.SIGINT):
        run = subprocess.Popen(guarantees.command(env, ["listing.txt"], "distag-apply"),
                               cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=dict(os.environ, DISTAG_READ_AHEAD="always"))
        first = run.stdout.readline()
        run.send_signal(stop)
        began = time.monotonic()
        out = first + run.stdout.read()
        status = run.wait(timeout=run_cli.TIMEOUT)
        took = time.monotonic() - began
        print("%s: ended in %.2f s, status %d, %d lines out" % (
            stop.name, took, status, out.count(b"\n")))
        if took > (10 if env.emulator else 2):
            errors.append("%s: the run took %.2f s to end" % (stop.name, took))
        if status != -stop:
            errors.append("%s: the run ended with status %d" % (stop.name, status))
        for line in out.decode(errors="replace").splitlines():
            name = line.split(": 0x", 1)[0]
            if not line.endswith(" set") and not line.endswith(" unchanged"):
                errors.append("%s: a line not whole or not done: %r" % (stop.name, line))
            elif guarantees.block_at(os.path.join(folder, name)) == guarantees.block_at(sample):
                errors.append("%s: %s said set, its block is not" % (stop.name, name))
        if os.path.exists("/proc/%d" % run.pid):
            errors.append("%s: the process is still there" % stop.name)
    with open("/dev/full", "wb") as full:
        run = run_apply(env, folder, ["listing.txt"], "always", stdout=full,
                        stderr=subprocess.PIPE, capture_output=False)
    kept = sum(guarantees.block_at(os.path.join(folder, n)) == guarantees.block_at(sample)
               for n in names)
    print("/dev/full: status %d, %d files left as they were: %r" % (run.returncode, kept,
                                                                    run.stderr[-100:]))
    if run.returncode != 1 or not run.stderr.endswith(b"Can't write standard output\n"):
        errors.append("a full standard output did not end the run with its message")
    if kept:
        errors.append("a full standard output left %d entries undone" % kept)
    return guarantees.report(errors)


def main():
    return guarantees.script_main(__doc__, [apply_ahead_same_output, apply_ahead_read_fails,
                                            apply_ahead_keeps_lock, apply_ahead_reads_as_the_run,
                                            apply_folder_swapped, apply_ahead_stopped],
                                  "apply-ahead-work")


if __name__ == "__main__":
    sys.exit(main())
