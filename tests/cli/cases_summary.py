"""Rows for messages that name an argument or a file, shown safely (a
control character as ?, so one message stays one line), and for the
summaries distag-find and distag-apply end with on standard error."""
from cases import APPLY_USAGE, FIND_USAGE, USAGE, Fixture, Row, apply, find, tiff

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
]
