#!/usr/bin/env python3
"""Runs one row of the CLI table (cases.py) against the built tool.

Each row gets a scratch folder with a fresh fixture file, runs the tool there
and compares its exit status, standard output, standard error and the file's
bytes afterwards with the row. The command that starts the tool (and the
fixture helper) can be prefixed with an emulator for cross-built binaries.
"""
import argparse
import difflib
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
from dataclasses import dataclass, field
from typing import List, Optional

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402
from cases import Fixture  # noqa: E402

SKIP = 77
TIMEOUT = 20  # seconds; a run that hangs (a FIFO read, say) fails the row
BIG = 64 << 20  # files larger than this are checked around the block only


@dataclass
class Env:
    """What the rows run against. Built by keyword:

      tool                the distag binary (a .exe is a Windows build)
      find_tool           the distag-find binary, or None where there is none
      apply_tool          the distag-apply binary, or None where there is none
      fix_block           the fix_block helper, which repairs check words
      emulator            the command in front of the tool and helpers
                          (empty: they run as they are)
      fix_block_emulator  the command in front of fix_block when it differs
                          from the tool's (a native helper beside a
                          cross-built tool: []); None means the same
      hold_lock_emulator  the same for the hold_lock helper
      faults              the fault library to preload (tests/cli/faults.cpp),
                          or None where there is none
      static              the tool is linked statically, so nothing preloads
    """
    tool: str
    fix_block: str
    find_tool: Optional[str] = None
    apply_tool: Optional[str] = None
    emulator: List[str] = field(default_factory=list)
    fix_block_emulator: Optional[List[str]] = None
    hold_lock_emulator: Optional[List[str]] = None
    faults: Optional[str] = None
    static: bool = False

    def __post_init__(self):
        self.tool = os.path.abspath(self.tool)
        self.find_tool = os.path.abspath(self.find_tool) if self.find_tool else None
        self.apply_tool = os.path.abspath(self.apply_tool) if self.apply_tool else None
        self.fix_block = os.path.abspath(self.fix_block)
        self.faults = os.path.abspath(self.faults) if self.faults else None
        if self.fix_block_emulator is None:
            self.fix_block_emulator = self.emulator
        if self.hold_lock_emulator is None:
            self.hold_lock_emulator = self.emulator

    @property
    def windows(self):
        return self.tool.lower().endswith(".exe")

    @property
    def retries_lost_starts(self):
        """Whether a run that the emulator lost gets a second try: under Wine
        and qemu, not natively or under valgrind, whose failures are its
        findings."""
        return bool(self.emulator) and self.emulator != ["env"] and \
            not any("valgrind" in word for word in self.emulator)

    def missing_emulator(self):
        """Why the emulator cannot run here (it is not installed), or None."""
        if self.emulator and shutil.which(self.emulator[0]) is None:
            return "%s is not installed" % self.emulator[0]
        return None

    def tool_for(self, program):
        """The binary that runs as program (distag, distag-find or distag-apply)."""
        return {"distag-find": self.find_tool, "distag-apply": self.apply_tool}.get(program,
                                                                                   self.tool)

    def command(self, exe):
        return self.emulator + [exe]

    def identity(self, folder, name):
        """The identity of the file name in folder, as distag-find writes it."""
        out = subprocess.run(self.fix_block_emulator + [self.fix_block, "--identity", name],
                             cwd=folder, capture_output=True, check=True, timeout=TIMEOUT)
        return out.stdout.decode().strip()

    def repair(self, block):
        """The block with its check words repaired by fix_block."""
        out = subprocess.run(self.fix_block_emulator + [self.fix_block, block.hex()],
                             capture_output=True, check=True, timeout=TIMEOUT)
        return bytes.fromhex(out.stdout.decode().strip())


def _is_root():
    return hasattr(os, "geteuid") and os.geteuid() == 0


