"""TIFF structure for fixture files: a header and directories, as patches
(offset -> bytes) that the runner lays over a fixture's background bytes."""
import struct

UNDEFINED, SHORT, LONG = 7, 3, 4
DISTORTION, SUB_IFDS, EXIF_IFD = 0x0119, 0x014A, 0x8769
SAMPLES_PER_PIXEL = 0x0115


def block_entry(offset, type_=UNDEFINED, count=64):
    """The entry whose 64 bytes of data at offset are a distortion block."""
    return (DISTORTION, type_, count, offset)


def layout(directories, first=8, big=False, magic=42, bigtiff=False):
    """Patches for a header pointing at `first` and the given directories:
    {offset: (entries, next)}, each entry (tag, type, count, value). With
    bigtiff, the header, counts, entries and offsets are BigTIFF's."""
    order = ">" if big else "<"
    mark = b"MM" if big else b"II"
    if bigtiff:
        patches = {0: mark + struct.pack(order + "HHHQ", 43, 8, 0, first)}
        count_fmt, off_fmt, field_size = "Q", "Q", 8
    else:
        patches = {0: mark + struct.pack(order + "HI", magic, first)}
        count_fmt, off_fmt, field_size = "H", "I", 4
    for offset, (entries, next_offset) in directories.items():
        data = struct.pack(order + count_fmt, len(entries))
        for tag, type_, count, value in entries:
            if type_ == SHORT and count * 2 <= field_size:
                field = struct.pack(order + "H", value).ljust(field_size, b"\0")
            elif type_ == LONG and count * 4 <= field_size:
                field = struct.pack(order + "I", value).ljust(field_size, b"\0")
            else:
                field = struct.pack(order + off_fmt, value)
            data += struct.pack(order + "HH" + off_fmt, tag, type_, count) + field
        patches[offset] = data + struct.pack(order + off_fmt, next_offset)
    return patches


def image(block_offsets=(0x360,), big=False, bigtiff=False):
    """A one-directory file like the sample: a few image entries, then one
    block entry for each offset."""
    entries = [(0x0100, SHORT, 1, 1), (0x0101, SHORT, 1, 1), (0x0102, SHORT, 1, 8)]
    entries += [block_entry(o) for o in block_offsets]
    first = 16 if bigtiff else 8
    return layout({first: (entries, 0)}, first=first, big=big, bigtiff=bigtiff)
