#!/usr/bin/env python3
"""What distag-apply's lines promise, on each kind of storage the machine can
mount: a "set" or "unchanged" line and status 0 mean the block is on the
device. Each row makes a loop device on an image file, puts a file system on
it, mounts it, and runs the tools over a small tree of TIFF files there.

  ext4 xfs btrfs ntfs exfat
         the tree's blocks are set; the device got a flush after the
         writes, and a copy of the image taken at once holds every new
         block (FUSE file systems, ntfs-3g and exfat-fuse, never hear of a
         whole file system's sync: each file is flushed by itself);
  passthrough
         the same through a FUSE server of our own over an ext4 image: the
         server is asked to sync every file written;
  killed_flush
         a run killed while its flush waits (widened with strace), then run
         again: the second run finds every block as wanted and puts it on the
         device before it says so;
  failing_device
         a device that fails its writes, then recovers: the first run fails
         every entry, the second sets them all, and after a remount every
         block is new;
  slow_open
         while one entry's open hangs (a FUSE file whose open takes two
         seconds), distag edits a file the run has already written, at once:
         no lock of the run is held;
  looking_writes_nothing
         a preview and a run where nothing changes open no listed file for
         writing (strace); a preview still says where the edit would fail:
         a read-only file system, a file the user may not write.

Each prints what it measured and exits 0, 1 on a broken promise, or 77 when
it cannot run here (not root, no loop devices, no mkfs or FUSE tool).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "cli"))
import guarantees  # noqa: E402
import run_cli  # noqa: E402

SKIP = 77
FILES = 24
IMAGE_MB = {"xfs": 320, "btrfs": 256}  # the least each accepts, about; else 64


def sh(*args, check=True, **kw):
    return subprocess.run(list(args), check=check, capture_output=True, timeout=120, **kw)


class Skip(Exception):
    pass


def need(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            raise Skip("needs %s" % tool)


class Volume:
    """An image file on a loop device with a file system on it, mounted."""

    MKFS = {
        "ext4": ["mkfs.ext4", "-q", "-F"],
        "ext4-nojournal": ["mkfs.ext4", "-q", "-F", "-O", "^has_journal"],
        "ext4-1k": ["mkfs.ext4", "-q", "-F", "-b", "1024"],
        "xfs": ["mkfs.xfs", "-q", "-f"],
        "btrfs": ["mkfs.btrfs", "-q", "-f"],
        "ntfs": ["mkntfs", "-Q", "-q", "-F"],
        "exfat": ["mkfs.exfat"],
    }
    FUSE_MOUNT = {"ntfs": "ntfs-3g", "exfat": "mount.exfat-fuse"}

    def __init__(self, kind, work, options=""):
        if os.geteuid() != 0:
            raise Skip("needs root to mount")
        if not os.path.exists("/dev/loop-control"):
            raise Skip("needs loop devices")
        need("losetup", "mount", "umount", self.MKFS[kind][0])
        if kind in self.FUSE_MOUNT:
            need(self.FUSE_MOUNT[kind])
            if not os.path.exists("/dev/fuse"):
                raise Skip("needs /dev/fuse")
        self.kind, self.options = kind, options
        self.image = os.path.join(work, "%s.img" % kind)
        self.mountpoint = os.path.join(work, "mnt")
        os.makedirs(self.mountpoint, exist_ok=True)
        with open(self.image, "wb") as f:
            f.truncate(IMAGE_MB.get(kind, 64) << 20)
        try:
            self.device = sh("losetup", "-f", "--show", self.image).stdout.decode().strip()
        except subprocess.CalledProcessError as e:
            raise Skip("losetup failed: %s" % e.stderr.decode().strip())
        sh(*self.MKFS[kind], self.device)
        self.mount()

    def mount(self):
        if self.kind in self.FUSE_MOUNT:
            sh(self.FUSE_MOUNT[self.kind], self.device, self.mountpoint)
        else:
            extra = ["-o", self.options] if self.options else []
            sh("mount", *extra, self.device, self.mountpoint)

    def unmount(self):
        for _ in range(50):
            if sh("umount", self.mountpoint, check=False).returncode == 0:
                return
            time.sleep(0.1)
        raise RuntimeError("could not unmount %s" % self.mountpoint)

    def flushes(self):
        """The flush requests the device has completed (field 16 of its
        stat)."""
        name = os.path.basename(self.device)
        with open("/sys/block/%s/stat" % name) as f:
            return int(f.read().split()[15])

    def image_bytes(self):
        with open(self.image, "rb") as f:
            return f.read()

    def close(self):
        self.unmount()
        sh("losetup", "-d", self.device, check=False)
        os.remove(self.image)


class Passthrough:
    """A FUSE server of our own over a folder, logging what it is asked."""

    def __init__(self, server, folder, work):
        if server is None or not os.path.exists(server):
            raise Skip("needs the passthrough server (libfuse3)")
        self.log = os.path.join(work, "fuse.log")
        self.mountpoint = os.path.join(work, "fuse")
        os.makedirs(self.mountpoint, exist_ok=True)
        open(self.log, "w").close()
        self.process = subprocess.Popen([server, folder, self.log, self.mountpoint],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        for _ in range(100):
            if os.path.ismount(self.mountpoint):
                return
            if self.process.poll() is not None:
                raise Skip("the FUSE server did not start: %s"
                           % self.process.stderr.read().decode().strip())
            time.sleep(0.05)
        raise Skip("the FUSE server did not mount in 5 s")

    def calls(self):
        with open(self.log) as f:
            return [line.split(" ", 1) for line in f.read().splitlines()]

    def close(self):
        sh("fusermount3", "-u", self.mountpoint, check=False)
        self.process.wait(timeout=30)


def new_tree(env, root, count=FILES, seed=1):
    """count TIFF files in nested folders under root; returns their paths."""
    paths = []
    for i, path in enumerate(guarantees.tree(env, os.path.join(root, "lib"), count, seed)):
        # Nested one more level: lib/dK/sub/fNNN.tif.
        folder = os.path.join(os.path.dirname(path), "sub%d" % (i % 2))
        os.makedirs(folder, exist_ok=True)
        moved = os.path.join(folder, os.path.basename(path))
        os.rename(path, moved)
        paths.append(moved)
    os.sync()
    return paths


def values_listing(env, paths, work, a_value):
    """distag-find's lines for paths, with a set to a_value in each."""
    found = subprocess.run(guarantees.command(env, paths, "distag-find"), capture_output=True,
                           timeout=120, check=True)
    listing = os.path.join(work, "values-%s.txt" % a_value)
    with open(listing, "w") as f:
        for line in found.stdout.decode().splitlines():
            f.write(re.sub(r" a \S+ b ", " a %s b " % a_value, line) + "\n")
    return listing