# What a row may need of the place it runs in (Row.needs): whether the need
# is met there, and why the row is skipped where it is not.
NEEDS = {
    "posix": (lambda env: not env.windows, "needs a POSIX file system feature"),
    "non_root": (lambda env: not _is_root(), "root opens read-only files for writing"),
    "preload": (lambda env: env.faults is not None and not env.emulator and not env.static,
                "the fault library preloads into a native, dynamically linked build only"),
    "stdbuf": (lambda env: not env.emulator and not env.windows and not env.static
               and shutil.which("stdbuf") is not None,
               "stdbuf works on a native, dynamically linked build only"),
    "no_valgrind": (lambda env: not any("valgrind" in word for word in env.emulator),
                    "valgrind does not start without its standard error"),
    "find_tool": (lambda env: env.find_tool is not None, "no distag-find to run"),
    "apply_tool": (lambda env: env.apply_tool is not None, "no distag-apply to run"),
}


def unmet_need(env, row):
    """Why the row cannot run here, or None when it can."""
    for need in sorted(row.needs):
        met, reason = NEEDS[need]
        if not met(env):
            return reason
    return None


def words_of(block):
    return [block[2 * k] | block[2 * k + 1] << 8 for k in range(32)]


def with_words(block, words):
    b = bytearray(block)
    for k, v in words.items():
        v &= 0xffff
        b[2 * k], b[2 * k + 1] = v & 0xff, v >> 8
    return bytes(b)


def fixture_block(env, fx):
    if fx.block is not None:
        block = fx.block
    else:
        block = bytes(64)
        block = with_words(block, {**cases.BASE_WORDS, **fx.words})
    if fx.fix:
        block = env.repair(block)
    words = words_of(block)
    block = with_words(block, {k: words[k] ^ mask for k, mask in fx.flip.items()})
    return block


def background(size):
    return bytes((i * 31 + 7) & 0xff for i in range(size))


def placed(fx, block, extras):
    """What a fixture file holds besides its background, by offset: its
    patches (a file's structure), its extra blocks, then its block."""
    parts = dict(fx.patches)
    parts.update(extras)
    parts[fx.offset] = block
    return parts


def file_bytes(fx, block, extras=None):
    """A small fixture file's bytes: the background with each part (or as
    much of it as fits) at its offset."""
    data = bytearray(background(fx.size))
    for offset, part in placed(fx, block, extras or {}).items():
        end = min(offset + len(part), fx.size)
        if offset < fx.size:
            data[offset:end] = part[:end - offset]
    return bytes(data)


def make_fixture(env, fx, path):
    """Makes the fixture file; returns its block."""
    block = fixture_block(env, fx)
    extras = {offset: env.repair(with_words(bytes(64), {**cases.BASE_WORDS, **words}))
              for offset, words in fx.extra_blocks.items()}
    if fx.fifo:
        os.mkfifo(path)
        return block
    if fx.size > BIG:
        with open(path, "wb") as f:
            f.truncate(fx.size)
            for offset, part in placed(fx, block, extras).items():
                f.seek(offset)
                f.write(part)
        return block
    with open(path, "wb") as f:
        f.write(file_bytes(fx, block, extras))
    return block


def snapshot(fx, path):
    """The file's bytes as made, to compare with afterwards (None for a FIFO;
    for a large file, the parts around its block and patches)."""
    if fx.fifo:
        return None
    with open(path, "rb") as f:
        if fx.size <= BIG:
            return f.read()
        windows = {}
        for offset in [fx.offset] + sorted(fx.patches):
            lo = max(offset - 4096, 0)
            f.seek(lo)
            windows[lo] = f.read(offset + 64 + 4096 - lo)
        return windows


def s16(w):
    return w - 0x10000 if w & 0x8000 else w


def model_report(block):
    """The report of a valid block whose word 11 is not zero."""
    w = [s16(x) for x in words_of(block)]
    lines = ["Tag data :", "".join("%04x " % (x & 0xffff) for x in w[:16]),
             "Checksum OK", "%d" % w[11]]
    lines += ["%f" % (w[k] / w[11]) for k in cases.QUOTIENT_WORDS]
    o = 1 / (-1 / 32768 + 1)
    lines.append("%f %f %f %f %f" % (-1.0, o, o * (w[8] / 32768), o * (w[4] / 32768),
                                       o * (w[11] / 32768)))
    return "\n".join(lines) + "\n"


