"""Rows for messages that name an argument or a file, shown safely (a
control character as ?, so one message stays one line), and for the
summaries distag-find and distag-apply end with on standard error."""
import tiff_layout
from cases import (APPLY_USAGE, DAMAGED, FIND_USAGE, NEW_VALUES, NEW_VALUES_LINE, USAGE, Fixture,
                   Row, apply, find, tiff)

NO_TAG = Fixture(patches=tiff_layout.layout({8: ([], 0)}))

POSIX = {"posix"}  # a control character in an argument reaches a program whole only there

ROWS = [
    # distag: each message that names an argument or the file.
    *[Row("shown_" + name, args, Fixture(), 1, stdout, stderr, needs=POSIX)
      for name, args, stdout, stderr in [
          # Two offsets of distag-find -q in one argument: one line, not two.
          ("offset_two_lines", ["-o", "0xfe\n0x70a54", "{file}"], "",
           "Offset 0xfe?0x70a54 is not a number\n"),
          ("offset_trailing_tab", ["-o", "0x100000000\t", "{file}"], "",
           "Offset 0x100000000? is not a number\n"),
          ("value_escape", ["-m", "\x1b[2J", "-i", "3", "{file}"], "",
           "Value ?[2J is not a number\n"),
          ("index_not_a_number", ["-m", "1", "-i", "40\x7f", "{file}"], "",
           "Index 40? is not a number\n"),
          # White space before a number is allowed: a line break too.
          ("index_out_of_range", ["-m", "1", "-i", "\n40", "{file}"], "",
           "Index ?40 out of range\n"),
          ("extra_argument", ["{file}", "b\nc.bin"], "", "Extra argument b?c.bin after the file\n"
           + USAGE),
          ("unknown_option_letter", ["-\x01", "{file}"], "", "distag: unknown option -- ?\n"
           + USAGE),
          ("missing_file", ["no\nsuch.bin"], "Can't open no?such.bin\n", ""),
      ]],
    # The file's own name, in every message of a run that opened it.
    Row("shown_name_opened_and_waited_for", ["-m", "0x1234", "-i", "5", "{file}"],
        Fixture(name="a\nb.bin"), 0,
        "Opened a?b.bin at offset 360\nTag flag : 1\nModifiying entry 5 to 1234\n{report}",
        "Waiting for the lock on a?b.bin\n", after={5: 0x1234}, fault="lock_busy", needs=POSIX),
    Row("shown_name_cant_write", ["-m", "1", "-i", "3", "{file}"], Fixture(name="a\tb.bin"), 1,
        "Opened a?b.bin at offset 360\nTag flag : 1\nModifiying entry 3 to 0001\n"
        "Can't write a?b.bin\n", file_size_limit=0x360, needs=POSIX),

    # distag-find: the numbers of its command line, as distag's.
    find("shown_offset", ["-o", "0x360\n0x400", "{file}"], tiff(), 2, "",
         "Offset 0x360?0x400 is not a number\n", needs=POSIX),
    find("shown_unknown_option_letter", ["-\x1b", "{file}"], tiff(), 2, "",
         "distag-find: unknown option -- ?\n" + FIND_USAGE, needs=POSIX),

    # distag-apply: the listing's name, in each message that gives it.
    apply("shown_missing_listing", ["no\nthing.txt"], tiff(), 1, "",
          "Can't open no?thing.txt\n", needs=POSIX),
    apply("shown_extra_argument", ["listing.txt", "\x1b[1m"], tiff(), 1, "",
          "Extra argument ?[1m after the listing\n" + APPLY_USAGE, "", needs=POSIX),
    apply("shown_number", ["-m", "1\r", "-i", "3", "listing.txt"], tiff(), 1, "",
          "Value 1? is not a number\n", "", needs=POSIX),
    apply("shown_listing_with_a_bad_line", ["l\nx.txt"], tiff(), 1, "",
          "l?x.txt:1: not a line distag-find writes\n", "0x360\n",
          links={"l\nx.txt": "listing.txt"}),

    # distag-find's summary: blocks by what they came to, then files by why
    # they show none, each kind in its order whatever the files' order, one
    # count for each reason a file could not be opened.
    find("summary_by_cause", ["a.bin", "plain.bin", "{file}", ".", "b.bin", "no_tag.tif",
                              "good.tif"], tiff(flip=DAMAGED), 2,
         "a.bin: can't open: no such file\nplain.bin: not a TIFF-structured file\n"
         "{file}: 0x360 checksum NOK\n.: can't open: not a regular file\n"
         "b.bin: can't open: no such file\nno_tag.tif: no 0x0119 tag\n"
         "good.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:good.tif}\n",
         "7 files: 1 block passes, 1 checksum NOK; 1 no 0x0119 tag, "
         "1 not a TIFF-structured file, 2 can't open: no such file, "
         "1 can't open: not a regular file\n",
         others=[Fixture(name="plain.bin"), Fixture(name="no_tag.tif", patches=NO_TAG.patches),
                 tiff(name="good.tif")]),
    # Files met in a folder that are not TIFF-structured have no line, but
    # are counted.
    find("summary_of_a_tree", ["-R", "lib"], None, 0,
         "lib/a.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/a.tif}\n",
         "3 files: 1 block passes; 2 not a TIFF-structured file\n",
         others=[tiff(name="lib/a.tif"), Fixture(name="lib/b.txt"), Fixture(name="lib/c/d.txt")]),
    # The summary comes before the run says that its lines were lost.
    find("summary_then_output_lost", ["{file}"], tiff(), 2, "",
         "1 file: 1 block passes\nCan't write standard output\n", streams="stdout_full"),
    # -q: the offsets alone, whatever became of the other files; the status
    # says the rest.
    find("quiet_no_summary", ["-q", "{file}", "missing.bin", "no_tag.tif"], tiff(), 2, "0x360\n",
         others=[Fixture(name="no_tag.tif", patches=NO_TAG.patches)]),

    # distag-apply's summary: each result, can't open by its reason; the
    # lines skipped by their kind in distag-find's order, with their reasons.
    apply("summary_by_reason", ["listing.txt"], tiff(), 1,
          "a.tif: 0x360 can't open: no such file\n.: 0x360 can't open: not a regular file\n"
          "{file}: 0x360 set\nb.tif: 0x360 can't open: no such file\n",
          "4 entries: 1 set, 2 can't open: no such file, 1 can't open: not a regular file\n",
          "a.tif: 0x360 a 0 b 0 c 0 flag 0\n.: 0x360 a 0 b 0 c 0 flag 0\n" + NEW_VALUES_LINE +
          "b.tif: 0x360 a 0 b 0 c 0 flag 0\n", after=NEW_VALUES),
    apply("summary_of_skipped_lines", ["listing.txt"], tiff(), 0, "{file}: 0x360 set\n",
          "1 entry: 1 set; 10 lines skipped: 2 checksum NOK, 3 no 0x0119 tag, "
          "1 can't read: the file ends inside its structure, 2 can't open: no such file, "
          "1 can't open: permission denied, 1 repeated\n",
          "a.tif: no 0x0119 tag\nb.tif: 0x360 checksum NOK\nc.tif: can't open: no such file\n"
          + NEW_VALUES_LINE + "d.tif: no 0x0119 tag\ne.tif: can't open: permission denied\n"
          "f.tif: 0x400 checksum NOK\n\ng.tif: can't read: the file ends inside its structure\n"
          "h.tif: can't open: no such file\n" + NEW_VALUES_LINE + "i.tif: no 0x0119 tag\n",
          after=NEW_VALUES),
    # However many reasons a listing made by hand gives, the summary keeps
    # room for 31 and counts the rest as other.
    apply("summary_of_many_reasons", ["listing.txt"], tiff(), 0, "",
          "0 entries; 40 lines skipped: "
          + ", ".join("1 can't open: reason %d" % i for i in range(31)) + ", 9 other\n",
          "".join("f.tif: can't open: reason %d\n" % i for i in range(40))),
    # -q: the result lines alone; the status is as without it.
    apply("quiet_no_summary", ["-q", "listing.txt"], tiff(), 0, "{file}: 0x360 set\n", "",
          NEW_VALUES_LINE + "a.tif: no 0x0119 tag\n", after=NEW_VALUES),
    apply("quiet_keeps_the_status", ["-qn", "listing.txt"], tiff(), 1,
          "a.tif: 0x360 can't open: no such file\n", "", "a.tif: 0x360 a 0 b 0 c 0 flag 0\n"),
]
