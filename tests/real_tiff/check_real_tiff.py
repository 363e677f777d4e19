#!/usr/bin/env python3
"""Files written by a real TIFF writer: Pillow writes an 8-bit little-endian
and a 16-bit big-endian image, each with tag 0x0119 as 64 UNDEFINED bytes
holding a valid block. For each:

  - distag-find reports the offset Pillow chose (read here from the file's
    first directory) and the block's values;
  - distag edits the block there;
  - Pillow still reads the image, with its pixels unchanged, and libtiff's
    tiffdump still lists the directory, with the tag's new bytes;
  - distag puts the old values back from what distag-find printed, and the
    block is as Pillow wrote it.

Needs Pillow (Debian python3-pil) and tiffdump (libtiff-tools); where the
running Python has no Pillow, Debian's /usr/bin/python3 runs it instead.
Exits 0, 1 on a fault, or 77 when it cannot run here.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "cli"))
import run_cli  # noqa: E402
from cases import BASE_WORDS  # noqa: E402

try:
    from PIL import Image, TiffImagePlugin
except ImportError:
    Image = None


def block_offset(path):
    """Where the 0x0119 entry of the first directory points, read plainly."""
    with open(path, "rb") as f:
        data = f.read()
    order = "<" if data[:2] == b"II" else ">"
    first = struct.unpack(order + "I", data[4:8])[0]
    count = struct.unpack(order + "H", data[first:first + 2])[0]
    for i in range(count):
        tag, type_, n, value = struct.unpack(order + "HHII", data[first + 2 + 12 * i:][:12])
        if tag == 0x0119 and type_ == 7 and n == 64:
            return value
    raise RuntimeError("no 64-byte 0x0119 entry in %s" % path)


def write_image(path, mode, pixels, block):
    im = Image.new(mode, (4, 3))
    im.putdata(pixels)
    info = TiffImagePlugin.ImageFileDirectory_v2()
    info[0x0119] = block
    info.tagtype[0x0119] = 7  # UNDEFINED, not Pillow's SHORT for MaxSampleValue
    im.save(path, tiffinfo=info)


def tiffdump_bytes(path):
    """The first bytes tiffdump shows of tag 281, as ints."""
    out = subprocess.run(["tiffdump", path], capture_output=True, text=True, check=True).stdout
    line = next(l for l in out.splitlines() if l.startswith("MaxSampleValue (281)"))
    return [int(v, 16) for v in re.findall(r"0x([0-9a-f]+)", line.split("<", 1)[1])]


def check_one(env, folder, name, mode, pixels, expect_prefix):
    path = os.path.join(folder, name)
    block = env.repair(run_cli.with_words(bytes(64), {**BASE_WORDS, 8: 3276, 4: -1638,
                                                      11: 29490, 29: 1}))
    write_image(path, mode, pixels, block)
    with open(path, "rb") as f:
        check(f.read(2) == expect_prefix, "%s: Pillow wrote another byte order" % name)
    offset = block_offset(path)
    found = subprocess.run([env.find_tool, path], capture_output=True, text=True)
    expected = "%s: 0x%x a 0.1 b -0.05 c 0.9 flag 1 id " % (path, offset)
    check(found.returncode == 0 and found.stdout.startswith(expected),
          "%s: distag-find said %r, expected %r" % (name, found.stdout, expected))
    print("%s: distag-find found the block at 0x%x, where Pillow put it" % (name, offset))

    subprocess.run([env.tool, "-o", "0x%x" % offset, "-r", "0.25 -0.1 0.8", "-m", "3",
                    "-i", "29", path], check=True, capture_output=True)
    with Image.open(path) as im:
        check(list(im.getdata()) == pixels, "%s: the pixels changed" % name)
    with open(path, "rb") as f:
        f.seek(offset)
        edited = f.read(64)
    check(edited != block, "%s: the edit did not land" % name)
    shown = tiffdump_bytes(path)
    check(shown and bytes(shown) == edited[:len(shown)],
          "%s: tiffdump shows %s, the file holds %s" % (name, shown, edited.hex()))
    print("%s: edited; Pillow reads the same pixels, tiffdump lists the new bytes" % name)

    a, b, c, flag = found.stdout.split()[3:10:2]
    subprocess.run([env.tool, "-o", "0x%x" % offset, "-r", "%s %s %s" % (a, b, c), "-m", flag,
                    "-i", "29", path], check=True, capture_output=True)
    with open(path, "rb") as f:
        f.seek(offset)
        check(f.read(64) == block, "%s: the restored block differs" % name)
    print("%s: restored from distag-find's values, byte for byte" % name)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--tool", required=True)
    p.add_argument("--find-tool", required=True)
    p.add_argument("--fix-block", required=True)
    p.add_argument("--work", required=True)
    args = p.parse_args()
    if Image is None:
        debian = "/usr/bin/python3"
        if os.path.realpath(sys.executable) != os.path.realpath(debian) and os.path.exists(debian):
            os.execv(debian, [debian] + sys.argv)
        print("skipped: Pillow is not installed (python3-pil)")
        return SKIP
    if not shutil.which("tiffdump"):
        print("skipped: tiffdump is not installed (libtiff-tools)")
        return SKIP
    env = run_cli.Env(tool=args.tool, fix_block=args.fix_block, find_tool=args.find_tool)
    folder = os.path.abspath(args.work)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    try:
        check_one(env, folder, "grey8_le.tif", "L", [i * 20 for i in range(12)], b"II")
        check_one(env, folder, "grey16_be.tif", "I;16B", [i * 5000 for i in range(12)], b"MM")
    except (Failure, subprocess.CalledProcessError) as e:
        print("FAIL: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