def hexdiff(name, expected, actual, base=0):
    out = []
    if len(expected) != len(actual):
        out.append("%s: size %d, expected %d" % (name, len(actual), len(expected)))
    for i in range(0, max(len(expected), len(actual)), 16):
        e, a = expected[i:i + 16], actual[i:i + 16]
        if e != a:
            out.append("%s @%08x expected %s" % (name, base + i, e.hex(" ")))
            out.append("%s @%08x actual   %s" % (name, base + i, a.hex(" ")))
        if len(out) > 40:
            out.append("...")
            break
    return out


def textdiff(name, expected, actual):
    if expected == actual:
        return []
    diff = difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                "expected " + name, "actual " + name)
    return [line.rstrip("\n") + ("" if line.endswith("\n") else "  (no newline)")
            for line in diff]


def as_text(output):
    """The tool's bytes as text: UTF-8, any other byte kept apart as an escape."""
    return output.decode("utf-8", "surrogateescape")


def normalize(env, text, exe, program):
    """What the platform's C library decides, and nothing else, is evened out."""
    text = text.replace("\r\n", "\n") if env.windows else text
    if env.emulator:
        # The tool's path as the emulator hands it over, maybe as a Windows
        # path with a drive letter and either kind of slash.
        parts = [re.escape(p) for p in exe.strip("/").split("/")]
        path = r"(?:[A-Za-z]:)?[/\\]" + r"[/\\]".join(parts)
        text = re.sub(path + r"(?=: | \[)", program, text)
    # glibc on x86 prints the default NaN as -nan, other C libraries as nan.
    return text.replace("-nan", "nan")


def with_block(data, base, offset, block):
    """data (read from file offset base) with block put at offset."""
    data = bytearray(data)
    lo, hi = max(offset - base, 0), min(offset + 64 - base, len(data))
    if lo < hi:
        data[lo:hi] = block[lo + base - offset:hi + base - offset]
    return bytes(data)


def check_file(fx, path, before, expected_block, name="file"):
    """The file must be as it was made, but for its block, which must now
    hold expected_block."""
    if fx.fifo:
        return []
    size = os.path.getsize(path)
    errors = []
    if size != fx.size:
        errors.append("%s size %d, expected %d" % (name, size, fx.size))
    windows = before if isinstance(before, dict) else {0: before}
    with open(path, "rb") as f:
        for base, data in windows.items():
            f.seek(base)
            actual = f.read(len(data))
            expected = with_block(data, base, fx.offset, expected_block)
            errors += hexdiff(name, expected, actual, base)
    return errors


# Times set on a fixture whose times must survive the run: whole 100 ns
# ticks, which Windows keeps too.
SET_TIMES_NS = (1500000000123456700, 1600000000987654300)


def times_of(path):
    st = os.stat(path)
    return st.st_atime_ns, st.st_mtime_ns


def run_tool(cmd, folder, streams, kwargs, file_size_limit=None, stdin=None):
    """Runs the tool with its standard output and error as the row asks:
    captured, stdout on /dev/full, stdout closed, both closed, or stdout a
    pipe whose reader is gone (stdout_pipe_gone), as after "| head -1". A
    stream that is not captured comes back empty. With file_size_limit, no
    file can be written past that many bytes."""
    closed = {"stdout_closed": [1], "both_closed": [1, 2]}.get(streams, [])
    if streams == "stdout_pipe_gone":
        reader, writer = os.pipe()
        os.close(reader)
        try:
            proc = subprocess.run(cmd, cwd=folder, timeout=TIMEOUT,
                                  stdin=subprocess.DEVNULL if stdin is None else None,
                                  input=stdin, stdout=writer, stderr=subprocess.PIPE, **kwargs)
        finally:
            os.close(writer)
        proc.stdout = b""
        return proc

    def prepare():
        for fd in closed:
            os.close(fd)
        if file_size_limit is not None:
            import resource
            # A write past the limit then fails with EFBIG instead of
            # ending the process.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

    needs_prepare = closed or file_size_limit is not None
    with open(os.devnull if streams != "stdout_full" else "/dev/full", "wb") as sink:
        proc = subprocess.run(
            cmd, cwd=folder, timeout=TIMEOUT,
            stdin=subprocess.DEVNULL if stdin is None else None, input=stdin,
            stdout=subprocess.PIPE if streams == "captured" else sink,
            stderr=sink if streams == "both_closed" else subprocess.PIPE,
            preexec_fn=prepare if needs_prepare else None,
            **kwargs)
    proc.stdout = proc.stdout or b""
    proc.stderr = proc.stderr or b""
    return proc


