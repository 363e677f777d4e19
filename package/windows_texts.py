#!/usr/bin/env python3
"""Makes the texts of a Windows download: the man page rendered to plain
text as distag.txt (mandoc's overstrikes for bold and underline removed) and
the README, both with \\r\\n line ends."""
import argparse
import os
import re
import subprocess


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--mandoc", required=True)
    p.add_argument("--man", required=True)
    p.add_argument("--readme", required=True)
    p.add_argument("--out", required=True)
    args = p.parse_args()
    page = subprocess.run([args.mandoc, "-T", "utf8", args.man], check=True,
                          capture_output=True).stdout.decode("utf-8")
    page = re.sub(r".\x08", "", page)  # "X\bX" is bold X, "_\bX" underlined X
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "distag.txt"), "wb") as f:
        f.write(crlf(page))
    with open(args.readme, encoding="utf-8") as f:
        readme = f.read()
    with open(os.path.join(args.out, "README.md"), "wb") as f:
        f.write(crlf(readme))


if __name__ == "__main__":
    main()
