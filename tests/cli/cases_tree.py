"""Rows for distag-find -R's walk through a tree held by descriptor, the
bounds of distag-apply's listing, blocks that overlap each other, and files
cut off inside their structure."""
import tiff_layout
from cases import (NEW_VALUES_LINE, OPENED, SAMPLE_WORDS, Fixture, Row, apply,  # noqa: F401
                   find, tiff)

DEEP = "lib/" + "d/" * 70  # deeper than the folders a walk holds open at once
CROWD = 3000
# Blocks at 0x360 and 0x380 share 32 bytes: an edit of one breaks the other.
OVERLAPPING = Fixture(words=SAMPLE_WORDS, patches=tiff_layout.image([0x360, 0x380]),
                      extra_blocks={0x380: SAMPLE_WORDS})
OVERLAPPING_LINES = ("{file}: 0x360 not a block: overlaps another block\n"
                     "{file}: 0x380 not a block: overlaps another block\n")  # entries in one folder, far past its first room of 64

ROWS = [
    # Deep down, the walk lets go of the folders above and finds each again
    # on the way back; the files after the deep chain are still shown.
    find("tree_deeper_than_the_folders_held", ["-R", "lib"], None, 0,
         DEEP + "x.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:%sx.tif}\n" % DEEP
         + "lib/z.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/z.tif}\n",
         others=[tiff(name=DEEP + "x.tif"), tiff(name="lib/z.tif")]),
    # A folder of thousands of entries: every one listed and sorted, the
    # blocks among them shown.
    find("tree_folder_of_thousands", ["-R", "lib"], None, 0,
         "lib/f0000.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/f0000.tif}\n"
         "lib/f2999.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/f2999.tif}\n",
         others=[tiff(name="lib/f0000.tif"), tiff(name="lib/f2999.tif")]
         + [Fixture(name="lib/f%04d.tif" % i, size=0, offset=0, block=bytes(64), fix=False)
            for i in range(1, CROWD - 1)]),

    # A listing read stops after 20 bad lines, as a compiler stops after
    # many errors: the rest is likely no listing at all.
    apply("listing_stops_after_20_bad_lines", ["listing.txt"], tiff(), 1, "",
          "".join("listing.txt:%d: not a line distag-find writes\n" % n for n in range(1, 21))
          + "listing.txt: too many bad lines, the rest not read\n",
          "".join("line %d\n" % n for n in range(1, 30))),
    # 19 bad lines are each reported, and the run ends before any file.
    apply("listing_with_19_bad_lines", ["listing.txt"], tiff(), 1, "",
          "".join("listing.txt:%d: not a line distag-find writes\n" % n for n in range(2, 21)),
          "{file}: 0x360 a 0.5 b 0.25 c -0.5 flag 3\n"
          + "".join("line %d\n" % n for n in range(2, 21))),

    # Blocks that overlap each other are no blocks to edit, wherever the
    # edit comes from; the one that passes is offered by no hint.
    find("blocks_overlapping_each_other", ["{file}"], OVERLAPPING, 1, OVERLAPPING_LINES),
    find("blocks_overlapping_each_other_beside_a_block", ["{file}"],
         Fixture(words=SAMPLE_WORDS, patches=tiff_layout.image([0x360, 0x380, 0x200]),
                 extra_blocks={0x380: SAMPLE_WORDS, 0x200: SAMPLE_WORDS}), 1,
         OVERLAPPING_LINES + "{file}: 0x200 a 0.1 b -0.05 c 0.9 flag 1 id {id}\n"),
    apply("block_overlapping_another", ["listing.txt"], OVERLAPPING, 1,
          "{file}: 0x360 not a block of this file\n", "1 entry: 1 not a block of this file\n",
          NEW_VALUES_LINE),
    Row("checksum_nok_no_hint_for_overlapping_blocks", ["-m", "1", "-i", "3", "{file}"],
        Fixture(flip={5: 0x0001}, patches=tiff_layout.image([0x200, 0x220]),
                extra_blocks={0x200: {}, 0x220: {}}), 1, OPENED + "Checksum NOK, exiting\n"),
]