# What an emulator writes when it could not start a program (qemu-user, or
# Wine's loader and server), never the tools.
EMULATOR_START_FAILURE = re.compile(
    r"^(?:qemu-[\w-]+: |qemu: |wine: |wine client error|wineserver: )", re.M)


def lost_start(env, proc, expected_output):
    """Why the run looks like one the emulator did not start, or None.

    Wine now and then starts a process without working standard streams or
    file access: everything it wrote is gone, and it may end with status 1
    having done nothing (about one run in a few thousand, more under load).
    qemu and Wine may also fail to start a program at all, and say so
    themselves."""
    if not proc.stdout and not proc.stderr and expected_output:
        return "the run wrote nothing at all, where it should have written something"
    said = EMULATOR_START_FAILURE.search(as_text(proc.stderr))
    if said:
        line = as_text(proc.stderr)[said.start():].splitlines()[0]
        return "the emulator could not start it: " + line
    return None


def run_row(env, row, work, tries=None):
    """Runs one row; returns 0, 1 on a fault, or SKIP. Each try's status is
    appended to tries, when given.

    Under Wine or qemu, a row whose run looks like one the emulator did not
    start (it wrote nothing where it should have written something, the
    emulator said it could not start it, or it never ended) is tried once
    more from a fresh fixture, and says why; any other failure stands, and a
    tool that really fails that way fails both times."""
    reason = unmet_need(env, row) or env.missing_emulator()
    if reason:
        print("skipped: " + reason)
        return SKIP
    tries = [] if tries is None else tries
    status, lost = run_once(env, row, work)
    tries.append(status)
    if status != 0 and lost and env.retries_lost_starts:
        print("try 1 of 2 failed, maybe only because the emulator did not start the run (%s); "
              "running it again" % lost)
        status, _ = run_once(env, row, work)
        tries.append(status)
        print("try 2 of 2: %s" % ("ok" if status == 0 else "failed as well"))
    return status


# The file systems whose own sync puts their data on the device, which
# distag-apply flushes whole, a batch at a time (statfs's f_type).
WHOLE_FLUSH_KINDS = {0xEF53, 0x58465342, 0x9123683E}


def file_system_kind(folder):
    """The f_type of the file system that holds folder, or None."""
    try:
        out = subprocess.run(["stat", "-f", "-c", "%t", folder], capture_output=True,
                             check=True, timeout=TIMEOUT).stdout
        return int(out.decode().strip(), 16)
    except (OSError, ValueError, subprocess.SubprocessError):
        return None


def flushes_whole(env, folder):
    """True when distag-apply flushes folder's file system a batch at a time
    (a Linux build on ext4, xfs or btrfs), not each file by itself."""
    return not env.windows and file_system_kind(folder) in WHOLE_FLUSH_KINDS


def flush_failed_text(env, folder):
    """What distag-apply says of an edit whose flush failed, in folder."""
    return "its batch's flush failed" if flushes_whole(env, folder) else "its flush failed"


def fill(text, fixture_name, blocks, identities=None):
    """A listing's text: {file} is the fixture's name, {hex} its block as
    made, {hex_after} the block it must end with, {hex_repaired} its block
    as made with its check words repaired; {id} the identity of the
    fixture as made, {id:NAME} that of another file."""
    text = text.replace("{file}", fixture_name or "")
    for key, block in blocks.items():
        text = text.replace("{%s}" % key, block.hex())
    for key, identity in (identities or {}).items():
        text = text.replace("{%s}" % key, identity)
    return text


