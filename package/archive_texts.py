#!/usr/bin/env python3
"""Makes the texts of a download (the tarball or a zip): the README up to
its "Building from source" section, since a download is not built; and, for
Windows, each man page rendered to plain text as NAME.txt (mandoc's
overstrikes for bold and underline removed), every text with \\r\\n line
ends."""
import argparse
import os
import re
import subprocess

SOURCE_ONLY = "\n## Building from source\n"


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


def user_readme(readme):
    """The README for someone who downloaded the tool, not its source."""
    if SOURCE_ONLY not in readme:
        raise SystemExit("README.md has no %r section" % SOURCE_ONLY.strip())
    return readme[:readme.index(SOURCE_ONLY)].rstrip("\n") + "\n"


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--readme", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--windows", action="store_true",
                   help="\\r\\n line ends, and NAME.txt for each man page")
    p.add_argument("--mandoc", help="--windows: the mandoc that renders the man page")
    p.add_argument("--man", nargs="*", default=[], help="--windows: the man pages")
    args = p.parse_args()
    os.makedirs(args.out, exist_ok=True)
    with open(args.readme, encoding="utf-8") as f:
        readme = user_readme(f.read())
    texts = {"README.md": readme}
    if args.windows:
        for man in args.man:
            page = subprocess.run([args.mandoc, "-T", "utf8", man], check=True,
                                  capture_output=True).stdout.decode("utf-8")
            name = os.path.splitext(os.path.basename(man))[0] + ".txt"
            texts[name] = re.sub(r".\x08", "", page)  # "X\bX" bold, "_\bX" underlined
        texts = {name: crlf(text) for name, text in texts.items()}
    for name, text in texts.items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()
