#!/usr/bin/env python3
"""What many runs, or a run cut short, must never do to a file.

  race   runs started together on one file, each replacing a different word,
         keep every edit (the runs lock the block);
  wait   a run waits while another process holds a lock on the block, and
         does not wait for a lock on the bytes either side of it; a run stopped
         while it waits has changed nothing;
  kill   runs killed at random points never leave a torn block or a changed
         byte outside it;
  find_wait
         distag-find waits while another process holds the block's lock,
         then shows the block as it is after the wait;
  round_trip
         a block found by distag-find, edited by distag, and restored with
         the values distag-find printed is the block it was, byte for byte;
  find_shows_while_waiting
         distag-find on two files, the second one's block locked by another
         process: the first file's line reaches standard output while it
         waits, standard error says what it waits for, and it ends once the
         lock is let go;
  apply_round_trip
         a tree backed up with distag-find -b, edited at random with distag,
         and put back with distag-apply: every file as it was, byte for
         byte; its values, edited and applied, set exactly their words;
  apply_repair
         blocks damaged by hand are put back with distag-apply -f from the
         backup;
  apply_race
         distag-apply and distag runs on the same blocks at once lose no
         edit: each keeps the other's words;
  apply_kill
         distag-apply killed at random points leaves every block old or
         new, and passing, and nothing outside the blocks changed.

Each prints what it did and exits 0, 1 on a broken guarantee, or 77 when it
cannot run here. The tool may run through an emulator (--emulator).
"""
import argparse
import os
import random
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_cli  # noqa: E402
import tiff_layout  # noqa: E402
from cases import BASE_WORDS, Fixture  # noqa: E402

SKIP = 77
OFFSET = 0x360
# The race edits the data words 2 to 29, one a run: the more runs collide,
# the surer a lost edit shows, even where an emulator's start-up spreads
# the runs out (under Wine, 28 runs lose an edit in about half the rounds
# when the lock is taken out, 14 runs in fewer than one in ten).
FIRST_WORD = 2
MOST_RUNS = 28


def block_at(path, offset=OFFSET):
    with open(path, "rb") as f:
        f.seek(offset)
        return f.read(64)


def is_repaired(env, block):
    """True when the check words are exactly what fix_checksums writes."""
    return env.repair(block) == block


def fresh_file(env, folder, fixture=None):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    path = os.path.join(folder, "tag.bin")
    run_cli.make_fixture(env, fixture or Fixture(), path)
    return path


def command(env, args, program="distag"):
    """The command line that runs program (distag or distag-find)."""
    return env.command(env.tool_for(program)) + args