def identities_in(env, folder, fixture_name, texts):
    """The identities the texts name, taken of the files as made."""
    found = {}
    for key in sorted(set(re.findall(r"\{(id(?::[^}]+)?)\}", "".join(texts)))):
        name = key[3:] if key.startswith("id:") else fixture_name
        found[key] = env.identity(folder, name)
    return found


def run_once(env, row, work):
    """Runs the row once. Returns its status (0 or 1), and why the run looks
    like one the emulator did not start (None when it does not)."""
    folder = os.path.join(work, row.name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    fixture_name = row.file.name if row.file else None
    path = os.path.join(folder, fixture_name) if fixture_name else None
    original_block = expected_block = before = None
    if row.file:
        original_block = make_fixture(env, row.file, path)
        before = snapshot(row.file, path)
        if row.after is not None:
            expected_block = env.repair(with_words(original_block, row.after))
        else:
            expected_block = original_block
        if row.file.read_only:
            os.chmod(path, 0o444)
    others = []  # (fixture, path, bytes as made, block)
    for fx in row.others:
        other_path = os.path.join(folder, fx.name)
        os.makedirs(os.path.dirname(other_path), exist_ok=True)
        other_block = make_fixture(env, fx, other_path)
        others.append((fx, other_path, snapshot(fx, other_path), other_block))
    for name, target in row.links.items():
        os.symlink(target, os.path.join(folder, name))
    for name, target in row.hard_links.items():
        os.link(os.path.join(folder, target), os.path.join(folder, name))
    blocks = {}
    if row.file:
        blocks = {"hex": original_block, "hex_after": expected_block}
        if any("{hex_repaired}" in t for t in (row.listing or "", row.stdin or "")):
            blocks["hex_repaired"] = env.repair(original_block)
    identities = identities_in(env, folder, fixture_name,
                               [row.listing or "", row.stdin or "", row.stdout])
    if row.listing is not None:
        with open(os.path.join(folder, "listing.txt"), "wb") as f:
            f.write(fill(row.listing, fixture_name, blocks, identities).encode())
    args = [a.replace("{file}", fixture_name or "") for a in row.args]
    exe = env.tool_for(row.tool)
    if env.emulator:
        cmd = env.command(exe) + args
        kwargs = {}
    else:
        cmd = [row.tool] + args
        kwargs = {"executable": exe}
    if row.fault:
        kwargs["env"] = dict(os.environ, LD_PRELOAD=env.faults, DISTAG_FAULT=row.fault,
                             ASAN_OPTIONS="verify_asan_link_order=0")
    if row.stdout_unbuffered:
        # stdbuf preloads a library that sets the buffering at start.
        cmd = ["stdbuf", "-o0", exe] + args
        kwargs = {"env": dict(os.environ, ASAN_OPTIONS="verify_asan_link_order=0")}
    try:
        stdin = None
        if row.stdin is not None:
            stdin = fill(row.stdin, fixture_name, blocks, identities).encode()
        if row.same_times:
            os.utime(path, ns=SET_TIMES_NS)
        for name in row.locked:
            os.chmod(os.path.join(folder, name), 0)
        try:
            proc = run_tool(cmd, folder, row.streams, kwargs, row.file_size_limit, stdin)
        finally:
            for name in row.locked:
                os.chmod(os.path.join(folder, name), 0o755)
    except subprocess.TimeoutExpired:
        print("FAIL: the run did not end within %d s" % TIMEOUT)
        return 1, "it did not end within %d s" % TIMEOUT
    expected_out = fill(row.stdout, fixture_name, blocks, identities)
    expected_out = expected_out.replace("{flush_failed}", flush_failed_text(env, folder))
    if "{report}" in expected_out:
        expected_out = expected_out.replace("{report}", model_report(expected_block))
    errors = []
    if proc.returncode != row.status:
        errors.append("exit status %d, expected %d" % (proc.returncode, row.status))
    errors += textdiff("stdout", normalize(env, expected_out, exe, row.tool),
                       normalize(env, as_text(proc.stdout), exe, row.tool))
    expected_err = row.stderr.replace("{file}", fixture_name or "")
    expected_err = expected_err.replace("{flush_failed}", flush_failed_text(env, folder))
    errors += textdiff("stderr", normalize(env, expected_err, exe, row.tool),
                       normalize(env, as_text(proc.stderr), exe, row.tool))
    # Before the file is read again, which may touch its access time. Wine
    # sets a file's access time to the time of the run whatever the program
    # asks, so under it only the modification time is compared.
    kept = times_of(path) if row.same_times else None
    if kept is not None and (kept[1:] if env.windows else kept) != \
            (SET_TIMES_NS[1:] if env.windows else SET_TIMES_NS):
        errors.append("times %s, expected %s" % (kept, SET_TIMES_NS))
    if row.file:
        errors += check_file(row.file, path, before, expected_block)
    for fx, other_path, other_before, other_block in others:
        errors += check_file(fx, other_path, other_before, other_block, fx.name)
    print("$ " + " ".join(shlex.quote(c) for c in cmd))
    if errors:
        print("\n".join(errors))
        return 1, lost_start(env, proc, bool(expected_out or row.stderr))
    print("ok")
    return 0, None


def all_rows():
    """The rows of cases.py, then those of each tests/cli/cases_*.py by name."""
    import glob
    import importlib
    rows = list(cases.ROWS)
    here = os.path.dirname(os.path.abspath(__file__))
    for path in sorted(glob.glob(os.path.join(here, "cases_*.py"))):
        rows += importlib.import_module(os.path.basename(path)[:-3]).ROWS
    return rows


def main():
    # A diff may hold bytes that are not UTF-8; show them escaped.
    sys.stdout.reconfigure(errors="backslashreplace")
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--list", action="store_true", help="print the row names")
    p.add_argument("--case", help="the row to run")
    p.add_argument("--tool", help="the distag binary")
    p.add_argument("--fix-block", help="the fix_block helper binary")
    p.add_argument("--native-fix-block", action="store_true",
                   help="fix_block is built for this host: run it without the emulator")
    p.add_argument("--find-tool", help="the distag-find binary")
    p.add_argument("--apply-tool", help="the distag-apply binary")
    p.add_argument("--emulator", default=os.environ.get("DISTAG_EMULATOR", ""),
                   help="command that runs the binaries (for cross builds)")
    p.add_argument("--faults", help="the fault library to preload (tests/cli/faults.cpp)")
    p.add_argument("--static", action="store_true",
                   help="the tool is linked statically (no preloaded library reaches it)")
    p.add_argument("--work", default="cli-work", help="scratch folder")
    p.add_argument("--must-fail-twice", action="store_true",
                   help="a test of the runner: the row must fail on its first and second try, "
                        "and the run with it (exits 0 when they did)")
    args = p.parse_args()
    if args.list:
        print("\n".join(row.name for row in all_rows()))
        return 0
    args.tool = args.tool or os.environ.get("DISTAG_TOOL")
    rows = [r for r in all_rows() if r.name == args.case]
    if len(rows) != 1 or not args.tool or not args.fix_block:
        p.error("need --case NAME (one row), --tool and --fix-block")
    env = Env(tool=args.tool, fix_block=args.fix_block, find_tool=args.find_tool,
              apply_tool=args.apply_tool, emulator=shlex.split(args.emulator),
              fix_block_emulator=[] if args.native_fix_block else None, faults=args.faults,
              static=args.static)
    if not args.must_fail_twice:
        return run_row(env, rows[0], os.path.abspath(args.work))
    tries = []
    status = run_row(env, rows[0], os.path.abspath(args.work), tries)
    if status == SKIP:
        return SKIP
    print("the run ended with status %d after %d tries, with statuses %s" % (status, len(tries), tries))
    if status == 1 and tries == [1, 1]:
        print("ok: a real failure fails on both tries")
        return 0
    print("FAIL: expected status 1 after two failed tries")
    return 1


if __name__ == "__main__":
    sys.exit(main())
