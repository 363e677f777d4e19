#!/usr/bin/env python3
"""Runs the README's road for many files as written, on copies of the
sample, with the built tools first on PATH: every file must change on the
way and come back byte for byte at its end. Then its loop of distag over
files: every block of every file must change, a file of two pages too,
and a file without a block is passed over.

Usage: readme_road.py README TOOLS_FOLDER SAMPLE WORK
"""
import os
import shutil
import struct
import subprocess
import sys


def road(readme, which=0):
    """The first sh block after the "## Many files" heading (which=1: the
    second)."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Many files"):]
    start = -1
    for _ in range(which + 1):
        start = section.index("```sh\n", start + 1) + len("```sh\n")
    return section[start:section.index("```", start)]


def two_pages(sample):
    """The sample with a second directory, at its end, whose block is a copy
    of the first's: a file of two pages. Returns its bytes and the offsets
    of its two blocks."""
    data = bytearray(sample)
    assert data[:4] == b"II*\0", "the sample is a little-endian TIFF file"
    first = struct.unpack_from("<I", data, 4)[0]
    count = struct.unpack_from("<H", data, first)[0]
    entries = [struct.unpack_from("<HHII", data, first + 2 + 12 * i) for i in range(count)]
    offset = next(value for tag, _, n, value in entries if tag == 0x0119 and n == 64)
    second = len(data)
    struct.pack_into("<I", data, first + 2 + 12 * count, second)
    data += struct.pack("<HHHII", 1, 0x0119, 7, 64, second + 18) + struct.pack("<I", 0)
    data += sample[offset:offset + 64]
    return bytes(data), [offset, second + 18]


def run_loop(readme, sample, work, env):
    """The README's loop over ./*.raw: each block of each file set."""
    folder = os.path.join(work, "loop")
    os.makedirs(folder)
    with open(sample, "rb") as f:
        original = f.read()
    pages, offsets = two_pages(original)
    first = offsets[0]
    files = {"a.raw": (original, [first]), "-n.raw": (original, [first]),
             "two pages.raw": (pages, offsets), "plain.raw": (bytes(1024), [])}
    for name, (data, _) in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    script = road(readme, 1)
    run = subprocess.run(["sh", "-e", "-c", script], cwd=folder, env=env, capture_output=True)
    print("$ " + script.replace("\n", "\n$ "))
    said = run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace")
    print(said)
    errors = []
    if run.returncode != 0:
        errors.append("the loop ended with status %d" % run.returncode)
    if "./plain.raw: no block" not in said:
        errors.append("the loop did not pass over the file without a block")
    for name, (data, blocks) in files.items():
        with open(os.path.join(folder, name), "rb") as f:
            now = f.read()
        same = [hex(o) for o in blocks if now[o:o + 64] == data[o:o + 64]]
        if same:
            errors.append("the loop left %s as it was at %s" % (name, ", ".join(same)))
        if not blocks and now != data:
            errors.append("the loop wrote to %s, which has no block" % name)
    return errors


def main():
    readme, tools, sample, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # A nested library with names that a careless road breaks: a leading
    # dash, spaces, words of a listing line, capitals.
    names = ["photos/a.raw", "photos/-n.raw", "photos/2024/plan a 1 b 2.RAW",
             "photos/2024/deep/photo 2.tif"]
    for name in names:
        os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
        shutil.copy(sample, os.path.join(work, name))
    with open(sample, "rb") as f:
        original = f.read()
    script = road(readme)
    # Stop before the undo, to see that the road changed the files at all.
    lines = script.splitlines()
    undo = next(i for i, line in enumerate(lines) if line.startswith("distag-apply backup.txt"))
    env = dict(os.environ, PATH=os.path.abspath(tools) + os.pathsep + os.environ["PATH"])
    errors = []
    for part, text in (("up to the undo", "\n".join(lines[:undo])),
                       ("the undo", "\n".join(lines[undo:]))):
        run = subprocess.run(["sh", "-e", "-c", text], cwd=work, env=env, capture_output=True)
        print("$ " + text.replace("\n", "\n$ "))
        print(run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace"))
        if run.returncode != 0:
            errors.append("%s ended with status %d" % (part, run.returncode))
        contents = []
        for name in names:
            with open(os.path.join(work, name), "rb") as f:
                contents.append(f.read())
        changed = [n for n, c in zip(names, contents) if c != original]
        if part == "the undo" and changed:
            errors.append("not back byte for byte: %s" % changed)
        if part != "the undo" and len(changed) != len(names):
            errors.append("the road left files as they were: %s" % sorted(set(names) - set(changed)))
    errors += run_loop(readme, sample, work, env)
    print("\n".join(errors) or "ok: every file changed, then came back byte for byte, and the "
          "loop set every block of every file")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