def race(env, folder, trials, runs):
    """Releases `runs` runs at once through a pipe they all wait on."""
    path = fresh_file(env, folder)
    lost = 0
    for trial in range(trials):
        values = {FIRST_WORD + i: (trial * 0x0101 + i * 0x1111 + 1) & 0xffff for i in range(runs)}
        gate_read, gate_write = os.pipe()
        children = []
        for word, value in values.items():
            pid = os.fork()
            if pid == 0:  # the child waits at the gate, then becomes the run
                try:
                    os.close(gate_write)
                    os.read(gate_read, 1)
                    log = os.open(os.path.join(folder, "run%d.out" % word),
                                  os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                    os.dup2(log, 1)
                    os.dup2(log, 2)
                    args = command(env, ["-m", str(value), "-i", str(word), path])
                    os.execv(args[0] if os.path.isabs(args[0]) else shutil.which(args[0]), args)
                finally:
                    os._exit(127)
            children.append(pid)
        os.close(gate_read)
        os.write(gate_write, b"x" * runs)
        os.close(gate_write)
        for pid, word in zip(children, values):
            _, status = os.waitpid(pid, 0)
            if os.waitstatus_to_exitcode(status) != 0:
                with open(os.path.join(folder, "run%d.out" % word), errors="replace") as f:
                    said = f.read()
                print("trial %d: the run on word %d ended with status %d:\n%s" % (
                    trial, word, os.waitstatus_to_exitcode(status), said))
                return 1
        block = block_at(path)
        words = run_cli.words_of(block)
        missing = [w for w, v in values.items() if words[w] != v]
        if missing or not is_repaired(env, block):
            lost += len(missing)
            print("trial %d: edits of words %s lost; check words %s" % (
                trial, missing, "right" if is_repaired(env, block) else "WRONG"))
    print("%d trials of %d runs: %d edits lost" % (trials, runs, lost))
    return 1 if lost else 0


class LockHolder:
    """Another process (hold_lock, run like the tool) that holds an exclusive
    lock on the 64 bytes at `start` until the block of code ends."""

    def __init__(self, env, helper, path, start):
        self.cmd = env.hold_lock_emulator + [helper, path, str(start)]
        self.second_try = bool(env.hold_lock_emulator) and env.retries_lost_starts

    def __enter__(self):
        for attempt in (1, 2):
            self.proc = subprocess.Popen(self.cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            said = self.proc.stdout.readline()
            if said.startswith(b"locked"):
                return self
            self.proc.kill()
            self.proc.wait()
            if said or attempt == 2 or not self.second_try:
                raise RuntimeError("hold_lock did not take the lock: %r" % said)
            # Under an emulator, a helper that ended without a word may never
            # have started: it gets one more try, and says so.
            print("hold_lock ended without a word, maybe never started by the emulator; "
                  "running it again")
        return self

    def __exit__(self, *exc):
        self.proc.stdin.close()
        self.proc.wait(timeout=run_cli.TIMEOUT)


def wait(env, folder, helper):
    """A lock held by another process on the block, then on the bytes just
    before it and just after it."""
    path = fresh_file(env, folder)
    # Under an emulator a run takes longer to start; the lock on other bytes
    # is held long enough that the run must end before it is let go.
    hold = 4.0 if env.emulator else 1.0
    errors = []
    for name, start, must_wait in (("the block", OFFSET, True),
                                   ("the bytes before it", OFFSET - 64, False),
                                   ("the bytes after it", OFFSET + 64, False)):
        with LockHolder(env, helper, path, start):
            began = time.monotonic()
            run = subprocess.Popen(command(env, ["-m", "0x%x" % (start + 1), "-i", "20", path]),
                                   stdout=subprocess.DEVNULL)
            while run.poll() is None and time.monotonic() - began < hold:
                time.sleep(0.01)
            ended_while_held = run.poll() is not None
        status = run.wait(timeout=run_cli.TIMEOUT)
        took = time.monotonic() - began
        print("lock on %s: the run took %.2f s (lock held %.1f s)" % (name, took, hold))
        if status != 0:
            errors.append("lock on %s: the run ended with status %d" % (name, status))
        if must_wait and ended_while_held:
            errors.append("lock on %s: the run did not wait for it" % name)
        if not must_wait and not ended_while_held:
            errors.append("lock on %s: the run waited for it" % name)
        if run_cli.words_of(block_at(path))[20] != start + 1:
            errors.append("lock on %s: the edit is not in the file" % name)
    # A run stopped while it waits for the lock changes nothing.
    with open(path, "rb") as f:
        before = f.read()
    with LockHolder(env, helper, path, OFFSET):
        run = subprocess.Popen(command(env, ["-m", "0x7777", "-i", "21", path]),
                               stdout=subprocess.DEVNULL)
        time.sleep(hold / 2)
        waiting = run.poll() is None
        run.kill()
        run.wait(timeout=run_cli.TIMEOUT)
    with open(path, "rb") as f:
        after = f.read()
    print("a run stopped while waiting: %s" % ("file unchanged" if after == before else "FILE CHANGED"))
    if not waiting:
        errors.append("the run stopped while waiting did not wait")
    if after != before:
        errors.append("a run stopped while waiting for the lock changed the file")
    print("\n".join(errors) or "ok")
    return 1 if errors else 0


def kill(env, folder, kills, seed):
    """Kills runs of two write-backs each at random points."""
    path = fresh_file(env, folder)
    with open(path, "rb") as f:
        before = f.read()
    print("seed %d (rerun with --seed %d)" % (seed, seed), flush=True)
    rng = random.Random(seed)
    args = lambda i: command(env, ["-m", str(i & 0xffff), "-i", "20",  # noqa: E731
                                   "-r", "0.%d 0.5 -0.5" % (i % 10), path])
    began = time.monotonic()
    subprocess.run(args(0), stdout=subprocess.DEVNULL, check=True)
    span = (time.monotonic() - began) * 1.2  # kills land from the start to past the end
    finished = 0
    for i in range(1, kills + 1):
        run = subprocess.Popen(args(i), stdout=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, span))
        run.send_signal(signal.SIGKILL)
        finished += run.wait() == 0
        with open(path, "rb") as f:
            after = f.read()
        outside = [k for k in range(len(before))
                   if not OFFSET <= k < OFFSET + 64 and before[k] != after[k]]
        block = after[OFFSET:OFFSET + 64]
        if outside or len(after) != len(before) or not is_repaired(env, block):
            print("kill %d (seed %d): %s" % (
                i, seed, "bytes outside the block changed: %s" % outside[:8]
                if outside or len(after) != len(before) else "torn block " + block.hex()))
            return 1
    print("%d runs killed at random points (seed %d; %d had already finished): "
          "the block always whole, nothing outside it changed" % (kills, seed, finished))
    return 0


def write_block(path, block, offset=OFFSET):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(block)


def find_wait(env, folder, helper):
    """distag-find waits for a lock another process holds on the block; the
    block is rewritten while it waits, and it must show the new one."""
    path = fresh_file(env, folder, Fixture(patches=tiff_layout.image([OFFSET])))
    hold = 4.0 if env.emulator else 1.0
    new = env.repair(run_cli.with_words(bytes(64), {**BASE_WORDS, 8: 3276, 4: -1638, 11: 29490,
                                                     29: 7}))
    with LockHolder(env, helper, path, OFFSET):
        began = time.monotonic()
        run = subprocess.Popen(command(env, [path], "distag-find"), stdout=subprocess.PIPE)
        time.sleep(hold)
        waited = run.poll() is None
        write_block(path, new)
    out, _ = run.communicate(timeout=run_cli.TIMEOUT)
    took = time.monotonic() - began
    line = out.decode(errors="replace").replace("\r\n", "\n").strip()
    print("distag-find took %.2f s (lock held %.1f s): %s" % (took, hold, line))
    errors = []
    if not waited:
        errors.append("distag-find did not wait for the lock")
    if not without_identity(line).endswith(": 0x360 a 0.1 b -0.05 c 0.9 flag 7") \
            or run.returncode != 0:
        errors.append("distag-find did not show the block written during the wait "
                      "(status %d)" % run.returncode)
    print("\n".join(errors) or "ok")
    return 1 if errors else 0


# Under strace, a sanitized build's leak check cannot run (it traces the
# process itself); the runs traced leave it out.
TRACED_ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")


def without_identity(line):
    """A line of distag-find without the file's identity at its end."""
    return re.sub(r" id [0-9a-f]{16}$", "", line)


def line_within(stream, seconds):
    """The next line of a pipe, or what came of it when seconds have passed."""
    data = b""
    deadline = time.monotonic() + seconds
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            break
        byte = os.read(stream.fileno(), 1)
        if not byte:
            break
        data += byte
    return data.decode(errors="replace").rstrip("\r\n")


def find_shows_while_waiting(env, folder, helper):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    paths = [os.path.join(folder, name) for name in ("a.tif", "b.tif")]
    for path in paths:
        run_cli.make_fixture(env, Fixture(words={8: 3276, 4: -1638, 11: 29490, 29: 1},
                                          patches=tiff_layout.image([OFFSET])), path)
    errors = []
    with LockHolder(env, helper, paths[1], OFFSET):
        run = subprocess.Popen(command(env, paths, "distag-find"), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        # The first line must come while the run still waits; then, after
        # about a second, the word on standard error.
        first = line_within(run.stdout, 10 if env.emulator else 5)
        still_waiting = run.poll() is None
        print("while waiting: %r" % first)
        said = line_within(run.stderr, 10 if env.emulator else 5)
        print("standard error: %r" % said)
        if not without_identity(first).endswith("a.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1"):
            errors.append("the first file's line did not come while the run waited")
        if not still_waiting:
            errors.append("the run did not wait for the lock")
        if not said.startswith("Waiting for the lock on ") or not said.find("b.tif") > 0:
            errors.append("standard error did not say what the run waits for")
    try:
        rest = run.stdout.read() if run.wait(timeout=run_cli.TIMEOUT) is not None else b""
    except subprocess.TimeoutExpired:
        run.kill()
        errors.append("the run did not end once the lock was let go")
        rest = b""
    rest = rest.decode(errors="replace").replace("\r\n", "\n")
    print("after the wait: %r, status %s" % (rest, run.returncode))
    if not without_identity(rest.rstrip("\n")).endswith("b.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1") \
            or run.returncode != 0:
        errors.append("the second file was not shown after the wait")
    print("\n".join(errors) or "ok")
    return 1 if errors else 0


def tree(env, folder, count, seed):
    """count TIFF files in three folders, each block with its own words;
    returns their paths."""
    shutil.rmtree(folder, ignore_errors=True)
    rng = random.Random(seed)
    paths = []
    for i in range(count):
        sub = os.path.join(folder, "d%d" % (i % 3))
        os.makedirs(sub, exist_ok=True)
        path = os.path.join(sub, "f%03d.tif" % i)
        words = {k: rng.randrange(0x10000) for k in (4, 5, 8, 11, 20, 29)}
        offset = rng.choice([0x200, 0x360, 0x400])
        big = rng.random() < 0.5
        run_cli.make_fixture(env, Fixture(offset=offset, words=words,
                                          patches=tiff_layout.image([offset], big=big)), path)
        paths.append(path)
    return paths


def contents(paths):
    result = {}
    for p in paths:
        with open(p, "rb") as f:
            result[p] = f.read()
    return result


def listing_of(env, paths, folder, name, *options):
    """distag-find's lines for the paths, kept in folder/name."""
    found = subprocess.run(command(env, list(options) + paths, "distag-find"),
                           capture_output=True, timeout=run_cli.TIMEOUT * 4)
    listing = os.path.join(folder, name)
    with open(listing, "wb") as f:
        f.write(found.stdout)
    return listing, found.returncode


def values_listing(env, paths, folder, name):
    """distag-find's values lines for the paths, with a set to 0.25 in each,
    kept in folder/name."""
    values, _ = listing_of(env, paths, folder, name)
    with open(values, "rb") as f:
        lines = f.read().decode().splitlines()
    with open(values, "w") as f:
        f.write("".join(re.sub(r" a \S+ b ", " a 0.25 b ", line) + "\n" for line in lines))
    return values


def apply_listing(env, listing, *options):
    return subprocess.run(command(env, list(options) + [listing], "distag-apply"),
                          capture_output=True, timeout=run_cli.TIMEOUT * 4)


def offsets_of(listing):
    """{path: offset} from a listing's lines."""
    with open(listing, "rb") as f:
        lines = f.read().decode().replace("\r\n", "\n").splitlines()
    return {line.rsplit(": 0x", 1)[0]: int(line.rsplit(": 0x", 1)[1].split()[0], 16)
            for line in lines if " block " in line or " flag " in line}


def random_edits(env, offsets, rng):
    for path, offset in offsets.items():
        word = rng.randrange(2, 30)
        args = ["-o", "0x%x" % offset, "-m", str(rng.randrange(-32768, 32768)), "-i", str(word),
                "-r", "%.3f %.3f %.3f" % tuple(rng.uniform(-1, 1) for _ in range(3)), path]
        subprocess.run(command(env, args), capture_output=True, check=True,
                       timeout=run_cli.TIMEOUT)


def apply_round_trip(env, folder, count, seed):
    print("seed %d" % seed)
    rng = random.Random(seed)
    paths = tree(env, folder, count, seed)
    before = contents(paths)
    backup, status = listing_of(env, paths, folder, "backup.txt", "-b")
    offsets = offsets_of(backup)
    errors = []
    if status != 0 or len(offsets) != count:
        return report(["distag-find -b: status %d, %d blocks of %d" % (status, len(offsets), count)])
    random_edits(env, offsets, rng)
    changed = sum(1 for p, data in contents(paths).items() if data != before[p])
    done = apply_listing(env, backup)
    after = contents(paths)
    wrong = [p for p in paths if after[p] != before[p]]
    print("%d files edited at random (%d changed); put back: %s" % (
        count, changed, "every one byte for byte" if not wrong else "%d WRONG" % len(wrong)))
    if done.returncode != 0 or wrong:
        errors.append("distag-apply of the backup: status %d, %d files not as they were: %s" % (
            done.returncode, len(wrong), wrong[:3]))
    # Values: edited in the listing, applied, they set exactly their words.
    values, _ = listing_of(env, paths, folder, "values.txt")
    with open(values, "rb") as f:
        text = f.read().decode()
    lines = []
    for line in text.replace("\r\n", "\n").splitlines():
        head, tail = line.rsplit(": 0x", 1)
        f = tail.split()  # OFFSET a A b B c C flag F id ID
        lines.append("%s: 0x%s a 0.5 b %s c %s flag -7 id %s" % (head, f[0], f[4], f[6], f[10]))
    with open(values, "w") as f:
        f.write("\n".join(lines) + "\n")
    done = apply_listing(env, values)
    after_values = contents(paths)
    for p in paths:
        block = after_values[p][offsets[p]:offsets[p] + 64]
        old = before[p][offsets[p]:offsets[p] + 64]
        w, o = run_cli.words_of(block), run_cli.words_of(old)
        expected = dict(enumerate(o))
        expected.update({8: 16383, 29: 0xfff9})
        if any(w[k] != expected[k] for k in range(2, 30)) or not is_repaired(env, block):
            errors.append("%s: the values set other words: %s" % (p, block.hex()))
            break
    print("values applied: status %d" % done.returncode)
    if done.returncode != 0:
        errors.append("distag-apply of the values: status %d" % done.returncode)
    return report(errors)


def script_main(doc, functions, work):
    """Runs the guarantee a script of them is asked for, on the tools its
    command line names; work: the default scratch folder."""
    p = argparse.ArgumentParser(description=doc,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("guarantee", choices=[f.__name__ for f in functions])
    p.add_argument("--tool", required=True)
    p.add_argument("--find-tool", required=True)
    p.add_argument("--apply-tool")
    p.add_argument("--fix-block", required=True)
    p.add_argument("--faults")
    p.add_argument("--emulator", default="")
    p.add_argument("--work", default=work)
    args = p.parse_args()
    env = run_cli.Env(tool=args.tool, fix_block=args.fix_block, find_tool=args.find_tool,
                      apply_tool=args.apply_tool, faults=args.faults,
                      emulator=shlex.split(args.emulator))
    folder = os.path.join(os.path.abspath(args.work), args.guarantee)
    return {f.__name__: f for f in functions}[args.guarantee](env, folder)


def report(errors):
    print("\n".join(errors) or "ok")
    return 1 if errors else 0


def apply_repair(env, folder):
    paths = tree(env, folder, 6, 1)
    before = contents(paths)
    backup, _ = listing_of(env, paths, folder, "backup.txt", "-b")
    offsets = offsets_of(backup)
    for n, (path, offset) in enumerate(offsets.items()):
        with open(path, "r+b") as f:  # damage: one byte, the check words, or all of it
            f.seek(offset + [10, 0, 0][n % 3])
            f.write([b"\x01", b"\xff\xff", bytes(range(64))][n % 3])
    refused = apply_listing(env, backup)
    done = apply_listing(env, backup, "-f")
    after = contents(paths)
    errors = []
    if refused.returncode != 1 or refused.stdout.count(b"checksum NOK") != len(paths):
        errors.append("without -f, damaged blocks were not refused: %r" % refused.stdout)
    if done.returncode != 0 or done.stdout.count(b" repaired") != len(paths):
        errors.append("-f did not repair them all: %r" % done.stdout)
    errors += ["%s not as it was" % p for p in paths if after[p] != before[p]]
    print("%d damaged blocks put back with -f" % len(paths))
    return report(errors)


def apply_race(env, folder, trials):
    """Each round, one distag-apply sets a, b, c and the flag of every file
    while a distag run on each file sets word 5: both edits must stay."""
    paths = tree(env, folder, 8, 2)
    errors = []
    for trial in range(trials):
        values, _ = listing_of(env, paths, folder, "values.txt")
        offsets = offsets_of(values)
        flag = trial + 1
        with open(values, "w") as f:
            for p, o in offsets.items():
                f.write("%s: 0x%x a 0.25 b -0.5 c 0.75 flag %d\n" % (p, o, flag))
        runs = [subprocess.Popen(command(env, [values], "distag-apply"),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
        for p, o in offsets.items():
            runs.append(subprocess.Popen(command(env, ["-o", "0x%x" % o, "-m", str(0x100 + trial),
                                                       "-i", "5", p]),
                                         stdout=subprocess.DEVNULL))
        statuses = [r.wait(timeout=run_cli.TIMEOUT * 4) for r in runs]
        if any(statuses):
            errors.append("round %d: statuses %s" % (trial, statuses))
        for p, o in offsets.items():
            with open(p, "rb") as f:
                f.seek(o)
                block = f.read(64)
            w = run_cli.words_of(block)
            if (w[5], w[8], w[4], w[11], w[29]) != (0x100 + trial, 8191, 0xc001, 24575, flag) \
                    or not is_repaired(env, block):
                errors.append("round %d: %s lost an edit: %s" % (trial, p, block.hex()))
    print("%d rounds of distag-apply against distag on 8 files" % trials)
    return report(errors[:10])


def apply_wait(env, folder, helper):
    """distag-apply waits for a lock another process holds on the block,
    says so, and reads the block only once it has the lock: the block is
    rewritten while it waits (word 5 changed), and both that edit and the
    listing's must stay."""
    path = fresh_file(env, folder, Fixture(patches=tiff_layout.image([OFFSET])))
    listing = os.path.join(folder, "values.txt")
    with open(listing, "w") as f:
        f.write("%s: 0x%x a 0.25 b -0.5 c 0.75 flag 9\n" % (path, OFFSET))
    # Past the second after which the run says that it waits.
    hold = 5.0 if env.emulator else 2.0
    new = env.repair(run_cli.with_words(bytes(64), {**BASE_WORDS, 5: 0x4242}))
    with LockHolder(env, helper, path, OFFSET):
        began = time.monotonic()
        run = subprocess.Popen(command(env, [listing], "distag-apply"), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        time.sleep(hold)
        waited = run.poll() is None
        write_block(path, new)
    out, err = run.communicate(timeout=run_cli.TIMEOUT)
    took = time.monotonic() - began
    out = out.decode(errors="replace").replace("\r\n", "\n")
    err = err.decode(errors="replace").replace("\r\n", "\n")
    print("distag-apply took %.2f s (lock held %.1f s): %s" % (took, hold, out.strip()))
    errors = []
    if not waited:
        errors.append("distag-apply did not wait for the lock")
    # Where the system tells who holds the lock, the line names it.
    if not re.match(r"Waiting for the lock on %s( held by process \d+)?\n" % re.escape(path), err):
        errors.append("distag-apply did not say that it waits: %r" % err)
    if not out.endswith(": 0x360 set\n") or run.returncode != 0:
        errors.append("distag-apply did not set the block (status %d)" % run.returncode)
    block = block_at(path)
    w = run_cli.words_of(block)
    if (w[5], w[8], w[4], w[11], w[29]) != (0x4242, 8191, 0xc001, 24575, 9) \
            or not is_repaired(env, block):
        errors.append("an edit was lost: %s" % block.hex())
    print("\n".join(errors) or "ok")
    return 1 if errors else 0


def identified_line(env, path):
    """distag-find's values line for the file, which names its identity."""
    found = subprocess.run(command(env, [path], "distag-find"), capture_output=True,
                           timeout=run_cli.TIMEOUT)
    return found.stdout.decode(errors="replace").replace("\r\n", "\n").strip()


def apply_checks_under_lock(env, folder, helper):
    """distag-apply walks the file only once it holds the block's lock: while
    it waits, another program rewrites a value in the file's directory, so
    that the file is no longer the one the line was made from. The run must
    see the new directory and leave the block as it is."""
    path = fresh_file(env, folder, Fixture(patches=tiff_layout.image([OFFSET])))
    line = identified_line(env, path)
    listing = os.path.join(folder, "values.txt")
    with open(listing, "w") as f:
        f.write(re.sub(r" a \S+ b ", " a 0.25 b ", line) + "\n")
    before = block_at(path)
    hold = 5.0 if env.emulator else 2.0
    with LockHolder(env, helper, path, OFFSET):
        run = subprocess.Popen(command(env, [listing], "distag-apply"), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        time.sleep(hold)
        waited = run.poll() is None
        # The first entry's value (ImageWidth), in the directory at 8.
        with open(path, "r+b") as f:
            f.seek(8 + 2 + 8)
            f.write(b"\x02")
    out, _ = run.communicate(timeout=run_cli.TIMEOUT)
    out = out.decode(errors="replace").replace("\r\n", "\n")
    print("distag-apply, the directory rewritten while it waited: %s" % out.strip())
    errors = []
    if not waited:
        errors.append("distag-apply did not wait for the lock")
    if not out.endswith(": 0x360 not the file it was made from\n") or run.returncode != 1:
        errors.append("distag-apply did not see the file as rewritten (status %d)"
                      % run.returncode)
    if block_at(path) != before:
        errors.append("the block was written")
    print("\n".join(errors) or "ok")
    return 1 if errors else 0


def file_changed(env, folder):
    """An edit whose file is replaced, or truncated, while distag-apply or
    distag syncs it is never reported done: the sync is held back a second
    (strace), and the file is changed meanwhile."""
    strace = shutil.which("strace")
    if env.emulator or env.windows or strace is None:
        print("skipped: needs strace and a native build")
        return SKIP
    errors = []
    for tool, how in [(t, h) for t in ("distag-apply", "distag") for h in ("replaced", "truncated")]:
        path = fresh_file(env, folder, Fixture(patches=tiff_layout.image([OFFSET])))
        line = identified_line(env, path)
        listing = os.path.join(folder, "values.txt")
        with open(listing, "w") as f:
            f.write(re.sub(r" a \S+ b ", " a 0.25 b ", line) + "\n")
        other = os.path.join(folder, "other.bin")
        shutil.copyfile(path, other)
        args = [listing] if tool == "distag-apply" else ["-m", "1", "-i", "3", path]
        run = subprocess.Popen([strace, "-f", "-qq", "-o", os.devnull, "-e", "trace=fdatasync,fsync,syncfs",
                                "-e", "inject=fdatasync,fsync,syncfs:delay_enter=1s"]
                               + command(env, args, tool),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=TRACED_ENV)
        time.sleep(0.5)
        if how == "replaced":
            os.replace(other, path)
        else:
            os.truncate(path, 0x360 + 32)
        out, err = run.communicate(timeout=run_cli.TIMEOUT)
        out = out.decode(errors="replace")
        print("%s, file %s during the sync: %r" % (tool, how, out.strip()[-80:]))
        said = ": 0x360 changed during the edit\n" if tool == "distag-apply" \
            else ": it changed during the edit\n"
        if not out.endswith(said) or run.returncode != 1:
            errors.append("%s, file %s during the sync: %r, status %d, %r"
                          % (tool, how, out, run.returncode, err.decode(errors="replace")))
    print("\n".join(errors) or "ok")
    return 1 if errors else 0


def apply_kill(env, folder, kills, seed):
    print("seed %d (rerun with --seed %d)" % (seed, seed), flush=True)
    rng = random.Random(seed)
    paths = tree(env, folder, 12, seed)
    before = contents(paths)
    backup, _ = listing_of(env, paths, folder, "backup.txt", "-b")
    offsets = offsets_of(backup)
    values = os.path.join(folder, "values.txt")
    with open(values, "w") as f:
        for p, o in offsets.items():
            f.write("%s: 0x%x a 0.25 b -0.5 c 0.75 flag 9\n" % (p, o))
    began = time.monotonic()
    apply_listing(env, values)
    span = (time.monotonic() - began) * 1.2
    for i in range(kills):
        listing = backup if i % 2 else values
        run = subprocess.Popen(command(env, [listing], "distag-apply"),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, span))
        run.send_signal(signal.SIGKILL)
        run.wait()
        for p, data in contents(paths).items():
            o = offsets[p]
            outside = data[:o] != before[p][:o] or data[o + 64:] != before[p][o + 64:]
            if outside or not is_repaired(env, data[o:o + 64]):
                return report(["kill %d (seed %d): %s %s" % (
                    i, seed, p, "changed outside its block" if outside else "torn block")])
    print("%d distag-apply runs killed at random points: every block whole" % kills)
    # Whatever the last killed run left, running the listing again finishes
    # the job.
    done = apply_listing(env, values)
    for p, data in contents(paths).items():
        w = run_cli.words_of(data[offsets[p]:offsets[p] + 64])
        if done.returncode != 0 or (w[8], w[4], w[11], w[29]) != (8191, 0xc001, 24575, 9):
            return report(["the listing run again did not finish the job: %s, status %d"
                           % (p, done.returncode)])
    print("run again, the listing finished the job")
    return report([])


BOOKKEEPING = {"mmap", "munmap", "mprotect", "mremap", "madvise", "brk", "futex", "sched_yield",
               "rt_sigaction", "rt_sigprocmask", "sigaltstack", "getpid", "gettid", "prctl",
               "clock_gettime", "clock_nanosleep", "nanosleep"}


def terminal_text(master):
    """All a pseudo-terminal showed, read from its master side until its
    other side is closed."""
    shown = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    return shown.decode(errors="replace")


def progress_on_a_terminal(env, folder, helper):
    """A run that lasts past a second counts its files on standard error
    when it is a terminal, in one line rewritten in place and cleared at the
    end; here the second file's lock is held two seconds."""
    if env.windows or not hasattr(os, "openpty"):
        print("skipped: needs a POSIX terminal")
        return SKIP
    try:
        for fd in os.openpty():
            os.close(fd)
    except OSError as e:
        print("skipped: no terminal to be had here (%s; is /dev/pts mounted?)" % e.strerror)
        return SKIP
    import pty  # noqa: F401  (openpty comes from os; pty documents it)
    errors = []
    paths = tree(env, folder, 3, 5)
    values = values_listing(env, paths, folder, "values.txt")
    offsets = offsets_of(values)
    for tool, args, counted, summary in (
            ("distag-apply", [values], r"\d of 3 entries", "3 entries: "),
            ("distag-find", paths, r"\d files", "3 files: 3 blocks pass\r\n")):
        master, slave = os.openpty()
        with LockHolder(env, helper, paths[1], offsets[paths[1]]):
            run = subprocess.Popen(command(env, args, tool), stdout=subprocess.PIPE,
                                   stderr=slave, stdin=subprocess.DEVNULL)
            os.close(slave)
            time.sleep(4.0 if env.emulator else 2.0)
        run.stdout.read()
        run.wait(timeout=run_cli.TIMEOUT)
        text = terminal_text(master)
        os.close(master)
        print("%s on a terminal: %r" % (tool, text))
        found = re.search(counted, text)
        if found is None:
            errors.append("%s did not count its files on the terminal: %r" % (tool, text))
            continue
        # Cleared: carriage return, spaces over the line, carriage return;
        # then the summary, on a line of its own.
        cleared = "\r" + " " * len(found.group(0)) + "\r"
        if cleared not in text[found.start():]:
            errors.append("%s did not clear its progress line: %r" % (tool, text))
        elif not text[text.rfind(cleared) + len(cleared):].startswith(summary):
            errors.append("%s did not write its summary after the progress line: %r"
                          % (tool, text))
    return report(errors)


def apply_crossing(env, folder, trials):
    """Two distag-apply runs over the same files in opposite orders, at the
    same time: each holds the locks of the batch it has written until its
    flush, so neither may wait for the other while holding them. Both must
    end with every entry done, and every block with one run's values."""
    errors = []
    paths = tree(env, folder, 24, 11)
    values, _ = listing_of(env, paths, folder, "values.txt")
    with open(values, "rb") as f:
        lines = f.read().decode().splitlines()
    for trial in range(trials):
        listings = []
        for k, order in enumerate((lines, lines[::-1])):
            listing = os.path.join(folder, "run%d.txt" % k)
            with open(listing, "w") as f:
                f.write("".join(re.sub(r" flag \S+", " flag %d" % (10 * trial + k + 1), line) + "\n"
                                for line in order))
            listings.append(listing)
        runs = [subprocess.Popen(command(env, [listing], "distag-apply"), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE) for listing in listings]
        outs = [run.communicate(timeout=run_cli.TIMEOUT * 4) for run in runs]
        for run, (out, err) in zip(runs, outs):
            if run.returncode != 0:
                errors.append("round %d: a run ended with status %d: %s" % (
                    trial, run.returncode, err.decode(errors="replace").strip()[-200:]))
        offsets = offsets_of(values)
        for p, data in contents(paths).items():
            flag = run_cli.words_of(data[offsets[p]:offsets[p] + 64])[29]
            if flag not in (10 * trial + 1, 10 * trial + 2) or not is_repaired(
                    env, data[offsets[p]:offsets[p] + 64]):
                errors.append("round %d: %s holds flag %d" % (trial, p, flag))
        if errors:
            break
    print("%d rounds of two crossing runs: %s" % (trials, "every entry done" if not errors
                                                       else "FAILED"))
    return report(errors)


def calls_per_file(env, folder):
    """The system calls each file costs, read off strace as the difference
    between runs over 24 and over 12 files: at most 7 for distag-find (one
    read serves the header and the first directory, and a block in it is
    read once more instead of under a lock); for distag-apply, its
    flush aside, at most 12 for a block set (the name's file looked up before
    anything is written, to match two names of one block; a look read-only
    under a shared lock: open, stat, lock, read; then the same file opened
    again for writing through its descriptor, the lock made exclusive, room
    for the block, the write, two closes; the check of the name after the
    flush; the result lines are written a batch at a time) and at most 6
    for a block found as wanted, each 2 more here, where the listing goes
    from folder to folder at each line (a folder closed and the next
    opened)."""
    strace = shutil.which("strace")
    if env.emulator or env.windows or strace is None:
        print("skipped: needs strace and a native build")
        return SKIP
    errors = []
    calls = {}
    for count in (12, 24):
        paths = tree(env, os.path.join(folder, str(count)), count, 3)
        values = values_listing(env, paths, folder, "values%d.txt" % count)
        for run, tool, args in (("distag-find", "distag-find", paths),
                                ("distag-apply, set", "distag-apply", [values]),
                                ("distag-apply, unchanged", "distag-apply", [values])):
            traced = os.path.join(folder, "calls.txt")
            subprocess.run([strace, "-f", "-qq", "-o", traced] + command(env, args, tool),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=run_cli.TIMEOUT, env=TRACED_ENV)
            with open(traced) as f:
                made = [line.split()[1].split("(")[0] for line in f if "(" in line]
            # The flush is counted apart; a sanitizer's own bookkeeping of
            # memory and threads is no call of the tool's.
            made = [c for c in made if not c.startswith("sync") and c not in BOOKKEEPING]
            calls[run, count] = len(made)
    for run, most in (("distag-find", 7), ("distag-apply, set", 14),
                      ("distag-apply, unchanged", 8)):
        each = (calls[run, 24] - calls[run, 12]) / 12
        print("%s: %.1f system calls a file (at most %d)" % (run, each, most))
        if each > most:
            errors.append("%s makes %.1f system calls a file, more than %d" % (run, each, most))
    return report(errors)


def apply_batch_flush(env, folder, faults):
    """distag-apply flushes a batch of edits once, and a flush that fails
    fails every entry of its batch: none says set. The flush count is read
    off strace where it runs; the failing flush is made by the fault
    library. Where /dev/shm is a tmpfs, whose files are flushed one by one
    (several at once, beside the writes), the same there: each fails
    alone."""
    if env.emulator or env.windows or faults is None:
        print("skipped: needs the fault library and a native build")
        return SKIP
    errors = batch_flush_in(env, folder, faults)
    shm = "/dev/shm"
    if os.path.isdir(shm) and os.access(shm, os.W_OK):
        alone = os.path.join(shm, "distag-batch-flush-%d" % os.getpid())
        try:
            errors += batch_flush_in(env, alone, faults)
        finally:
            shutil.rmtree(alone, ignore_errors=True)
    return report(errors)


def batch_flush_in(env, folder, faults):
    strace = shutil.which("strace")
    errors = []
    paths = tree(env, folder, 12, 7)
    values = values_listing(env, paths, folder, "values.txt")
    if strace is not None:
        counted = os.path.join(folder, "calls.txt")
        run = subprocess.run([strace, "-f", "-qq", "-o", counted, "-e",
                              "trace=fdatasync,fsync,syncfs"] + command(env, [values], "distag-apply"),
                             capture_output=True, timeout=run_cli.TIMEOUT, env=TRACED_ENV)
        with open(counted) as f:
            calls = [line.split("(")[0].split()[-1] for line in f if "(" in line]
        print("12 files set: %s" % ", ".join("%d %s" % (calls.count(c), c) for c in sorted(set(calls))))
        # One flush of the whole file system where it reaches the device,
        # else one of each file.
        expected = ["syncfs"] if run_cli.flushes_whole(env, folder) else ["fdatasync"] * 12
        if run.returncode != 0 or calls != expected:
            errors.append("12 edits were not flushed as %s: %s (status %d)"
                          % (expected[0], calls, run.returncode))
    before = contents(paths)
    with open(values) as f:
        text = f.read()
    with open(values, "w") as f:
        f.write(text.replace(" a 0.25 b ", " a 0.5 b "))
    run = subprocess.run(command(env, [values], "distag-apply"), capture_output=True,
                         timeout=run_cli.TIMEOUT,
                         env=dict(os.environ, LD_PRELOAD=faults, DISTAG_FAULT="sync",
                                  ASAN_OPTIONS="verify_asan_link_order=0"))
    out = run.stdout.decode(errors="replace").splitlines()
    failed = [line for line in out
              if line.endswith(" can't write: " + run_cli.flush_failed_text(env, folder))]
    print("the flush failing: %d of %d lines say so, status %d" % (len(failed), len(out),
                                                                  run.returncode))
    if len(failed) != len(paths) or len(out) != len(paths) or run.returncode != 1:
        errors.append("a failed flush did not fail every entry of its batch: %r" % out)
    if contents(paths) == before:
        errors.append("the edits were not written at all")
    return errors


def apply_open_file_limit(env, folder):
    """With 64 descriptors the process may hold (prlimit), 300 entries in
    30 folders are all done: the batch never needs more than it may have."""
    prlimit = shutil.which("prlimit")
    if env.emulator or env.windows or prlimit is None:
        print("skipped: needs prlimit and a native build")
        return SKIP
    paths = []
    for k in range(30):
        paths += tree(env, os.path.join(folder, "f%02d" % k), 10, k)
    values = values_listing(env, paths, folder, "values.txt")
    run = subprocess.run([prlimit, "--nofile=64", "--"] + command(env, [values], "distag-apply"),
                         capture_output=True, timeout=run_cli.TIMEOUT * 4)
    lines = run.stdout.decode(errors="replace").splitlines()
    done = [line for line in lines if line.endswith(" set")]
    print("300 entries with 64 descriptors: %d set, status %d" % (len(done), run.returncode))
    if run.returncode != 0 or len(done) != len(paths):
        return report(["not every entry was done: %s"
                       % sorted({line.split(" 0x")[1] for line in lines if line not in done})])
    return report([])


def round_trip(env, folder):
    """Find, edit, restore: the block comes back byte for byte."""
    cases = [{8: 3276, 4: -1638, 11: 29490, 29: 1},
             {8: 0x7998, 4: -32768, 11: 32767, 29: -1},
             {8: -32767, 4: 0, 11: 1, 29: 32767},
             {8: -1, 4: 12345, 11: -12345, 29: -32768}]
    errors = []
    for words in cases:
        path = fresh_file(env, folder, Fixture(words=words,
                                               patches=tiff_layout.image([OFFSET], big=True)))
        before = block_at(path)
        found = subprocess.run(command(env, [path], "distag-find"), capture_output=True,
                               timeout=run_cli.TIMEOUT)
        line = found.stdout.decode().strip()
        fields = line.rsplit(": ", 1)[-1].split()
        # 0xOFFSET a A b B c C flag F id ID
        if found.returncode != 0 or len(fields) != 11:
            errors.append("distag-find: %r (status %d)" % (line, found.returncode))
            continue
        offset, a, b, c, flag = fields[0], fields[2], fields[4], fields[6], fields[8]
        edit = ["-o", offset, "-r", "0.3 -0.2 0.1", "-m", "77", "-i", "29", path]
        restore = ["-o", offset, "-r", "%s %s %s" % (a, b, c), "-m", flag, "-i", "29", path]
        for args in (edit, restore):
            subprocess.run(command(env, args), capture_output=True, check=True,
                           timeout=run_cli.TIMEOUT)
        after = block_at(path)
        print("%s -> restored %s" % (line, "exactly" if after == before else "WRONG"))
        if after != before:
            errors.append("words %s: restored block %s, was %s" % (words, after.hex(), before.hex()))
    print("\n".join(errors) or "ok")
    return 1 if errors else 0


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("guarantee", choices=["race", "wait", "kill", "find_wait", "round_trip",
                                         "find_shows_while_waiting", "apply_round_trip",
                                         "apply_repair", "apply_race", "apply_kill",
                                         "apply_wait", "apply_checks_under_lock",
                                         "file_changed", "apply_batch_flush",
                                         "calls_per_file", "progress_on_a_terminal",
                                         "apply_crossing", "apply_open_file_limit"])
    p.add_argument("--tool", required=True)
    p.add_argument("--find-tool", help="find_wait, round_trip: the distag-find binary")
    p.add_argument("--apply-tool", help="apply_*: the distag-apply binary")
    p.add_argument("--fix-block", required=True)
    p.add_argument("--hold-lock", help="wait: the hold_lock helper")
    p.add_argument("--native-fix-block", action="store_true",
                   help="fix_block is built for this host: run it without the emulator")
    p.add_argument("--native-hold-lock", action="store_true",
                   help="hold_lock is built for this host: run it without the emulator")
    p.add_argument("--faults", help="apply_batch_flush: the fault library to preload")
    p.add_argument("--emulator", default="")
    p.add_argument("--work", default="guarantees-work")
    p.add_argument("--trials", type=int, default=30, help="race: rounds of runs")
    p.add_argument("--runs", type=int, default=MOST_RUNS,
                   help="race: runs a round (at most %d)" % MOST_RUNS)
    p.add_argument("--kills", type=int, default=300, help="kill: runs to kill")
    p.add_argument("--seed", type=int, default=int(time.time()), help="kill: random seed")
    args = p.parse_args()
    env = run_cli.Env(tool=args.tool, fix_block=args.fix_block, find_tool=args.find_tool,
                      apply_tool=args.apply_tool, emulator=shlex.split(args.emulator),
                      fix_block_emulator=[] if args.native_fix_block else None,
                      hold_lock_emulator=[] if args.native_hold_lock else None)
    if env.missing_emulator():
        print("skipped: " + env.missing_emulator())
        return SKIP
    if not hasattr(os, "fork"):
        print("skipped: needs fork")
        return SKIP
    folder = os.path.join(os.path.abspath(args.work), args.guarantee)
    if args.guarantee == "race":
        return race(env, folder, args.trials, min(args.runs, MOST_RUNS))
    if args.guarantee in ("wait", "find_wait", "find_shows_while_waiting", "apply_wait",
                          "apply_checks_under_lock") and not args.hold_lock:
        p.error("%s needs --hold-lock" % args.guarantee)
    if args.guarantee in ("find_wait", "round_trip", "find_shows_while_waiting") \
            and not args.find_tool:
        p.error("%s needs --find-tool" % args.guarantee)
    if args.guarantee == "wait":
        return wait(env, folder, os.path.abspath(args.hold_lock))
    if args.guarantee == "find_wait":
        return find_wait(env, folder, os.path.abspath(args.hold_lock))
    if args.guarantee == "round_trip":
        return round_trip(env, folder)
    if args.guarantee.startswith("apply_") and not (args.apply_tool and args.find_tool):
        p.error("%s needs --apply-tool and --find-tool" % args.guarantee)
    if args.guarantee == "apply_round_trip":
        return apply_round_trip(env, folder, 12 if env.emulator else 60, args.seed)
    if args.guarantee == "apply_repair":
        return apply_repair(env, folder)
    if args.guarantee == "apply_wait":
        return apply_wait(env, folder, os.path.abspath(args.hold_lock))
    if args.guarantee == "apply_checks_under_lock":
        return apply_checks_under_lock(env, folder, os.path.abspath(args.hold_lock))
    if args.guarantee == "file_changed":
        return file_changed(env, folder)
    if args.guarantee == "progress_on_a_terminal":
        return progress_on_a_terminal(env, folder, os.path.abspath(args.hold_lock))
    if args.guarantee == "apply_crossing":
        return apply_crossing(env, folder, max(args.trials // 3, 3))
    if args.guarantee == "calls_per_file":
        return calls_per_file(env, folder)
    if args.guarantee == "apply_open_file_limit":
        return apply_open_file_limit(env, folder)
    if args.guarantee == "apply_batch_flush":
        return apply_batch_flush(env, folder, os.path.abspath(args.faults) if args.faults else None)
    if args.guarantee == "apply_race":
        return apply_race(env, folder, max(args.trials // 3, 3))
    if args.guarantee == "apply_kill":
        if env.windows:
            print("skipped: the kill test needs POSIX signals")
            return SKIP
        return apply_kill(env, folder, args.kills // 3, args.seed)
    if args.guarantee == "find_shows_while_waiting":
        return find_shows_while_waiting(env, folder, os.path.abspath(args.hold_lock))
    if env.windows:
        print("skipped: the kill test needs POSIX signals")
        return SKIP
    return kill(env, folder, args.kills, args.seed)


if __name__ == "__main__":
    sys.exit(main())
