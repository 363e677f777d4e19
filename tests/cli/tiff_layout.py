"""TIFF structure for fixture files: a header and directories, as patches
(offset -> bytes) that the runner lays over a fixture's background bytes."""
import struct

UNDEFINED, SHORT, LONG = 7, 3, 4
DISTORTION, SUB_IFDS, EXIF_IFD = 0x0119, 0x014A, 0x8769


def block_entry(offset, type_=UNDEFINED, count=64):
    """The entry whose 64 bytes of data at offset are a distortion block."""
    return (DISTORTION, type_, count, offset)


def layout(directories, first=8, big=False, magic=42):
    """Patches for a header pointing at `first` and the given directories:
    {offset: (entries, next)}, each entry (tag, type, count, value)."""
    order = ">" if big else "<"
    patches = {0: (b"MM" if big else b"II") + struct.pack(order + "HI", magic, first)}
    for offset, (entries, next_offset) in directories.items():
        data = struct.pack(order + "H", len(entries))
        for tag, type_, count, value in entries:
            if type_ == SHORT and count <= 2:
                field = struct.pack(order + "HH", value, 0)
            else:
                field = struct.pack(order + "I", value)
            data += struct.pack(order + "HHI", tag, type_, count) + field
        patches[offset] = data + struct.pack(order + "I", next_offset)
    return patches


def image(block_offsets=(0x360,), big=False):
    """A one-directory file like the sample: a few image entries, then one
    block entry for each offset."""
    entries = [(0x0100, SHORT, 1, 1), (0x0101, SHORT, 1, 1), (0x0102, SHORT, 1, 8)]
    entries += [block_entry(o) for o in block_offsets]
    return layout({8: (entries, 0)}, big=big)
