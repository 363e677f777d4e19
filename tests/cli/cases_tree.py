"""Rows for distag-find -R's walk through a tree held by descriptor, the
bounds of distag-apply's listing, blocks that overlap each other, and files
cut off inside their structure."""
import tiff_layout
from cases import (FOUND_LINE, NEW_VALUES_LINE, OPENED, SAMPLE_WORDS, Fixture, Row, apply,
                   find, tiff)

DEEP = "lib/" + "d/" * 70  # deeper than the folders a walk holds open at once
CROWD = 3000  # entries in one folder, far past its first room of 64
# Blocks at 0x360 and 0x380 share 32 bytes: an edit of one breaks the other.
OVERLAPPING = Fixture(words=SAMPLE_WORDS, patches=tiff_layout.image([0x360, 0x380]),
                      extra_blocks={0x380: SAMPLE_WORDS})
# Seventeen offsets in an order where a sort that took "after" for "same"
# would leave two of them side by side, out of order.
SCATTERED = [0x1000 + 0x40 * r for r in (0, 13, 16, 12, 3, 10, 5, 6, 11, 8, 1, 2, 14, 4, 15, 9, 7)]
CUT = "{file}: can't read: the file ends inside its structure\n"
# A file like the sample, cut inside its directory: the block entry and the
# next directory's offset are gone.
CUT_IN_ITS_DIRECTORY = Fixture(size=8 + 2 + 3 * 12 + 5, patches=tiff_layout.image([0x360]))
CUT_SUMMARY = "1 file; 1 can't read: the file ends inside its structure\n"
OVERLAPPING_LINES = ("{file}: 0x360 not a block: overlaps another block\n"
                     "{file}: 0x380 not a block: overlaps another block\n")

ROWS = [
    # Deep down, the walk lets go of the folders above and finds each again
    # on the way back; the files after the deep chain are still shown.
    find("tree_deeper_than_the_folders_held", ["-R", "lib"], None, 0,
         DEEP + "x.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:%sx.tif}\n" % DEEP
         + "lib/z.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/z.tif}\n",
         "2 files: 2 blocks pass\n", others=[tiff(name=DEEP + "x.tif"), tiff(name="lib/z.tif")]),
    # A folder of thousands of entries: every one listed and sorted, the
    # blocks among them shown.
    find("tree_folder_of_thousands", ["-R", "lib"], None, 0,
         "lib/f0000.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/f0000.tif}\n"
         "lib/f2999.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/f2999.tif}\n",
         "3000 files: 2 blocks pass; 2998 not a TIFF-structured file\n",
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
    find("blocks_overlapping_each_other", ["{file}"], OVERLAPPING, 1, OVERLAPPING_LINES,
         "1 file: 2 not a block: overlaps another block\n"),
    find("blocks_overlapping_each_other_beside_a_block", ["{file}"],
         Fixture(words=SAMPLE_WORDS, patches=tiff_layout.image([0x360, 0x380, 0x200]),
                 extra_blocks={0x380: SAMPLE_WORDS, 0x200: SAMPLE_WORDS}), 1,
         OVERLAPPING_LINES + "{file}: 0x200 a 0.1 b -0.05 c 0.9 flag 1 id {id}\n",
         "1 file: 1 block passes, 2 not a block: overlaps another block\n"),
    apply("block_overlapping_another", ["listing.txt"], OVERLAPPING, 1,
          "{file}: 0x360 not a block of this file\n", "1 entry: 1 not a block of this file\n",
          NEW_VALUES_LINE),
    Row("checksum_nok_no_hint_for_overlapping_blocks", ["-m", "1", "-i", "3", "{file}"],
        Fixture(flip={5: 0x0001}, patches=tiff_layout.image([0x200, 0x220]),
                extra_blocks={0x200: {}, 0x220: {}}), 1, OPENED + "Checksum NOK, exiting\n"),

    # A file that ends inside its header or its directories is cut off, not
    # one without a tag: grep's status for a file it could not read. The
    # blocks found before the cut stand.
    find("cut_inside_its_header", ["{file}"],
         Fixture(size=6, offset=0x1000, patches=tiff_layout.layout({})), 2, CUT, CUT_SUMMARY),
    find("cut_before_its_first_directory", ["{file}"],
         Fixture(size=200, offset=0x1000,
                 patches=tiff_layout.layout({0x300: ([], 0)}, first=0x300)), 2, CUT, CUT_SUMMARY),
    find("cut_inside_its_directory", ["{file}"], CUT_IN_ITS_DIRECTORY, 2, CUT, CUT_SUMMARY),
    find("cut_inside_a_later_directory", ["{file}"],
         Fixture(words=SAMPLE_WORDS, size=0x3c0 + 8, patches=tiff_layout.layout(
             {8: ([tiff_layout.block_entry(0x360)], 0x3c0), 0x3c0: ([(0x100, 3, 1, 1)] * 4, 0)})),
         2, FOUND_LINE + CUT,
         "1 file: 1 block passes; 1 can't read: the file ends inside its structure\n"),
    find("cut_off_in_a_tree", ["-R", "lib"], None, 2, "lib/cut.tif: " + CUT[len("{file}: "):],
         CUT_SUMMARY, others=[Fixture(name="lib/cut.tif", size=200, offset=0x1000,
                         patches=tiff_layout.layout({0x300: ([], 0)}, first=0x300))]),
    # distag-apply says why it cannot find the block, and writes nothing.
    apply("file_cut_off", ["listing.txt"], CUT_IN_ITS_DIRECTORY, 1,
          "{file}: 0x360 can't read: the file ends inside its structure\n",
          "1 entry: 1 can't read: the file ends inside its structure\n", NEW_VALUES_LINE),

    # Seventeen offsets of one file, in an order the sort must really work
    # at: seventeen entries, none taken for another.
    apply("many_offsets_of_one_file", ["listing.txt"], tiff(), 1,
          "".join("{file}: 0x%x not a block of this file\n" % o for o in SCATTERED),
          "17 entries: 17 not a block of this file\n",
          "".join("{file}: 0x%x a 0.5 b 0.25 c -0.5 flag 3\n" % o for o in SCATTERED)),
]
