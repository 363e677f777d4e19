#!/usr/bin/env python3
"""What distag-find's shortcuts must never change: the reads ahead of -R's
walk, and the look at a block without a lock. The first three compare runs
told to read ahead from the first file (DISTAG_READ_AHEAD=always, as on a
cold cache) with runs told never to, the serial walk.

  ahead_same_output
         on a realistic tree and a hostile one (folders between files, a
         chain deeper than the folders held, cut-off, empty and foreign
         files, a FIFO, links, a name with a control character, a crowd),
         standard output, standard error and status are the serial walk's,
         byte for byte;
  ahead_read_fails
         reads of one file fail (in the workers too): it is reported as
         the serial walk reports it, and the output is the serial walk's;
  ahead_stopped
         a walk stopped by SIGTERM or SIGINT while its workers read ends
         at once, every line it wrote whole and the serial walk's own; one
         whose standard output is full (/dev/full) ends with its message;
  look_sees_no_torn_block
         a block looked at without a lock, read twice, is never shown
         halfway through an edit.

Each prints what it did and exits 0, 1 on a broken guarantee, or 77 when it
cannot run here.
"""
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guarantees  # noqa: E402
import run_cli  # noqa: E402
import tiff_layout  # noqa: E402
from cases import BASE_WORDS, Fixture, tiff  # noqa: E402

SKIP = 77
DEEP = "d/" * 70  # deeper than the folders a walk holds open at once


def run_find(env, folder, args, ahead, fault=None, **kwargs):
    environment = dict(os.environ, DISTAG_READ_AHEAD=ahead)
    if fault:
        environment.update(LD_PRELOAD=env.faults, DISTAG_FAULT=fault,
                           ASAN_OPTIONS="verify_asan_link_order=0")
    return subprocess.run(guarantees.command(env, args, "distag-find"), cwd=folder,
                          capture_output=True, timeout=run_cli.TIMEOUT * 4, env=environment,
                          **kwargs)


def same_as_serial(env, folder, args, fault=None):
    """The differences between the serial walk and the walk read ahead."""
    serial = run_find(env, folder, args, "never", fault)
    errors = []
    for ahead in ("always", ""):
        run = run_find(env, folder, args, ahead, fault)
        for what, a, b in (("standard output", serial.stdout, run.stdout),
                           ("standard error", serial.stderr, run.stderr),
                           ("status", serial.returncode, run.returncode)):
            if a != b:
                errors.append("DISTAG_READ_AHEAD=%s: %s differs from the serial walk's:\n%r\n%r"
                              % (ahead, what, a[-400:] if isinstance(a, bytes) else a,
                                 b[-400:] if isinstance(b, bytes) else b))
    print("distag-find %s: %d lines, status %d, stderr %r" % (
        " ".join(args), serial.stdout.count(b"\n"), serial.returncode, serial.stderr[-200:]))
    return serial, errors


def copy_to(source, paths):
    with open(source, "rb") as f:
        data = f.read()
    for path in paths:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def hostile_tree(env, root):
    """Files and folders side by side at every level, and everything a walk
    meets that is not a plain TIFF file."""
    shutil.rmtree(root, ignore_errors=True)
    sample = os.path.join(root, "sample.tif")
    os.makedirs(root)
    run_cli.make_fixture(env, tiff(), sample)
    lib = os.path.join(root, "lib")
    copy_to(sample, [os.path.join(lib, n) for n in
                     ("a.tif", "b/1.tif", "b/2.tif", "c.tif", "e/" + DEEP + "z.tif",
                      "e/d/d/y.tif", "g.tif", "k\x01name.tif")]
            + [os.path.join(lib, "crowd/%03d.tif" % i) for i in range(0, 200, 7)])
    for i in range(200):
        if i % 7:
            with open(os.path.join(lib, "crowd/%03d.tif" % i), "wb") as f:
                f.write(b"not a TIFF file %d\n" % i)
    for name, fixture in (
            ("cut.tif", Fixture(size=200, offset=0x1000,
                                patches=tiff_layout.layout({0x300: ([], 0)}, first=0x300))),
            ("f/two.tif", Fixture(words={}, patches=tiff_layout.image([0x360, 0x200]),
                                  extra_blocks={0x200: {4: 7}})),
            ("f/big.tif", tiff(bigtiff=True))):
        os.makedirs(os.path.dirname(os.path.join(lib, name)), exist_ok=True)
        run_cli.make_fixture(env, fixture, os.path.join(lib, name))
    open(os.path.join(lib, "empty.tif"), "wb").close()
    os.mkfifo(os.path.join(lib, "h.fifo"))
    copy_to(sample, [os.path.join(root, "outside/x.tif")])
    os.symlink("../outside/x.tif", os.path.join(lib, "i.link"))
    os.symlink("../outside", os.path.join(lib, "j.dirlink"))
    return root


def ahead_same_output(env, folder):
    if env.windows:
        print("skipped: Windows walks serially")
        return SKIP
    errors = []
    # Under valgrind, whose runs are slow, the hostile tree once: its
    # workers are checked all the same.
    slow = any("valgrind" in part for part in env.emulator)
    if not slow:
        paths = guarantees.tree(env, os.path.join(folder, "realistic"), 60, 5)
        # Deeper folders too: the realistic tree, copied two levels down.
        for i, p in enumerate(paths[:20]):
            copy_to(p, [os.path.join(folder, "realistic/d%d/sub%d/g%03d.tif" % (i % 3, i % 2, i))])
        _, found = same_as_serial(env, folder, ["-R", "realistic"])
        errors += found
    for args in (["-R", "lib"],) if slow else (["-R", "lib"], ["-q", "-R", "lib"],
                                               ["-b", "-R", "lib", "sample.tif"]):
        _, found = same_as_serial(env, hostile_tree(env, os.path.join(folder, "hostile")), args)
        errors += found
    return guarantees.report(errors)


