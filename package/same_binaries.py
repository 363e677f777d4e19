#!/usr/bin/env python3
"""Exits 0 when each program in folder A is the same as the one of that name
in folder B, 1 when one differs or is missing. A Windows program (.exe) is
compared without its PE header's link time and checksum, which every link
writes anew; any other file byte for byte.

Usage: same_binaries.py A B NAME..."""
import os
import struct
import sys


def comparable(data):
    """The program's bytes, less what a link of the same objects changes."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        return data
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0" or len(data) < pe + 24 + 68:
        return data
    b = bytearray(data)
    b[pe + 8:pe + 12] = bytes(4)  # the COFF header's TimeDateStamp
    b[pe + 24 + 64:pe + 24 + 68] = bytes(4)  # the optional header's CheckSum
    return bytes(b)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    a, b, names = argv[0], argv[1], argv[2:]
    for name in names:
        try:
            with open(os.path.join(a, name), "rb") as f:
                ours = f.read()
            with open(os.path.join(b, name), "rb") as f:
                theirs = f.read()
        except OSError as e:
            print("%s: %s" % (name, e.strerror))
            return 1
        if comparable(ours) != comparable(theirs):
            print("%s differs between %s and %s" % (name, a, b))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