def wanted_blocks(env, paths, listing):
    """The block each file must end with, by path: the file's block with the
    listing's values, its check words repaired."""
    wanted = {}
    for path, offset in guarantees.offsets_of(listing).items():
        with open(path, "rb") as f:
            f.seek(offset)
            old = f.read(64)
        with open(listing) as f:
            line = [x for x in f.read().splitlines() if x.startswith(path + ": 0x")][0]
        a = float(line.split(" a ")[1].split()[0])
        words = {8: int(a * 32767)}  # as distag turns a fraction into a word
        wanted[path] = env.repair(run_cli.with_words(old, words))
    return wanted


def apply(env, listing, *options, traced=None):
    args = guarantees.command(env, list(options) + [listing], "distag-apply")
    # A sanitizer's leak check cannot run under strace.
    return subprocess.run((traced or []) + args, capture_output=True, timeout=300,
                          env=guarantees.TRACED_ENV if traced else None)


def lines_of(run):
    return run.stdout.decode(errors="replace").splitlines()


def every_line(run, ending):
    lines = lines_of(run)
    return len(lines) == FILES and all(line.endswith(ending) for line in lines)


def missing_in(data, wanted):
    return [p for p, block in wanted.items() if block not in data]


def file_system_row(env, work, kind, server):
    """A tree on the file system set; the device flushed, every block on it."""
    errors = []
    if not os.path.isdir("/sys/block"):
        raise Skip("needs /sys to count the device's flushes")
    volume = Volume("ext4" if kind == "passthrough" else kind, work)
    fuse = None
    try:
        paths = new_tree(env, volume.mountpoint)
        if kind == "passthrough":
            # The same files, reached through the server.
            fuse = Passthrough(server, volume.mountpoint, work)
            paths = [os.path.join(fuse.mountpoint, os.path.relpath(p, volume.mountpoint))
                     for p in paths]
        listing = values_listing(env, paths, work, "0.5")
        wanted = wanted_blocks(env, paths, listing)
        before = volume.flushes()
        started = time.monotonic()
        run = apply(env, listing)
        seconds = time.monotonic() - started
        flushes = volume.flushes() - before
        on_device = volume.image_bytes()
        print("%s: %d files set in %.3f s, %d flushes reached the device" % (
            kind, FILES, seconds, flushes))
        if run.returncode != 0 or not every_line(run, " set"):
            errors.append("the run did not set every block: %r" % lines_of(run))
        if flushes == 0:
            errors.append("no flush reached the device")
        missing = missing_in(on_device, wanted)
        if missing:
            errors.append("%d of %d new blocks not on the device right after the run"
                          % (len(missing), FILES))
        if fuse is not None:
            calls = fuse.calls()
            written = {p for c, p in calls if c == "write"}
            synced = {p for c, p in calls if c == "fsync"}
            print("the FUSE server got %d writes and %d syncs" % (
                sum(1 for c, _ in calls if c == "write"), sum(1 for c, _ in calls if c == "fsync")))
            if written - synced:
                errors.append("%d files written were never synced" % len(written - synced))
    finally:
        if fuse is not None:
            fuse.close()
        volume.close()
    return guarantees.report(errors)


