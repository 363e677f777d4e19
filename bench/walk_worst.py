#!/usr/bin/env python3
"""The worst files for distag-find's walk: each one crafted so that, without
the walk's limits, it would read or print without end. For each, one
distag-find run: its wall time (best of three), the reads and bytes it asks
of the file (strace), and the lines it prints.

Usage: bench/walk_worst.py [DISTAG-FIND]   (default build/release/distag-find;
needs strace)"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

ENTRY = struct.Struct("<HHII")
SUB_IFDS, DISTORTION, UNDEFINED, LONG, SHORT = 0x014A, 0x0119, 7, 4, 3
ZERO_BLOCK = bytes(64)  # 64 equal bytes pass the check words


def directory(entries, next_offset=0):
    return struct.pack("<H", len(entries)) + b"".join(ENTRY.pack(*e) for e in entries) + \
        struct.pack("<I", next_offset)


def header(first):
    return b"II" + struct.pack("<HI", 42, first)


def shared_list():
    """65,535 SubIFDs entries that all point at one list of 900,000
    offsets (the work budget's room after the entries), each of them the
    one directory with the block."""
    count, listed = 65535, 900000
    entries_at = 8
    list_at = entries_at + 2 + count * 12 + 4
    child_at = list_at + listed * 4
    block_at = child_at + 18
    entries = [(SUB_IFDS, LONG, listed, list_at)] * count
    return (header(entries_at) + directory(entries) + struct.pack("<I", child_at) * listed +
            directory([(DISTORTION, UNDEFINED, 64, block_at)]) + ZERO_BLOCK)


def overlapping_lists():
    """65,535 SubIFDs entries, each pointing one offset further into one run
    of 100,000 offsets: every list is new, and each would be read whole."""
    count, listed = 65535, 100000
    list_at = 8 + 2 + count * 12 + 4
    child_at = list_at + (listed + count) * 4
    entries = [(SUB_IFDS, LONG, listed, list_at + 4 * i) for i in range(count)]
    return (header(8) + directory(entries) + struct.pack("<I", child_at) * (listed + count) +
            directory([(DISTORTION, UNDEFINED, 64, child_at + 18)]) + ZERO_BLOCK)


def overlapping_directories():
    """One run of block entries, all for one block at 4 MiB, and 16,000
    directories (within the ceiling) starting at each entry: its count is
    the two bytes before it, the top half of the entry before's offset (64),
    so every entry is met again from the 64 directories that start before
    it."""
    count = 16000
    list_at = 8 + 2 + 12 + 4
    run_at = list_at + 4 * count
    block_at = 0x400000
    data = bytearray(header(8) + directory([(SUB_IFDS, LONG, count, list_at)]))
    data += b"".join(struct.pack("<I", run_at + 12 * i) for i in range(count))
    data += struct.pack("<H", block_at >> 16)
    data += ENTRY.pack(DISTORTION, UNDEFINED, 64, block_at) * count
    data += bytes(block_at - len(data))
    return bytes(data + ZERO_BLOCK)


def long_chain():
    """A chain of 20,000 one-entry directories, the block on the last."""
    pages = 20000
    size = 2 + 12 + 4
    data = bytearray(header(8))
    for i in range(pages):
        at = 8 + i * size
        last = i == pages - 1
        tag = DISTORTION if last else 0x0100
        entry = (tag, UNDEFINED, 64, 8 + pages * size) if last else (tag, SHORT, 1, 1)
        data += directory([entry], 0 if last else at + size)
    return bytes(data + ZERO_BLOCK)


def wide_directories():
    """A chain of 17 directories of 65,535 entries each."""
    count, pages = 65535, 17
    size = 2 + count * 12 + 4
    data = bytearray(header(8))
    for i in range(pages):
        data += directory([(0x0100, SHORT, 1, 1)] * count, 0 if i == pages - 1 else 8 + (i + 1) * size)
    return bytes(data)


def bigtiff_wide():
    """A BigTIFF directory of 2^20 - 1 entries of 20 bytes, the most the
    budget reads whole, then a second directory."""
    count = (1 << 20) - 1
    second = 16 + 8 + 20 * count + 8
    data = b"II" + struct.pack("<HHHQ", 43, 8, 0, 16) + struct.pack("<Q", count)
    data += struct.pack("<HHQQ", 0x0100, SHORT, 1, 1) * count + struct.pack("<Q", second)
    data += struct.pack("<Q", 1) + struct.pack("<HHQQ", 0x0100, SHORT, 1, 1) + struct.pack("<Q", 0)
    return data


def many_blocks():
    """One directory of 65,535 block entries, each for its own block."""
    count = 65535
    blocks_at = 8 + 2 + count * 12 + 4
    entries = [(DISTORTION, UNDEFINED, 64, blocks_at + 64 * i) for i in range(count)]
    return header(8) + directory(entries) + bytes(64 * count)


def blocks_against_all_structure():
    """64 blocks, each checked against every piece of structure the walk
    reads: a chain of 16,384 directories, each with a SubIFDs list of its
    own (two offsets past the end), so 32,769 pieces in all."""
    pages = 16384
    size = 2 + 12 + 4 + 8  # count, one entry, next, the entry's list
    first = 8
    blocks_at = first + 2 + 65 * 12 + 4 + 8 + pages * size
    data = bytearray(header(first))
    entries = [(DISTORTION, UNDEFINED, 64, blocks_at + 64 * i) for i in range(64)]
    entries.append((SUB_IFDS, LONG, 2, first + 2 + 65 * 12 + 4))
    chain_at = first + 2 + 65 * 12 + 4 + 8
    data += directory(entries, chain_at) + struct.pack("<II", 0x7fff0000, 0x7fff0002)
    for i in range(pages - 1):
        at = chain_at + i * size
        last = i == pages - 2
        data += directory([(SUB_IFDS, LONG, 2, at + 2 + 12 + 4)], 0 if last else at + size)
        data += struct.pack("<II", 0x7ff00000 + 4 * i, 0x7ff00002 + 4 * i)
    data += bytes(blocks_at - len(data))
    return bytes(data + ZERO_BLOCK * 64)


def bigtiff_huge_counts():
    """BigTIFF whose SubIFDs and entry counts claim 2^63 items."""
    data = b"II" + struct.pack("<HHHQ", 43, 8, 0, 16)
    data += struct.pack("<Q", 2)
    data += struct.pack("<HHQQ", SUB_IFDS, 16, 1 << 63, 16)
    data += struct.pack("<HHQQ", DISTORTION, UNDEFINED, 64, 16 + 8 + 40 + 8)
    data += struct.pack("<Q", 16)
    return data + ZERO_BLOCK


FILES = [shared_list, overlapping_lists, overlapping_directories, long_chain,
         wide_directories, bigtiff_wide, many_blocks, blocks_against_all_structure,
         bigtiff_huge_counts]


def run(tool, path, scratch):
    best = None
    for _ in range(3):
        start = time.perf_counter()
        out = subprocess.run([tool, path], capture_output=True)
        took = time.perf_counter() - start
        best = took if best is None or took < best else best
    trace = os.path.join(scratch, "trace")
    subprocess.run(["strace", "-e", "trace=pread64,read", "-o", trace, tool, path],
                   capture_output=True, check=False)
    reads = bytes_read = 0
    fd_of_file = None
    with open(trace) as t:
        lines = t.read().splitlines()
    for line in lines:
        m = re.match(r"openat\(.*\) = (\d+)", line)
        if m:
            fd_of_file = int(m.group(1))
        m = re.match(r"(pread64|read)\((\d+),.*\) = (\d+)", line)
        if m and int(m.group(2)) >= 3:
            reads += 1
            bytes_read += int(m.group(3))
    del fd_of_file
    printed = out.stdout.decode(errors="replace").splitlines()
    return best, reads, bytes_read, printed


def main():
    tool = sys.argv[1] if len(sys.argv) > 1 else "build/release/distag-find"
    print("%-24s %8s %9s %8s %10s %6s  %s" % ("file", "size", "time (s)", "reads", "bytes read",
                                              "lines", "last line"))
    with tempfile.TemporaryDirectory() as scratch:
        for make in FILES:
            path = os.path.join(scratch, make.__name__ + ".tif")
            with open(path, "wb") as f:
                f.write(make())
            took, reads, bytes_read, printed = run(tool, path, scratch)
            last = printed[-1].replace(scratch + "/", "") if printed else ""
            print("%-24s %7.1fM %9.3f %8d %10d %6d  %s" % (
                make.__name__, os.path.getsize(path) / 1e6, took, reads, bytes_read,
                len(printed), last[:60]))


if __name__ == "__main__":
    main()