def ahead_read_fails(env, folder):
    if env.emulator or env.windows or env.faults is None:
        print("skipped: the fault library preloads into a native build only")
        return SKIP
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    sample = os.path.join(folder, "sample.tif")
    run_cli.make_fixture(env, tiff(), sample)
    copy_to(sample, [os.path.join(folder, "lib", n) for n in
                     ("a.tif", "b/unreadable.tif", "b/c.tif", "d/e.tif")])
    serial, errors = same_as_serial(env, folder, ["-R", "lib"], "read_unreadable")
    if b"lib/b/unreadable.tif: can't read\n" not in serial.stdout or serial.returncode != 2:
        errors.append("the unreadable file was not reported as can't read")
    return guarantees.report(errors)


def ahead_stopped(env, folder):
    if env.windows:
        print("skipped: Windows walks serially")
        return SKIP
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    sample = os.path.join(folder, "sample.tif")
    run_cli.make_fixture(env, tiff(), sample)
    copy_to(sample, [os.path.join(folder, "lib/%02d/%03d.tif" % (i // 100, i))
                     for i in range(3000)])
    whole = run_find(env, folder, ["-R", "lib"], "never").stdout
    errors = []
    for stop in (signal.SIGTERM, signal.SIGINT):
        # Standard output unread, the walk soon waits for room in the pipe,
        # its workers busy ahead of it.
        run = subprocess.Popen(guarantees.command(env, ["-R", "lib"], "distag-find"), cwd=folder,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=dict(os.environ, DISTAG_READ_AHEAD="always"))
        first = run.stdout.readline()
        time.sleep(1.0)
        run.send_signal(stop)
        began = time.monotonic()
        rest = run.stdout.read()
        status = run.wait(timeout=run_cli.TIMEOUT)
        took = time.monotonic() - began
        out = first + rest
        print("%s: ended in %.2f s, status %d, %d lines out" % (
            stop.name, took, status, out.count(b"\n")))
        if took > (10 if env.emulator else 2):
            errors.append("%s: the walk took %.2f s to end" % (stop.name, took))
        if status != -stop:
            errors.append("%s: the walk ended with status %d" % (stop.name, status))
        if not out.endswith(b"\n") or not whole.startswith(out) or len(out) >= len(whole):
            errors.append("%s: the lines out are not whole lines of the walk's" % stop.name)
        if os.path.exists("/proc/%d" % run.pid):
            errors.append("%s: the process is still there" % stop.name)
    with open(os.devnull if env.windows else "/dev/full", "wb") as full:
        began = time.monotonic()
        run = subprocess.run(guarantees.command(env, ["-R", "lib"], "distag-find"), cwd=folder,
                             stdout=full, stderr=subprocess.PIPE, timeout=run_cli.TIMEOUT * 4,
                             env=dict(os.environ, DISTAG_READ_AHEAD="always"))
    print("/dev/full: status %d in %.2f s: %r" % (run.returncode, time.monotonic() - began,
                                                  run.stderr[-100:]))
    if run.returncode != 2 or not run.stderr.endswith(b"Can't write standard output\n"):
        errors.append("a full standard output did not end the walk with its message")
    return guarantees.report(errors)


def look_sees_no_torn_block(env, folder):
    """A block read without a lock, from the head and once more, is shown
    only when both reads agree: an edit begun between them (the window held
    open by strace after distag-find asked whether a lock is in the way) is
    waited for, and the block after it shown whole."""
    strace = shutil.which("strace")
    if env.emulator or env.windows or strace is None:
        print("skipped: needs strace and a native build")
        return SKIP
    import fcntl
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    path = os.path.join(folder, "tag.tif")
    run_cli.make_fixture(env, tiff(), path)
    new = env.repair(run_cli.with_words(bytes(64), {**BASE_WORDS, 8: 3276, 4: -1638,
                                                     11: 29490, 29: 7}))
    cmd = [strace, "-qq", "-o", os.devnull, "-P", path, "-e", "trace=fcntl", "-e",
           "inject=fcntl:delay_exit=1500000"] + guarantees.command(env, [path], "distag-find")
    run = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=guarantees.TRACED_ENV)
    time.sleep(0.5)  # well inside its first question about the lock
    with open(path, "r+b") as f:
        fcntl.lockf(f, fcntl.LOCK_EX, 64, guarantees.OFFSET)
        os.pwrite(f.fileno(), new[:32], guarantees.OFFSET)  # half the edit, then a pause
        time.sleep(2.0)
        os.pwrite(f.fileno(), new[32:], guarantees.OFFSET + 32)
        fcntl.lockf(f, fcntl.LOCK_UN, 64, guarantees.OFFSET)
    out, err = run.communicate(timeout=run_cli.TIMEOUT)
    line = guarantees.without_identity(out.decode(errors="replace").strip())
    print("distag-find: %r, %r, status %d" % (line, err.decode(errors="replace"),
                                               run.returncode))
    errors = []
    if not line.endswith(": 0x360 a 0.1 b -0.05 c 0.9 flag 7") or run.returncode != 0:
        errors.append("distag-find did not show the block as it is after the edit")
    return guarantees.report(errors)


def main():
    return guarantees.script_main(__doc__, [ahead_same_output, ahead_read_fails, ahead_stopped,
                                            look_sees_no_torn_block], "read-ahead-work")


if __name__ == "__main__":
    sys.exit(main())