def killed_flush(env, work):
    """A run killed while its flush waits; the next run makes every block
    durable before it says unchanged."""
    need("strace")
    errors = []
    volume = Volume("ext4", work)
    try:
        paths = new_tree(env, volume.mountpoint)
        listing = values_listing(env, paths, work, "0.5")
        wanted = wanted_blocks(env, paths, listing)
        # Every write made, the flush held back ten seconds: killed there.
        args = guarantees.command(env, [listing], "distag-apply")
        held = subprocess.Popen(["strace", "-f", "-qq", "-o", os.devnull, "-e",
                                 "inject=syncfs,fdatasync:delay_enter=10000000"] + args,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(3)
        # The run first: strace, killed first, would let it go on to flush.
        subprocess.run(["pkill", "-9", "-f", "distag-apply.* " + re.escape(listing)],
                       check=False)
        held.kill()
        held.communicate()
        kept = volume.image_bytes()
        print("killed during its flush: %d of %d new blocks on the device"
              % (FILES - len(missing_in(kept, wanted)), FILES))
        run = apply(env, listing)
        on_device = volume.image_bytes()
        missing = missing_in(on_device, wanted)
        print("run again: status %d, %d of %d new blocks on the device at once"
              % (run.returncode, FILES - len(missing), FILES))
        if run.returncode != 0 or not every_line(run, " unchanged"):
            errors.append("the second run did not find every block as wanted: %r" % lines_of(run))
        if missing:
            errors.append("%d blocks said unchanged are not on the device" % len(missing))
    finally:
        volume.close()
    return guarantees.report(errors)


def failing_device(env, work):
    """Writes fail, then work again: nothing is trusted from the cache."""
    need("chattr")
    errors = []
    # No journal to abort, and errors do not turn the file system read-only.
    volume = Volume("ext4-nojournal", work, "errors=continue")
    try:
        paths = new_tree(env, volume.mountpoint)
        listing = values_listing(env, paths, work, "0.5")
        wanted = wanted_blocks(env, paths, listing)
        sh("chattr", "+i", volume.image)
        try:
            first = apply(env, listing)
        finally:
            sh("chattr", "-i", volume.image)
        failed = [line for line in lines_of(first) if " can't write: " in line]
        print("the device failing: status %d, %d of %d lines say can't write"
              % (first.returncode, len(failed), FILES))
        if first.returncode != 1 or len(failed) != FILES:
            errors.append("a failed flush was not reported on every line: %r" % lines_of(first))
        second = apply(env, listing)
        print("the device back: status %d, %s" % (
            second.returncode, ", ".join(sorted({l.rsplit(" 0x", 1)[1].split(" ", 1)[1]
                                                 for l in lines_of(second)}))))
        if second.returncode != 0 or not every_line(second, " set"):
            errors.append("the second run did not write every block again: %r"
                          % lines_of(second))
        volume.unmount()
        volume.mount()
        old = [p for p, block in wanted.items() if guarantees.block_at(
            p, guarantees.offsets_of(listing)[p]) != block]
        print("after a remount: %d of %d blocks new" % (FILES - len(old), FILES))
        if old:
            errors.append("%d blocks old after the remount" % len(old))
    finally:
        volume.close()
    return guarantees.report(errors)


def slow_open(env, work, server):
    """A hung open holds up no one: the run holds no lock while it waits."""
    errors = []
    volume = Volume("ext4", work)
    fuse = None
    try:
        paths = new_tree(env, volume.mountpoint, count=10)
        far = os.path.join(work, "far")
        slow = guarantees.tree(env, far, 1, 9)[0]
        os.rename(slow, os.path.join(far, "slow.tif"))
        # The listing made from the folder itself, then its line pointed at
        # the server: only the run meets the slow open.
        listing = values_listing(env, paths + [os.path.join(far, "slow.tif")], work, "0.5")
        with open(listing) as f:
            text = f.read()
        fuse = Passthrough(server, far, work)
        with open(listing, "w") as f:
            f.write(text.replace(far + "/", fuse.mountpoint + "/"))
        offsets = guarantees.offsets_of(listing)
        looked = len(fuse.calls())
        run = subprocess.Popen(guarantees.command(env, [listing], "distag-apply"),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Every local file written, the slow open under way.
        for _ in range(250):
            if any(c == "opening" for c, _ in fuse.calls()[looked:]):
                break
            time.sleep(0.02)
        else:
            errors.append("the run never reached the slow open")
        started = time.monotonic()
        edit = subprocess.run(guarantees.command(env, ["-o", "0x%x" % offsets[paths[0]], "-m",
                                                       "0x1234", "-i", "5", paths[0]]),
                              capture_output=True, timeout=60)
        seconds = time.monotonic() - started
        out, err = run.communicate(timeout=60)
        print("distag on a file the run wrote, while the run waits on an open: %.2f s, "
              "status %d; the run: status %d" % (seconds, edit.returncode, run.returncode))
        if edit.returncode != 0 or seconds > 1:
            errors.append("distag waited %.2f s for the run: %s" % (seconds, edit.stderr.decode()))
        if run.returncode != 0:
            errors.append("the run failed: %s" % out.decode())
        words = run_cli.words_of(guarantees.block_at(paths[0], offsets[paths[0]]))
        if words[5] != 0x1234 or words[8] != int(0.5 * 32767):
            errors.append("an edit was lost: words 5 and 8 are %#x and %d" % (words[5], words[8]))
    finally:
        if fuse is not None:
            fuse.close()
        volume.close()
    return guarantees.report(errors)


def opened_for_writing(trace, paths):
    with open(trace) as f:
        text = f.read()
    return sorted(p for p in paths if re.search(
        r'open(at)?\(([^,]*, )?"(?:[^"]*/)?%s", [^)]*O_(RDWR|WRONLY)' % re.escape(
            os.path.basename(p)), text))


def looking_writes_nothing(env, work):
    """-n and a run with nothing to change open nothing for writing."""
    need("strace", "setpriv")
    errors = []
    volume = Volume("ext4", work)
    try:
        paths = new_tree(env, volume.mountpoint)
        listing = values_listing(env, paths, work, "0.5")
        same = os.path.join(work, "found.txt")
        found = subprocess.run(guarantees.command(env, paths, "distag-find"),
                               capture_output=True, timeout=120).stdout.decode()
        with open(same, "w") as f:
            f.write(found)
        trace = os.path.join(work, "openat.txt")
        for what, options, ending in (("a preview", ["-n"], " would set"),
                                      ("a run where nothing changes", [], " unchanged")):
            run = apply(env, listing if options else same, *options,
                        traced=["strace", "-f", "-qq", "-o", trace, "-e", "trace=open,openat"])
            written = opened_for_writing(trace, paths)
            print("%s: status %d, %d files opened for writing" % (what, run.returncode,
                                                                   len(written)))
            if run.returncode != 0 or not every_line(run, ending):
                errors.append("%s did not end as it should: %r" % (what, lines_of(run)))
            if written:
                errors.append("%s opened %d files for writing" % (what, len(written)))
        # Where the edit would fail, the preview says so.
        os.chmod(work, 0o755)
        for p in paths:
            os.chmod(p, 0o644)
        as_nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        if subprocess.run(as_nobody + ["cat", listing], capture_output=True).returncode != 0:
            # A folder above the work (root's home, say) is closed to others.
            print("a preview without write permission: not tried, nobody cannot reach %s"
                  % work)
        else:
            nobody = subprocess.run(as_nobody + guarantees.command(env, ["-n", listing],
                                                                   "distag-apply"),
                                    capture_output=True, timeout=120)
            if not every_line(nobody, " can't open: permission denied") or \
                    nobody.returncode != 1:
                errors.append("a preview without write permission: %r" % lines_of(nobody))
        sh("mount", "-o", "remount,ro", volume.mountpoint)
        read_only = apply(env, listing, "-n")
        if not every_line(read_only, " can't open: read-only file system"):
            errors.append("a preview on a read-only file system: %r" % lines_of(read_only))
        unchanged = apply(env, same)
        if unchanged.returncode != 0 or not every_line(unchanged, " unchanged"):
            errors.append("nothing to change on a read-only file system: %r"
                          % lines_of(unchanged))
        print("read-only: a preview says %r; nothing to change says %r" % (
            lines_of(read_only)[0].split(": 0x")[1], lines_of(unchanged)[0].split(": 0x")[1]))
    finally:
        volume.close()
    return guarantees.report(errors)


def lines_on_small_blocks(env, work):
    """Result lines written to a file on a file system of 1 KiB blocks (by
    whose size a stream would buffer) go out whole in every write, so that
    a run stopped between two writes leaves no line cut off."""
    need("strace")
    errors = []
    volume = Volume("ext4-1k", work)
    try:
        paths = new_tree(env, os.path.join(work, "tree"), 200)
        listing = values_listing(env, paths, work, "0.5")
        out = os.path.join(volume.mountpoint, "results.txt")
        trace = os.path.join(work, "writes.txt")
        with open(out, "wb") as f:
            run = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=write",
                                  "-e", "signal=none", "-xx", "-s", "8192"]
                                 + guarantees.command(env, [listing], "distag-apply"),
                                 stdout=f, stderr=subprocess.PIPE, env=guarantees.TRACED_ENV)
        with open(trace) as f:
            writes = [line for line in f if re.search(r"\bwrite\(1, ", line)]
        cut = [w for w in writes if not re.search(r'\\x0a", \d+\)', w)]
        print("200 lines in %d writes, %d of them ending inside a line; status %d"
              % (len(writes), len(cut), run.returncode))
        if run.returncode != 0 or not writes:
            errors.append("the run did not write its lines: %r" % run.stderr[-300:])
        if cut:
            errors.append("%d writes end inside a line: %s" % (len(cut), cut[0][-80:]))
    finally:
        volume.close()
    return guarantees.report(errors)


