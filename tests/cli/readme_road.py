#!/usr/bin/env python3
"""Runs the README's road for many files as written, on copies of the
sample, with the built tools first on PATH: every file must change on the
way and come back byte for byte at its end.

Usage: readme_road.py README TOOLS_FOLDER SAMPLE WORK
"""
import os
import shutil
import subprocess
import sys


def road(readme):
    """The first sh block after the "## Many files" heading."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Many files"):]
    start = section.index("```sh\n") + len("```sh\n")
    return section[start:section.index("```", start)]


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
    print("\n".join(errors) or "ok: every file changed, then came back byte for byte")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