ROWS = ["ext4", "xfs", "btrfs", "ntfs", "exfat", "passthrough", "killed_flush",
        "failing_device", "slow_open", "looking_writes_nothing", "lines_on_small_blocks"]


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("row", choices=ROWS)
    p.add_argument("--tool", required=True)
    p.add_argument("--find-tool", required=True)
    p.add_argument("--apply-tool", required=True)
    p.add_argument("--fix-block", required=True)
    p.add_argument("--passthrough", help="the FUSE passthrough server, where it was built")
    p.add_argument("--work", required=True)
    args = p.parse_args()
    env = run_cli.Env(tool=args.tool, fix_block=args.fix_block, find_tool=args.find_tool,
                      apply_tool=args.apply_tool)
    work = os.path.join(os.path.abspath(args.work), args.row)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        if args.row in ("ext4", "xfs", "btrfs", "ntfs", "exfat", "passthrough"):
            return file_system_row(env, work, args.row, args.passthrough)
        if args.row == "slow_open":
            return slow_open(env, work, args.passthrough)
        return {"killed_flush": killed_flush, "failing_device": failing_device,
                "looking_writes_nothing": looking_writes_nothing,
                "lines_on_small_blocks": lines_on_small_blocks}[args.row](env, work)
    except Skip as reason:
        print("skipped: %s" % reason)
        return SKIP


if __name__ == "__main__":
    sys.exit(main())
