"""The CLI table: one row per run of the tool.

A row gives the arguments ({file} stands for the fixture's name), the fixture
the runner makes in a scratch folder, and what must come out: exit status,
standard output ({report} stands for the report of the block the file must
hold afterwards), standard error, and the block's words afterwards (`after`:
words replaced in the original block, whose check words are then repaired;
None: the file must be byte for byte as it was).
"""
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Set

import tiff_layout

QUOTIENT_WORDS = [17, 16, 4, 12, 23, 8, 26, 27, 10, 20, 29]

# The data words of the default fixture block; its check words are repaired
# by the project's own fix_block. Words 17 and 11 are equal, so the first
# quotient line reads 1.000000.
BASE_WORDS = {k: (0x1357 * k + 0x0246) & 0xffff for k in range(2, 30)}
BASE_WORDS.update({4: 1000, 8: 2000, 11: 16000, 17: 16000, 29: 1})


@dataclass
class Fixture:
    name: str = "tag.bin"
    size: Optional[int] = None  # default: the block, then 160 more bytes; 1 KiB at least
    offset: int = 0x360
    words: Dict[int, int] = field(default_factory=dict)  # over BASE_WORDS
    block: Optional[bytes] = None  # the raw block instead of BASE_WORDS
    fix: bool = True  # repair the check words
    flip: Dict[int, int] = field(default_factory=dict)  # then XOR these words

    fifo: bool = False
    read_only: bool = False
    # A file's structure laid over the background: offset -> bytes
    # (tiff_layout.py makes them).
    patches: Dict[int, bytes] = field(default_factory=dict)
    # More valid blocks: offset -> words over BASE_WORDS, check words repaired.
    extra_blocks: Dict[int, Dict[int, int]] = field(default_factory=dict)

    def __post_init__(self):
        if self.size is None:
            self.size = max(1024, self.offset + 64 + 160)


@dataclass
class Row:
    name: str
    args: List[str]
    file: Optional[Fixture]
    status: int
    stdout: str
    stderr: str = ""
    after: Optional[Dict[int, int]] = None
    # What the row needs of the place it runs in: the keys of run_cli.NEEDS
    # (posix, non_root, preload, stdbuf, no_valgrind). A row whose needs are
    # not met there is skipped, with the reason.
    needs: Set[str] = field(default_factory=set)
    # captured, stdout_full (on /dev/full), stdout_closed or both_closed
    streams: str = "captured"
    # A system call made to fail by the preloaded fault library
    # (tests/cli/faults.cpp): sync, lock_unsupported, lock_refused or close.
    fault: Optional[str] = None
    stdout_unbuffered: bool = False  # run under stdbuf -o0: every message written at once
    # The largest file the run may write, in bytes (RLIMIT_FSIZE): a write
    # past it fails with EFBIG, as on a full device.
    file_size_limit: Optional[int] = None
    tool: str = "distag"  # or distag-find, distag-apply
    # distag-apply's listing, written to listing.txt, and its standard
    # input: {file} is the fixture's name, {hex} its block as made,
    # {hex_after} the block it must end with, and {hex_repaired} its block
    # as made with its check words repaired, as 128 hexadecimal digits.
    listing: Optional[str] = None
    stdin: Optional[str] = None
    # More fixture files in the same folder, each of which must be left as
    # it was made; a name may hold folders ("lib/a/b.tif"), made as needed.
    others: List[Fixture] = field(default_factory=list)
    # Symbolic links to make: name -> target.
    links: Dict[str, str] = field(default_factory=dict)
    # Hard links to make: name -> the file it is another name of.
    hard_links: Dict[str, str] = field(default_factory=dict)
    # Folders the run may not read (made with no permissions).
    locked: List[str] = field(default_factory=list)
    # The fixture's access and modification times are set before the run,
    # and must be the same to the nanosecond after it.
    same_times: bool = False

    def __post_init__(self):
        # Needs that follow from the row's own fields.
        self.needs = set(self.needs)
        if self.tool == "distag-find":
            self.needs.add("find_tool")
        if self.tool == "distag-apply":
            self.needs.add("apply_tool")
        if self.fault:
            self.needs.add("preload")
        if self.stdout_unbuffered:
            self.needs.add("stdbuf")
        if self.streams != "captured" or self.file_size_limit is not None:
            self.needs.add("posix")
        if self.streams == "both_closed":
            self.needs.add("no_valgrind")
        if self.links or self.hard_links:
            self.needs.add("posix")
        if self.locked:
            self.needs.update({"posix", "non_root"})


USAGE = ("Usage : distag [-m VAL -i INDEX] [-r \"a b c\"] [-o OFFSET] [-p] file\n"
         "\t\t -m VAL -i INDEX : replaces word at INDEX with value VAL\n"
         "\t\t -r \"a b c \" : replaces distortion info with a b c (floats)\n"
         "\t\t -o OFFSET : specify the offset of the 0x0119 tag\n"
         "\t\t -p : keeps the file's access and modification times\n")
OPENED = "Opened {file} at offset 360\n"
ZERO_BLOCK = bytes(64)
# A valid block whose words 0 and 31 differ from what fix_checksums writes:
# their equal differences cancel. Rewriting it shows the check words redone.
CANCELLING = Fixture(flip={0: 0x5a5a, 31: 0x5a5a})
GB = 1 << 30


def block_of(words):
    """A block of zeros but for the given words (check words not yet set)."""
    b = bytearray(64)
    for k, v in words.items():
        b[2 * k], b[2 * k + 1] = v & 0xff, (v >> 8) & 0xff
    return bytes(b)


def ok(name, args, after=None, file=None, extra="", flag=1, **kw):
    """A complete run on the default fixture: progress lines, then report."""
    fx = file or Fixture()
    head = "Opened {file} at offset %x\nTag flag : %d\n" % (fx.offset, flag)
    return Row(name, args, fx, 0, head + extra + "{report}", after=after, **kw)


def refused_before_open(name, args, stderr, stdout=""):
    return Row(name, args, Fixture(), 1, stdout, stderr)


ROWS = [
    # Reading and reporting.
    ok("read_only_run", ["{file}"]),
    ok("offset_decimal", ["-o", "864", "{file}"]),
    ok("offset_octal", ["-o", "01540", "{file}"]),
    ok("offset_hex_attached", ["-o0x400", "{file}"], file=Fixture(offset=0x400)),
    ok("offset_capital_x", ["-o", "0X360", "{file}"]),
    ok("offset_hex_leading_zero", ["-o", "0x0360", "{file}"]),
    ok("offset_leading_space", ["-o", " 864", "{file}"]),
    ok("offset_plus_sign", ["-o", "+864", "{file}"]),
    ok("double_dash_ends_options", ["--", "{file}"]),
    ok("index_without_m_has_no_effect", ["-i", "99", "{file}"]),
    ok("lone_dash_is_a_file_name", ["-"], file=Fixture(name="-")),

    # File names in other scripts reach the file system and the output as
    # UTF-8 bytes, on Windows too.
    ok("name_japanese", ["-m", "0x1234", "-i", "5", "{file}"], {5: 0x1234},
       extra="Modifiying entry 5 to 1234\n", file=Fixture(name="photo_日本.bin")),
    ok("name_latin_accents_and_spaces", ["-r", "0.1 -0.05 0.9", "{file}"],
       {8: 3276, 4: -1638, 11: 29490}, extra="Replacing data with 0.100000 -0.050000 0.900000\n",
       file=Fixture(name="Grüße aus Köln.bin")),
    ok("name_cyrillic", ["-m", "7", "-i", "20", "{file}"], {20: 7},
       extra="Modifiying entry 20 to 0007\n", file=Fixture(name="Снимок_Москва.bin")),

    # The word edit.
    ok("m_replaces_word", ["-m", "0x1234", "-i", "5", "{file}"], {5: 0x1234},
       extra="Modifiying entry 5 to 1234\n"),
    ok("m_back_range", ["-m0xfff0", "-i20", "{file}"], {20: 0xfff0},
       extra="Modifiying entry 20 to fff0\n"),
    ok("m_last_word", ["-m", "7", "-i", "31", "{file}"], {},
       extra="Modifiying entry 31 to 0007\n", file=CANCELLING),
    ok("m_without_i_is_word_0_and_lost", ["-m", "7", "{file}"], {},
       extra="Modifiying entry 0 to 0007\n", file=CANCELLING),
    ok("m_check_word_is_recomputed", ["-m", "0xbeef", "-i", "30", "{file}"], {},
       extra="Modifiying entry 30 to beef\n", file=CANCELLING),
    ok("m_minus_one_is_ffff", ["-m", "-1", "-i", "3", "{file}"], {3: 0xffff},
       extra="Modifiying entry 3 to ffff\n"),
    ok("m_lowest_negative", ["-m", "-32768", "-i", "3", "{file}"], {3: 0x8000},
       extra="Modifiying entry 3 to 8000\n"),
    ok("m_highest", ["-m", "65535", "-i", "3", "{file}"], {3: 0xffff},
       extra="Modifiying entry 3 to ffff\n"),
    ok("m_hex_ffff", ["-m", "0xffff", "-i", "3", "{file}"], {3: 0xffff},
       extra="Modifiying entry 3 to ffff\n"),
    ok("m_capital_hex_digits", ["-m", "0XABCD", "-i", "3", "{file}"], {3: 0xabcd},
       extra="Modifiying entry 3 to abcd\n"),
    ok("i_leading_zero_is_decimal", ["-m", "9", "-i", "029", "{file}"], {29: 9},
       extra="Modifiying entry 29 to 0009\n"),
    ok("later_option_wins", ["-m", "1", "-i", "3", "-m", "2", "-i", "6", "{file}"], {6: 2},
       extra="Modifiying entry 6 to 0002\n"),

    # The distortion edit.
    ok("r_replaces_parameters", ["-r", "0.5 0.25 -0.5", "{file}"],
       {8: 16383, 4: 8191, 11: -16383},
       extra="Replacing data with 0.500000 0.250000 -0.500000\n"),
    ok("r_detached_negative_argument", ["-r", "-0.1 0 1", "{file}"], {8: -3276, 4: 0, 11: 32767},
       extra="Replacing data with -0.100000 0.000000 1.000000\n"),
    ok("r_extremes", ["-r-1 1 -1.00004", "{file}"], {8: -32767, 4: 32767, 11: -32768},
       extra="Replacing data with -1.000000 1.000000 -1.000040\n"),
    ok("r_white_space_around_accepted", ["-r", "  0.2 0 0.5 ", "{file}"],
       {8: 6553, 4: 0, 11: 16383},
       extra="Replacing data with 0.200000 0.000000 0.500000\n"),
    ok("r_last_one_wins", ["-r", "0.1 0.1 0.1", "-r", "0.2 0.2 0.2", "{file}"],
       {8: 6553, 4: 6553, 11: 6553},
       extra="Replacing data with 0.200000 0.200000 0.200000\n"),
    ok("m_then_r_on_same_word", ["-m", "0x1111", "-i", "8", "-r", "0.5 0.25 0.75", "{file}"],
       {8: 16383, 4: 8191, 11: 24575},
       extra="Modifiying entry 8 to 1111\nReplacing data with 0.500000 0.250000 0.750000\n"),
    ok("uniform_ff_block_passes", ["-r", "0.5 0.5 0.5", "{file}"], {8: 16383, 4: 16383, 11: 16383},
       extra="Replacing data with 0.500000 0.500000 0.500000\n",
       file=Fixture(block=b"\xff" * 64, fix=False), flag=-1),

    # Refused before the file is opened: nothing printed on standard output.
    refused_before_open("unknown_option", ["-x", "{file}"], "distag: unknown option -- x\n" + USAGE),
    refused_before_open("long_option_is_dash_letter", ["--help", "{file}"],
                        "distag: unknown option -- -\n" + USAGE),
    refused_before_open("missing_argument", ["-o"], "distag: option requires an argument -- o\n" + USAGE),
    refused_before_open("missing_argument_after_others", ["-m", "1", "-r"],
                        "distag: option requires an argument -- r\n" + USAGE),
    refused_before_open("no_file", [], USAGE),
    refused_before_open("no_file_after_options", ["-m", "5", "-i", "3"], USAGE),
    refused_before_open("r_commas", ["-r", "0.1,0.2,0.3", "{file}"], "Failed to parse new data\n"),
    refused_before_open("r_two_numbers", ["-r", "0.1 0.2", "{file}"], "Failed to parse new data\n"),
    # Only white space may follow the third number: a fourth, or a word, is
    # a typo that must not edit.
    refused_before_open("r_trailing_text", ["-r", "0.2 0 0.5 junk", "{file}"],
                        "Failed to parse new data\n"),
    refused_before_open("r_fourth_number", ["-r", "0.2 0 0.5 0.1", "{file}"],
                        "Failed to parse new data\n"),
    refused_before_open("r_letter_after_number", ["-r", "0.2 0 0.5x", "{file}"],
                        "Failed to parse new data\n"),
    refused_before_open("r_bad_after_good", ["-r", "0.1 0.2 0.3", "-r", "x", "{file}"],
                        "Failed to parse new data\n"),
    refused_before_open("r_bad_before_unknown_option", ["-r", "1 2", "-x", "{file}"],
                        "Failed to parse new data\n"),
    refused_before_open("r_out_of_range_first_in_order", ["-r", "0.1 1.5 -2", "{file}"],
                        "Value 1.500000 out of range\n"),
    refused_before_open("r_just_out_of_range", ["-r", "1.00004 0 0", "{file}"],
                        "Value 1.000040 out of range\n"),
    refused_before_open("r_not_a_number", ["-r", "0 0 nan", "{file}"], "Value nan out of range\n"),
    refused_before_open("r_infinite", ["-r", "1e39 0 0", "{file}"], "Value inf out of range\n"),
    refused_before_open("index_too_large", ["-m", "1", "-i", "32", "{file}"], "Index 32 out of range\n"),
    refused_before_open("index_negative", ["-i", "-1", "-m", "1", "{file}"], "Index -1 out of range\n"),
    refused_before_open("index_wraps_past_int", ["-m", "1", "-i", "4294967297", "{file}"],
                        "Index 4294967297 out of range\n"),
    refused_before_open("index_checked_before_file", ["-m", "1", "-i", "99"], "Index 99 out of range\n"),

    # A number is read whole, or the run ends before the file is opened: a
    # typo must not edit another place or another word.
    *[refused_before_open("number_" + name, args, message) for name, args, message in [
        ("offset_letter_first", ["-o", "x360", "-r", "0.1 -0.05 0.9", "{file}"],
         "Offset x360 is not a number\n"),
        ("offset_empty", ["-o", "", "{file}"], "Offset  is not a number\n"),
        ("offset_prefix_only", ["-o", "0x", "{file}"], "Offset 0x is not a number\n"),
        ("offset_letter_o_for_zero", ["-o", "0x36O", "{file}"], "Offset 0x36O is not a number\n"),
        ("offset_8_in_octal", ["-o", "08", "{file}"], "Offset 08 is not a number\n"),
        ("offset_trailing_space", ["-o", "864 ", "{file}"], "Offset 864  is not a number\n"),
        ("offset_negative", ["-o", "-1", "{file}"], "Offset -1 out of range\n"),
        ("offset_past_32_bits", ["-o", "0x100000000", "{file}"],
         "Offset 0x100000000 out of range\n"),
        ("offset_negative_wrapping_to_block", ["-o", "-4294966432", "{file}"],
         "Offset -4294966432 out of range\n"),
        ("value_letters", ["-m", "abc", "-i", "5", "{file}"], "Value abc is not a number\n"),
        ("value_bad_hex_digit", ["-m", "0x12G4", "-i", "5", "{file}"],
         "Value 0x12G4 is not a number\n"),
        ("value_fraction", ["-m", "1.5", "-i", "5", "{file}"], "Value 1.5 is not a number\n"),
        ("value_past_16_bits", ["-m", "70000", "-i", "5", "{file}"], "Value 70000 out of range\n"),
        ("value_65536", ["-m", "65536", "-i", "5", "{file}"], "Value 65536 out of range\n"),
        ("value_0x10000", ["-m", "0x10000", "-i", "5", "{file}"], "Value 0x10000 out of range\n"),
        ("value_0xffffffff", ["-m", "0xffffffff", "-i", "5", "{file}"],
         "Value 0xffffffff out of range\n"),
        ("value_below_int16", ["-m", "-32769", "-i", "5", "{file}"], "Value -32769 out of range\n"),
        ("index_hex", ["-m", "1", "-i", "0x1d", "{file}"], "Index 0x1d is not a number\n"),
        ("index_letters", ["-m", "1", "-i", "abc", "{file}"], "Index abc is not a number\n"),
        ("index_trailing_letter", ["-m", "1", "-i", "1a", "{file}"], "Index 1a is not a number\n"),
        ("index_fraction", ["-m", "1", "-i", "3.5", "{file}"], "Index 3.5 is not a number\n"),
        ("index_empty", ["-m", "1", "-i", "", "{file}"], "Index  is not a number\n"),
        ("index_text_as_given", ["-m", "1", "-i", " 40x", "{file}"],
         "Index  40x is not a number\n"),
        # Read when given, even without -m, and in the order given.
        ("index_without_m", ["-i", "x", "{file}"], "Index x is not a number\n"),
        ("first_bad_number_wins", ["-m", "1", "-i", "z", "-o", "q", "{file}"],
         "Index z is not a number\n"),
        ("number_before_bad_r", ["-o", "x", "-r", "1 2", "{file}"], "Offset x is not a number\n"),
        ("r_before_bad_number", ["-r", "1 2", "-o", "x", "{file}"], "Failed to parse new data\n"),
        ("bad_number_before_unknown_option", ["-m", "0x", "-x", "{file}"],
         "Value 0x is not a number\n"),
    ]],

    # A run takes one file: a second one would be left as it was while the
    # run reports success.
    refused_before_open("extra_file", ["-r", "0 0 0", "{file}", "b.bin", "c.bin"],
                        "Extra argument b.bin after the file\n" + USAGE),
    refused_before_open("options_after_file", ["{file}", "-r", "0 0 0"],
                        "Extra argument -r after the file\n" + USAGE),
    refused_before_open("extra_after_double_dash", ["--", "{file}", "--"],
                        "Extra argument -- after the file\n" + USAGE),
    refused_before_open("index_range_before_extra", ["-m", "1", "-i", "32", "{file}", "b.bin"],
                        "Index 32 out of range\n"),
    refused_before_open("extra_empty_argument", ["{file}", ""],
                        "Extra argument  after the file\n" + USAGE),

    # The file cannot be used.
    Row("missing_file", ["missing.bin"], None, 1, "Can't open missing.bin\n"),
    Row("empty_file_name", [""], None, 1, "Can't open \n"),
    Row("directory", ["."], None, 1, "Can't open .\n"),
    Row("read_only_file", ["-m", "1", "-i", "3", "{file}"], Fixture(read_only=True), 1,
        "Can't open {file}\n", needs={"non_root"}),
    Row("checksum_nok", ["-m", "1", "-i", "3", "{file}"], Fixture(flip={5: 0x0001}), 1,
        OPENED + "Checksum NOK, exiting\n"),
    Row("checksum_nok_unfixed_block", ["{file}"], Fixture(fix=False), 1,
        OPENED + "Checksum NOK, exiting\n"),
    # When the offset is not the block's, and the file's directories lead to
    # a block that passes, the run says where it is; only then.
    Row("checksum_nok_points_at_block", ["-m", "1", "-i", "3", "{file}"],
        Fixture(flip={5: 0x0001}, patches=tiff_layout.image([0x200]),
                extra_blocks={0x200: {}}), 1,
        OPENED + "Checksum NOK, exiting\n", "The file has a block that passes at 0x200\n"),
    Row("checksum_nok_no_other_block_passes", ["{file}"],
        Fixture(flip={5: 0x0001}, patches=tiff_layout.image([0x360])), 1,
        OPENED + "Checksum NOK, exiting\n"),
    Row("offset_at_end", ["-o", "1024", "-m", "1", "-i", "3", "{file}"], Fixture(size=1024, offset=1024), 1,
        "Opened {file} at offset 400\nCan't read tag at offset 400\n"),
    Row("block_cut_short", ["-o", "0x3e0", "-m", "1", "-i", "3", "{file}"], Fixture(size=1024, offset=0x3e0), 1,
        "Opened {file} at offset 3e0\nCan't read tag at offset 3e0\n"),
    Row("offset_far_past_end", ["-o", "0xffffffff", "{file}"], Fixture(), 1,
        "Opened {file} at offset ffffffff\nCan't read tag at offset ffffffff\n"),
    Row("empty_file", ["-o", "0", "{file}"], Fixture(size=0, offset=0), 1,
        "Opened {file} at offset 0\nCan't read tag at offset 0\n"),
    # Only a regular file or a block device keeps an edit: a device that
    # throws writes away, or a FIFO, is refused before anything is read.
    Row("fifo_refused", ["-m", "1", "-i", "3", "{file}"], Fixture(fifo=True), 1,
        "Can't open {file}\n", needs={"posix"}),
    Row("dev_zero_refused", ["-r", "0.2 0.2 0.2", "/dev/zero"], None, 1,
        "Can't open /dev/zero\n", needs={"posix"}),
    Row("dev_full_refused", ["-o", "0", "-m", "1", "-i", "3", "/dev/full"], None, 1,
        "Can't open /dev/full\n", needs={"posix"}),
    # A write the system refuses (here, past the largest file the run may
    # write) ends the run; the block is as it was.
    Row("write_back_fails", ["-m", "1", "-i", "3", "{file}"], Fixture(), 1,
        OPENED + "Tag flag : 1\nModifiying entry 3 to 0001\nCan't write {file}\n",
        file_size_limit=0x360),
    Row("second_write_back_fails", ["-r", "0 0 0.5", "{file}"], Fixture(), 1,
        OPENED + "Tag flag : 1\nReplacing data with 0.000000 0.000000 0.500000\n"
        "Can't write {file}\n", file_size_limit=0x360),
    # -p: the file's times are as they were, to the nanosecond.
    ok("keep_times", ["-p", "-m", "0x1234", "-i", "5", "{file}"], after={5: 0x1234},
       extra="Modifiying entry 5 to 1234\n", same_times=True),
    ok("keep_times_after_two_edits", ["-r", "0.5 0.25 -0.5", "-p", "-m", "7", "-i", "6", "{file}"],
       after={6: 7, 8: 16383, 4: 8191, 11: -16383},
       extra="Modifiying entry 6 to 0007\nReplacing data with 0.500000 0.250000 -0.500000\n",
       same_times=True),
    # A write that stops halfway (a full disk, the file size limit at the
    # block's middle) puts the old block back: never half a block.
    Row("write_torn_at_the_size_limit", ["-m", "1", "-i", "3", "{file}"], Fixture(), 1,
        OPENED + "Tag flag : 1\nModifiying entry 3 to 0001\nCan't write {file}\n",
        file_size_limit=0x360 + 32),
    Row("write_torn", ["-m", "1", "-i", "3", "{file}"], Fixture(), 1,
        OPENED + "Tag flag : 1\nModifiying entry 3 to 0001\nCan't write {file}\n",
        fault="write_torn"),
    # No room on the disk for a block in a hole: nothing is written.
    Row("no_room_for_the_block", ["-m", "1", "-i", "3", "{file}"], Fixture(), 1,
        OPENED + "Tag flag : 1\nModifiying entry 3 to 0001\nCan't write {file}\n",
        fault="fallocate_nospace"),

    # Status 0 means the edit reached the device and the report its reader.
    Row("sync_fails", ["-m", "0x1234", "-i", "5", "{file}"], Fixture(), 1,
        OPENED + "Tag flag : 1\nModifiying entry 5 to 1234\nCan't write {file}\n",
        after={5: 0x1234}, fault="sync"),
    # Whatever the reason the system gives: EINVAL is what a device that
    # cannot keep the edit says.
    Row("sync_fails_invalid", ["-m", "0x1234", "-i", "5", "{file}"], Fixture(), 1,
        OPENED + "Tag flag : 1\nModifiying entry 5 to 1234\nCan't write {file}\n",
        after={5: 0x1234}, fault="sync_einval"),
    ok("no_edit_no_sync", ["{file}"], fault="sync"),
    # A close that fails after a write may have lost the edit; one after a
    # run that wrote nothing loses nothing.
    Row("close_fails_after_write", ["-m", "0x1234", "-i", "5", "{file}"], Fixture(), 1,
        OPENED + "Tag flag : 1\nModifiying entry 5 to 1234\nCan't write {file}\n",
        after={5: 0x1234}, fault="close"),
    ok("close_fails_without_write", ["{file}"], fault="close"),
    # A file system without locks is used unlocked; any other refusal of the
    # lock ends the run before the block is read.
    ok("lock_unsupported_runs_unlocked", ["-m", "0x1234", "-i", "5", "{file}"], {5: 0x1234},
       extra="Modifiying entry 5 to 1234\n", fault="lock_unsupported"),
    ok("lock_not_supported_runs_unlocked", ["-m", "0x1234", "-i", "5", "{file}"], {5: 0x1234},
       extra="Modifiying entry 5 to 1234\n", fault="lock_not_supported"),
    Row("lock_refused", ["-m", "0x1234", "-i", "5", "{file}"], Fixture(), 1,
        OPENED + "Can't lock {file}\n", fault="lock_refused"),
    # A lock held elsewhere: after about a second the run says what it waits
    # for, then waits on and edits.
    Row("lock_busy_says_so", ["-m", "0x1234", "-i", "5", "{file}"], Fixture(), 0,
        OPENED + "Tag flag : 1\nModifiying entry 5 to 1234\n{report}",
        "Waiting for the lock on {file}\n", after={5: 0x1234}, fault="lock_busy"),
    Row("stdout_full", ["-m", "0x1234", "-i", "5", "{file}"], Fixture(), 1, "",
        "Can't write standard output\n", after={5: 0x1234}, streams="stdout_full",
        needs={"posix"}),
    Row("stdout_full_read_only_run", ["{file}"], Fixture(), 1, "",
        "Can't write standard output\n", streams="stdout_full", needs={"posix"}),
    Row("stdout_full_failed_run_unchanged", ["-m", "1", "-i", "3", "{file}"],
        Fixture(flip={5: 0x0001}), 1, "", streams="stdout_full", needs={"posix"}),
    # A closed descriptor must not go to the edited file, where the run's
    # messages would land; the file may change only at the block.
    Row("stdout_closed", ["-r", "0.5 0.25 -0.5", "{file}"], Fixture(), 1, "",
        "Can't write standard output\n", after={8: 16383, 4: 8191, 11: -16383},
        streams="stdout_closed", needs={"posix"}),
    Row("stdout_closed_unbuffered", ["-m", "0x1234", "-i", "5", "{file}"], Fixture(), 1, "",
        "Can't write standard output\n", after={5: 0x1234}, streams="stdout_closed",
        stdout_unbuffered=True, needs={"posix"}),
    Row("stdout_and_stderr_closed", ["-m", "0x1234", "-i", "5", "{file}"], Fixture(), 1, "",
        after={5: 0x1234}, streams="both_closed", needs={"posix"}),

    # Offsets past 2 GiB on a sparse file of over 4 GiB.
    ok("offset_2_gib", ["-o", "0x80000000", "-r", "0.1 0.2 0.3", "{file}"],
       {8: 3276, 4: 6553, 11: 9830}, extra="Replacing data with 0.100000 0.200000 0.300000\n",
       file=Fixture(size=4 * GB + 4096, offset=0x80000000)),
    ok("offset_near_4_gib", ["-o", "0xffffff00", "-m", "0x4242", "-i", "29", "{file}"],
       {29: 0x4242}, extra="Modifiying entry 29 to 4242\n",
       file=Fixture(size=4 * GB + 4096, offset=0xffffff00)),

    # Golden reports, worked out by hand.
    Row("report_example", ["-r", "0.1 -0.05 0.9", "{file}"], Fixture(block=ZERO_BLOCK, fix=False), 0,
        OPENED + "Tag flag : 0\n"
        "Replacing data with 0.100000 -0.050000 0.900000\n"
        "Tag data :\n"
        "c63f e067 0000 0000 f99a 0000 0000 0000 0ccc 0000 0000 7332 0000 0000 0000 0000 \n"
        "Checksum OK\n"
        "29490\n"
        "0.000000\n0.000000\n-0.055544\n0.000000\n0.000000\n0.111089\n"
        "0.000000\n0.000000\n0.000000\n0.000000\n0.000000\n"
        "-1.000000 1.000031 0.099979 -0.049989 0.899991\n",
        after={4: -1638, 8: 3276, 11: 29490}),
    Row("report_flag_before_and_after", ["-m", "5", "-i", "29", "{file}"],
        Fixture(block=block_of({11: 0x4000, 29: 3})), 0,
        OPENED + "Tag flag : 3\n"
        "Modifiying entry 29 to 0005\n"
        "Tag data :\n"
        "10dd 64b6 0000 0000 0000 0000 0000 0000 0000 0000 0000 4000 0000 0000 0000 0000 \n"
        "Checksum OK\n"
        "16384\n"
        "0.000000\n0.000000\n0.000000\n0.000000\n0.000000\n0.000000\n"
        "0.000000\n0.000000\n0.000000\n0.000000\n0.000305\n"
        "-1.000000 1.000031 0.000000 0.000000 0.500015\n",
        after={29: 5}),
    Row("report_zero_divisor", ["{file}"], Fixture(block=block_of({16: -100, 17: 100})), 0,
        OPENED + "Tag flag : 0\n"
        "Tag data :\n"
        "7d67 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 \n"
        "Checksum OK\n"
        "0\n"
        "inf\n-inf\n-nan\n-nan\n-nan\n-nan\n-nan\n-nan\n-nan\n-nan\n-nan\n"
        "-1.000000 1.000031 0.000000 0.000000 0.000000\n"),
    Row("report_negative_divisor", ["{file}"],
        Fixture(block=block_of({11: -2, 17: 1})), 0,
        OPENED + "Tag flag : 0\n"
        "Tag data :\n"
        "dd83 0aca 0000 0000 0000 0000 0000 0000 0000 0000 0000 fffe 0000 0000 0000 0000 \n"
        "Checksum OK\n"
        "-2\n"
        "-0.500000\n" + "-0.000000\n" * 10 +
        "-1.000000 1.000031 0.000000 0.000000 -0.000061\n"),
]


# distag-find: finds the blocks of TIFF-structured files and shows each
# without writing, with the values that restore it.
FIND_USAGE = ("Usage : distag-find [-q] [-b] [-o OFFSET] [-R] file...\n"
              "\t\t -q : prints only the offsets of the blocks that pass\n"
              "\t\t -b : prints each block's 64 bytes, an exact backup, instead of its values\n"
              "\t\t -o OFFSET : looks only at the 64 bytes at OFFSET, in any file\n"
              "\t\t -R : looks at every file under each folder named\n")
SAMPLE_WORDS = {8: 3276, 4: -1638, 11: 29490, 29: 1}  # 0.1 -0.05 0.9, flag 1
SAMPLE_LINE = "{file}: 0x360 a 0.1 b -0.05 c 0.9 flag 1\n"  # as -o writes it, and older listings
FOUND_LINE = "{file}: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id}\n"  # as a walk writes it


def tiff(offset=0x360, big=False, bigtiff=False, **kw):
    """A TIFF-structured fixture whose one block entry points at its block."""
    return Fixture(offset=offset, patches=tiff_layout.image([offset], big=big, bigtiff=bigtiff),
                   words=kw.pop("words", SAMPLE_WORDS), **kw)


def many_offsets(at, count):
    """A SubIFDs list of count distinct directory offsets, as a patch."""
    return {at: b"".join((0x10 + 2 * i).to_bytes(4, "little") for i in range(count))}


FULL_LIST = 16385  # one more directory than a walk visits
MANY_BLOCKS = list(range(0x400, 0x400 + 65 * 64, 64))  # one more block than is shown


def find(name, args, file, status, stdout, stderr="", **kw):
    return Row("find_" + name, args, file, status, stdout, stderr, tool="distag-find", **kw)


ROWS += [
    find("little_endian", ["{file}"], tiff(), 0, FOUND_LINE, "1 file: 1 block passes\n"),
    find("big_endian", ["{file}"], tiff(big=True), 0, FOUND_LINE, "1 file: 1 block passes\n"),
    find("values_restore_exactly", ["{file}"],
         tiff(words={8: 0x7998, 4: -32768, 11: 32767, 29: -2}), 0,
         "{file}: 0x360 a 0.95 b -1.00004 c 1 flag -2 id {id}\n", "1 file: 1 block passes\n"),
    find("default_words", ["{file}"], tiff(words={}), 0,
         "{file}: 0x360 a 0.06104 b 0.03052 c 0.4883 flag 1 id {id}\n", "1 file: 1 block passes\n"),
    find("checksum_nok", ["{file}"], tiff(flip={5: 1}), 1, "{file}: 0x360 checksum NOK\n",
         "1 file: 1 checksum NOK\n"),
    find("several_blocks", ["{file}"],
         Fixture(flip={5: 1}, patches=tiff_layout.image([0x360, 0x200]),
                 extra_blocks={0x200: SAMPLE_WORDS}), 0,
         "{file}: 0x360 checksum NOK\n{file}: 0x200 a 0.1 b -0.05 c 0.9 flag 1 id {id}\n",
         "1 file: 1 block passes, 1 checksum NOK\n"),
    find("block_in_exif_directory", ["{file}"],
         Fixture(words=SAMPLE_WORDS, patches=tiff_layout.layout({
             8: ([(tiff_layout.EXIF_IFD, tiff_layout.LONG, 1, 0x100)], 0),
             0x100: ([tiff_layout.block_entry(0x360)], 0)}, big=True)), 0, FOUND_LINE,
         "1 file: 1 block passes\n"),
    find("big_tiff", ["{file}"], tiff(bigtiff=True), 0, FOUND_LINE, "1 file: 1 block passes\n"),
    find("big_tiff_big_endian", ["{file}"], tiff(bigtiff=True, big=True), 0, FOUND_LINE,
         "1 file: 1 block passes\n"),
    find("big_tiff_block_past_32_bits", ["{file}"],
         Fixture(size=4 * GB + 4096, offset=0x100000000, words=SAMPLE_WORDS,
                 patches=tiff_layout.image([0x100000000], bigtiff=True)), 1,
         "{file}: 0x100000000 past 32-bit offsets\n", "1 file: 1 past 32-bit offsets\n"),
    # A block is shown once, however many entries point at it.
    find("one_block_many_entries", ["{file}"],
         Fixture(words=SAMPLE_WORDS, patches=tiff_layout.image([0x360] * 20)), 0, FOUND_LINE,
         "1 file: 1 block passes\n"),
    # 32 SHORTs of 65535 in a 32-sample image are its MaxSampleValue: 64
    # equal bytes pass the check words, but they are no block.
    find("max_sample_value_of_32_samples", ["{file}"],
         Fixture(block=b"\xff" * 64, fix=False, patches=tiff_layout.layout({8: ([
             (tiff_layout.SAMPLES_PER_PIXEL, tiff_layout.SHORT, 1, 32),
             (0x0119, tiff_layout.SHORT, 32, 0x360)], 0)})), 1,
         "{file}: 0x0119 tag is not a block\n", "1 file; 1 0x0119 tag is not a block\n"),
    # A walk cut short by a limit says so; what it showed before stands, and
    # the file does not pass.
    find("walk_stopped_too_many_directories", ["{file}"],
         Fixture(words=SAMPLE_WORDS, size=0x1000 + 4 * FULL_LIST, patches={
             **tiff_layout.layout({8: ([tiff_layout.block_entry(0x360),
                                        (0x014A, tiff_layout.LONG, FULL_LIST, 0x1000)], 0)}),
             **many_offsets(0x1000, FULL_LIST)}), 2,
         FOUND_LINE + "{file}: walk stopped: too many directories\n",
         "1 file: 1 block passes; 1 walk stopped: too many directories\n"),
    find("walk_stopped_too_many_blocks", ["{file}"],
         Fixture(size=0x2000, patches=tiff_layout.layout(
             {8: ([tiff_layout.block_entry(o) for o in MANY_BLOCKS], 0)})), 2,
         "".join("{file}: 0x%x checksum NOK\n" % o for o in MANY_BLOCKS[:64])
         + "{file}: walk stopped: too many blocks, the rest not shown\n",
         "1 file: 64 checksum NOK; 1 walk stopped: too many blocks, the rest not shown\n"),
    find("lock_busy_says_so", ["{file}"], tiff(), 0, FOUND_LINE,
         "Waiting for the lock on {file}\n" "1 file: 1 block passes\n", fault="lock_busy"),
    # 64 bytes that are also the file's directory are no block to edit.
    find("block_over_the_directory", ["{file}"],
         Fixture(patches=tiff_layout.layout({8: ([tiff_layout.block_entry(0x10)], 0)})), 1,
         "{file}: 0x10 not a block: overlaps the file's structure\n",
         "1 file: 1 not a block: overlaps the file's structure\n"),
    find("block_over_the_directory_beside_a_block", ["{file}"],
         Fixture(words=SAMPLE_WORDS, patches=tiff_layout.layout(
             {8: ([tiff_layout.block_entry(0x10), tiff_layout.block_entry(0x360)], 0)})), 1,
         "{file}: 0x10 not a block: overlaps the file's structure\n" + FOUND_LINE,
         "1 file: 1 block passes, 1 not a block: overlaps the file's structure\n"),
    # Offsets past the end of the file are no directories: however many, the
    # walk goes on and ends.
    find("sub_ifds_past_the_end", ["{file}"],
         Fixture(words=SAMPLE_WORDS, size=0x1000 + 4 * FULL_LIST, patches={
             **tiff_layout.layout({8: ([tiff_layout.block_entry(0x360),
                                        (0x014A, tiff_layout.LONG, FULL_LIST, 0x1000)], 0)}),
             0x1000: b"".join((0x7fff0000 + 2 * i).to_bytes(4, "little")
                              for i in range(FULL_LIST))}), 0, FOUND_LINE,
         "1 file: 1 block passes\n"),
    find("max_sample_value_is_not_the_block", ["{file}"],
         Fixture(patches=tiff_layout.layout({8: ([(0x0119, tiff_layout.SHORT, 1, 255)], 0)})),
         1, "{file}: 0x0119 tag is not a block\n", "1 file; 1 0x0119 tag is not a block\n"),
    find("no_tag", ["{file}"], Fixture(patches=tiff_layout.layout({8: ([], 0)})), 1,
         "{file}: no 0x0119 tag\n", "1 file; 1 no 0x0119 tag\n"),
    find("directories_in_a_cycle", ["{file}"],
         Fixture(patches=tiff_layout.layout({8: ([], 0x100), 0x100: ([], 8)})), 1,
         "{file}: no 0x0119 tag\n", "1 file; 1 no 0x0119 tag\n"),
    find("damaged_directory", ["{file}"],
         Fixture(size=1024, patches={**tiff_layout.layout({8: ([], 1000)}),
                                     1000: b"\xff\xff"}), 2,
         "{file}: can't read: the file ends inside its structure\n",
         "1 file; 1 can't read: the file ends inside its structure\n"),
    find("not_tiff", ["{file}"], Fixture(), 1, "{file}: not a TIFF-structured file\n",
         "1 file; 1 not a TIFF-structured file\n"),
    find("first_directory_outside", ["{file}"], Fixture(patches=tiff_layout.layout({}, first=5000)),
         2, "{file}: can't read: the file ends inside its structure\n",
         "1 file; 1 can't read: the file ends inside its structure\n"),
    find("empty_file", ["{file}"], Fixture(size=0, offset=0), 1,
         "{file}: not a TIFF-structured file\n", "1 file; 1 not a TIFF-structured file\n"),
    find("block_past_4_gib", ["{file}"],
         Fixture(size=4 * GB + 4096, offset=0xffffff00, words=SAMPLE_WORDS,
                 patches=tiff_layout.image([0xffffff00])), 0,
         "{file}: 0xffffff00 a 0.1 b -0.05 c 0.9 flag 1 id {id}\n", "1 file: 1 block passes\n"),
    find("read_only_file", ["{file}"], tiff(read_only=True), 0, FOUND_LINE,
         "1 file: 1 block passes\n"),
    find("name_japanese", ["{file}"], tiff(name="photo_日本.bin"), 0, FOUND_LINE,
         "1 file: 1 block passes\n"),

    # -o looks at one offset in any file; -q prints only the offsets.
    find("offset_in_any_file", ["-o", "0x360", "{file}"], Fixture(words=SAMPLE_WORDS), 0,
         SAMPLE_LINE, "1 file: 1 block passes\n"),
    find("offset_checksum_nok", ["-o", "864", "{file}"], Fixture(flip={5: 1}), 1,
         "{file}: 0x360 checksum NOK\n", "1 file: 1 checksum NOK\n"),
    find("offset_past_end", ["-o", "0x3e0", "{file}"], Fixture(size=1024), 2,
         "{file}: can't read\n", "1 file; 1 can't read\n"),
    find("offset_not_a_number", ["-o", "0x36O", "{file}"], tiff(), 2, "",
         "Offset 0x36O is not a number\n"),
    find("offset_out_of_range", ["-o", "-1", "{file}"], tiff(), 2, "", "Offset -1 out of range\n"),
    find("quiet", ["-q", "{file}"], tiff(), 0, "0x360\n"),
    find("quiet_grouped_with_offset", ["-qo0x360", "{file}"], tiff(), 0, "0x360\n"),
    find("quiet_prints_only_passing_offsets", ["-q", "{file}", "missing.bin", "plain.bin"],
         Fixture(flip={5: 1}, patches=tiff_layout.image([0x360, 0x200]),
                 extra_blocks={0x200: {}}), 2, "0x200\n",
         others=[Fixture(name="plain.bin")]),

    # Many files, each accounted for in order; status 0 only when each has a
    # block that passes.
    find("many_files", ["{file}", "b.bin", "missing.bin", "plain.bin", "bad.bin", "."],
         tiff(), 2,
         FOUND_LINE + "b.bin: 0x400 a 0.1 b -0.05 c 0.9 flag 1 id {id:b.bin}\n"
         "missing.bin: can't open: no such file\n"
         "plain.bin: not a TIFF-structured file\nbad.bin: 0x360 checksum NOK\n"
         ".: can't open: not a regular file\n",
         "6 files: 2 blocks pass, 1 checksum NOK; 1 not a TIFF-structured file, "
         "1 can't open: no such file, 1 can't open: not a regular file\n",
         others=[tiff(name="b.bin", offset=0x400), Fixture(name="plain.bin"),
                 tiff(name="bad.bin", flip={5: 1})]),
    find("every_file_passes", ["{file}", "b.bin"], tiff(), 0,
         FOUND_LINE + "b.bin: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:b.bin}\n",
         "2 files: 2 blocks pass\n",
         others=[tiff(name="b.bin")]),
    find("fifo", ["{file}", "b.bin"], Fixture(fifo=True), 2,
         "{file}: can't read\nb.bin: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:b.bin}\n",
         "2 files: 1 block passes; 1 can't read\n",
         others=[tiff(name="b.bin")], needs={"posix"}),
    find("directory", ["."], None, 2, ".: can't open: not a regular file\n",
         "1 file; 1 can't open: not a regular file\n"),

    # -R: every regular file under each folder, names sorted bytewise in each
    # folder; a file inside that is not TIFF-structured gets no line, a link
    # inside is not followed (here one that loops), a folder that cannot be
    # read gets its own line and the walk goes on.
    find("tree", ["-R", "lib"], None, 0,
         "lib/-first.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/-first.tif}\n"
         "lib/a b/Photo.TIF: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/a b/Photo.TIF}\n"
         "lib/a b/deep/er/x.tiff: 0x400 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/a b/deep/er/x.tiff}\n"
         "lib/z/日本.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/z/日本.tif}\n",
         "6 files: 4 blocks pass; 2 not a TIFF-structured file\n",
         others=[tiff(name="lib/-first.tif"), tiff(name="lib/a b/Photo.TIF"),
                 tiff(name="lib/a b/deep/er/x.tiff", offset=0x400),
                 Fixture(name="lib/a b/notes.txt"), tiff(name="lib/z/日本.tif"),
                 Fixture(name="lib/empty/.keep", size=0)]),
    find("tree_with_a_link_loop", ["-R", "lib"], None, 0,
         "lib/a.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/a.tif}\n",
         "1 file: 1 block passes\n",
         others=[tiff(name="lib/a.tif"), tiff(name="elsewhere/b.tif")],
         links={"lib/up": "..", "lib/out": "../elsewhere", "lib/b.tif": "../elsewhere/b.tif"}),
    # Named on the command line, a link is followed, into a folder too.
    find("tree_named_through_a_link", ["-R", "photos", "loose.tif"], None, 0,
         "photos/a.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/a.tif}\n"
         "loose.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/a.tif}\n",
         "2 files: 2 blocks pass\n",
         others=[tiff(name="lib/a.tif")], links={"photos": "lib", "loose.tif": "lib/a.tif"}),
    # A file without a block makes the status 1; one that cannot be read, or
    # a folder, makes it 2; a file named (not met in a folder) keeps its line.
    find("tree_with_a_file_without_a_block", ["-R", "lib", "plain.bin"], None, 1,
         "lib/a.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/a.tif}\n"
         "lib/b.tif: no 0x0119 tag\nplain.bin: not a TIFF-structured file\n",
         "3 files: 1 block passes; 1 no 0x0119 tag, 1 not a TIFF-structured file\n",
         others=[tiff(name="lib/a.tif"), Fixture(name="lib/b.tif",
                                                 patches=tiff_layout.layout({8: ([], 0)})),
                 Fixture(name="plain.bin")]),
    find("tree_with_a_locked_folder", ["-R", "lib"], None, 2,
         "lib/a.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/a.tif}\n"
         "lib/locked: can't open: permission denied\n"
         "lib/z.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:lib/z.tif}\n",
         "3 files: 2 blocks pass; 1 can't open: permission denied\n",
         others=[tiff(name="lib/a.tif"), tiff(name="lib/locked/hidden.tif"),
                 tiff(name="lib/z.tif")], locked=["lib/locked"]),
    find("tree_missing", ["-R", "nowhere"], None, 2, "nowhere: can't open: no such file\n",
         "1 file; 1 can't open: no such file\n"),

    # -b: the block's 64 bytes, its exact backup.
    find("backup", ["-b", "{file}"], tiff(), 0, "{file}: 0x360 block {hex} id {id}\n",
         "1 file: 1 block passes\n"),
    find("backup_grouped_and_others_unchanged", ["-bo0x360", "{file}", "missing.bin"],
         tiff(flip={5: 1}), 2,
         "{file}: 0x360 checksum NOK\nmissing.bin: can't open: no such file\n",
         "2 files: 1 checksum NOK; 1 can't open: no such file\n"),

    # A name with a control character is never written: a line break could
    # make a line about another file, an escape could command the terminal.
    find("name_with_line_break", ["{file}", "victim.tif"],
         tiff(name="x\nvictim.tif: 0x360 a 0 b 0 c 0 flag 0"), 2,
         "x?victim.tif: 0x360 a 0 b 0 c 0 flag 0: name has a control character\n"
         "victim.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id:victim.tif}\n",
         "2 files: 1 block passes; 1 name has a control character\n",
         others=[tiff(name="victim.tif")], needs={"posix"}),
    find("name_with_escape", ["{file}"], tiff(name="\x1b[31mred\x7f.tif"), 2,
         "?[31mred?.tif: name has a control character\n",
         "1 file; 1 name has a control character\n", needs={"posix"}),
    find("name_with_control_character_quiet", ["-q", "{file}"], tiff(name="a\tb.tif"), 2, "",
         needs={"posix"}),

    # The command line.
    find("no_file", [], None, 2, "", FIND_USAGE),
    find("unknown_option", ["-x", "{file}"], tiff(), 2, "",
         "distag-find: unknown option -- x\n" + FIND_USAGE),
    find("missing_argument", ["-o"], None, 2, "",
         "distag-find: option requires an argument -- o\n" + FIND_USAGE),
    find("double_dash_ends_options", ["--", "-q"], tiff(name="-q"), 0,
         "-q: 0x360 a 0.1 b -0.05 c 0.9 flag 1 id {id}\n", "1 file: 1 block passes\n"),
    find("options_after_a_file_are_files", ["{file}", "-q"], tiff(), 2,
         FOUND_LINE + "-q: can't open: no such file\n",
         "2 files: 1 block passes; 1 can't open: no such file\n"),
]


# distag-apply: a listing of distag-find's lines, read whole, then applied
# entry by entry where the file's directories put a block.
APPLY_USAGE = ("Usage : distag-apply [-n] [-f] [-a] [-L] [-p] [-q] [-m VAL -i INDEX] [-r \"a b c\"] LISTING\n"
               "\t\t -n : writes nothing, and says what would be set\n"
               "\t\t -f : puts a saved block back even where the block fails its check\n"
               "\t\t -a : applies lines to files other than the ones they were made from\n"
               "\t\t -L : follows symbolic links in the listing's names\n"
               "\t\t -p : keeps each file's access and modification times\n"
               "\t\t -q : prints no summary at the end\n"
               "\t\t -m VAL -i INDEX : replaces word at INDEX with VAL in every block listed\n"
               "\t\t -r \"a b c\" : replaces distortion info with a b c in every block listed\n"
               "\t\t LISTING : lines of distag-find, from a file or - for standard input\n")
NEW_VALUES = {8: 16383, 4: 8191, 11: -16383, 29: 3}
NEW_VALUES_LINE = "{file}: 0x360 a 0.5 b 0.25 c -0.5 flag 3\n"
DAMAGED = {5: 1}  # a flip that makes the fixture's block fail its check words


def apply(name, args, file, status, stdout, stderr="", listing=None, **kw):
    return Row("apply_" + name, args, file, status, stdout, stderr, tool="distag-apply",
               listing=listing, **kw)


ROWS += [
    # Each result.
    apply("values_set", ["listing.txt"], tiff(), 0, "{file}: 0x360 set\n", "1 entry: 1 set\n",
          NEW_VALUES_LINE, after=NEW_VALUES),
    apply("block_set", ["listing.txt"], tiff(), 0, "{file}: 0x360 set\n", "1 entry: 1 set\n",
          "{file}: 0x360 block {hex_after}\n", after={5: 0x4321, 20: 7}),
    apply("values_unchanged", ["listing.txt"], tiff(), 0, "{file}: 0x360 unchanged\n",
          "1 entry: 1 unchanged\n", SAMPLE_LINE),
    apply("block_unchanged", ["listing.txt"], tiff(), 0, "{file}: 0x360 unchanged\n",
          "1 entry: 1 unchanged\n", "{file}: 0x360 block {hex}\n"),
    # A values line repairs the check words: a block whose check words
    # cancel comes back with the ones fix_checksums writes.
    apply("values_repair_cancelling_check_words", ["listing.txt"],
          tiff(flip={0: 0x5a5a, 31: 0x5a5a}), 0, "{file}: 0x360 set\n", "1 entry: 1 set\n",
          SAMPLE_LINE, after={}),
    apply("checksum_nok", ["listing.txt"], tiff(flip=DAMAGED), 1,
          "{file}: 0x360 checksum NOK\n", "1 entry: 1 checksum NOK\n", NEW_VALUES_LINE),
    apply("block_needs_force", ["listing.txt"], tiff(flip=DAMAGED), 1,
          "{file}: 0x360 checksum NOK\n", "1 entry: 1 checksum NOK\n",
          "{file}: 0x360 block {hex_repaired}\n"),
    apply("force_repairs_from_block", ["-f", "listing.txt"], tiff(flip=DAMAGED), 0,
          "{file}: 0x360 repaired\n", "1 entry: 1 repaired\n",
          "{file}: 0x360 block {hex_after}\n", after={}),
    apply("force_does_not_repair_from_values", ["-f", "listing.txt"], tiff(flip=DAMAGED), 1,
          "{file}: 0x360 checksum NOK\n", "1 entry: 1 checksum NOK\n", NEW_VALUES_LINE),
    # -n runs every step but the write.
    apply("preview_set", ["-n", "listing.txt"], tiff(), 0, "{file}: 0x360 would set\n",
          "1 entry: 1 would set\n", NEW_VALUES_LINE),
    apply("preview_repair", ["-nf", "listing.txt"], tiff(flip=DAMAGED), 0,
          "{file}: 0x360 would repair\n", "1 entry: 1 would repair\n",
          "{file}: 0x360 block {hex_repaired}\n"),
    apply("preview_unchanged_and_refused", ["-n", "listing.txt"], tiff(), 1,
          "{file}: 0x360 unchanged\n{file}: 0x400 not a block of this file\n",
          "2 entries: 1 unchanged, 1 not a block of this file\n",
          SAMPLE_LINE + "{file}: 0x400 a 0 b 0 c 0 flag 0\n"),

    # Never where the file has no block: a stale or hand-made offset, or a
    # file whose zero bytes at 0x360 would pass the check words.
    apply("stale_offset", ["listing.txt"], tiff(), 1,
          "{file}: 0x400 not a block of this file\n", "1 entry: 1 not a block of this file\n",
          "{file}: 0x400 a 0.5 b 0.25 c -0.5 flag 3\n"),
    apply("zeros_in_a_file_without_structure", ["listing.txt"], Fixture(block=ZERO_BLOCK, fix=False), 1,
          "{file}: 0x360 not a block of this file\n", "1 entry: 1 not a block of this file\n",
          NEW_VALUES_LINE),

    # A line is tied to the file it was made from: another file of the same
    # name takes nothing from it, unless -a says so; its own file takes it
    # after any edit of its block.
    apply("own_file", ["listing.txt"], tiff(), 0, "{file}: 0x360 set\n", "1 entry: 1 set\n",
          "{file}: 0x360 a 0.5 b 0.25 c -0.5 flag 3 id {id}\n", after=NEW_VALUES),
    apply("own_file_after_an_edit", ["listing.txt"], tiff(), 0, "{file}: 0x360 set\n",
          "1 entry: 1 set\n", "{file}: 0x360 block {hex_after} id {id}\n",
          after={5: 0x4321, 29: 2}),
    apply("another_file", ["listing.txt"], tiff(), 1,
          "{file}: 0x360 not the file it was made from\n",
          "1 entry: 1 not the file it was made from\n",
          "{file}: 0x360 a 0.5 b 0.25 c -0.5 flag 3 id {id:b.tif}\n",
          others=[tiff(name="b.tif", size=2048)]),
    apply("another_file_preview", ["-n", "listing.txt"], tiff(), 1,
          "{file}: 0x360 not the file it was made from\n",
          "1 entry: 1 not the file it was made from\n",
          "{file}: 0x360 block {hex_after} id 0123456789abcdef\n", after=None),
    apply("another_file_on_purpose", ["-a", "listing.txt"], tiff(), 0, "{file}: 0x360 set\n",
          "1 entry: 1 set\n", "{file}: 0x360 a 0.5 b 0.25 c -0.5 flag 3 id {id:b.tif}\n",
          after=NEW_VALUES, others=[tiff(name="b.tif", size=2048)]),
    # Never into the file's structure.
    apply("block_over_the_directory", ["-f", "listing.txt"],
          Fixture(patches=tiff_layout.layout({8: ([tiff_layout.block_entry(0x10)], 0)})), 1,
          "{file}: 0x10 not a block of this file\n", "1 entry: 1 not a block of this file\n",
          "{file}: 0x10 a 0 b 0 c 0 flag 0\n"),

    # No open waits, and -n fails where the edit would.
    apply("preview_fifo", ["-n", "listing.txt"], Fixture(fifo=True), 1,
          "{file}: 0x360 can't open: not a regular file\n", "1 entry: 1 can't open: not a regular file\n",
          NEW_VALUES_LINE, needs={"posix"}),
    apply("preview_without_permission", ["-n", "listing.txt"], tiff(read_only=True), 1,
          "{file}: 0x360 can't open: permission denied\n", "1 entry: 1 can't open: permission denied\n",
          NEW_VALUES_LINE, needs={"non_root"}),

    # Output gone (a pipe into head -1): every entry is still applied.
    apply("output_gone", ["listing.txt"], tiff(), 1, "",
          "2 entries: 1 set, 1 not a block of this file\nCan't write standard output\n",
          "{file}: 0x400 a 0 b 0 c 0 flag 0\n" + NEW_VALUES_LINE, after=NEW_VALUES,
          streams="stdout_pipe_gone"),

    # -p: the file's times are as they were, to the nanosecond.
    apply("keep_times", ["-p", "listing.txt"], tiff(), 0, "{file}: 0x360 set\n",
          "1 entry: 1 set\n", NEW_VALUES_LINE, after=NEW_VALUES, same_times=True),
    apply("keep_times_of_a_repair", ["-pf", "listing.txt"], tiff(flip=DAMAGED), 0,
          "{file}: 0x360 repaired\n", "1 entry: 1 repaired\n",
          "{file}: 0x360 block {hex_after} id {id}\n", after={}, same_times=True),

    # A write that cannot complete leaves the old block.
    apply("no_room_for_the_block", ["listing.txt"], tiff(), 1, "{file}: 0x360 can't write\n",
          "1 entry: 1 can't write\n", NEW_VALUES_LINE, fault="fallocate_nospace"),
    apply("write_torn", ["listing.txt"], tiff(), 1, "{file}: 0x360 can't write\n",
          "1 entry: 1 can't write\n", NEW_VALUES_LINE, fault="write_torn"),
    apply("write_torn_at_the_size_limit", ["listing.txt"], tiff(), 1,
          "{file}: 0x360 can't write\n", "1 entry: 1 can't write\n", NEW_VALUES_LINE,
          file_size_limit=0x360 + 32),

    # One block, one request: lines that differ stop everything; repeated
    # lines are one entry.
    apply("lines_that_differ", ["listing.txt"], tiff(), 1, "",
          "listing.txt: lines that differ for {file}: 0x360\n",
          NEW_VALUES_LINE + "b.tif: 0x360 a 0 b 0 c 0 flag 0\n" + SAMPLE_LINE),
    apply("repeated_line", ["listing.txt"], tiff(), 0, "{file}: 0x360 set\n",
          "1 entry: 1 set; 1 line skipped: 1 repeated\n", NEW_VALUES_LINE + NEW_VALUES_LINE,
          after=NEW_VALUES),

    # A listing is read only as far as its lines can go.
    apply("line_too_long", ["listing.txt"], tiff(), 1, "",
          "listing.txt:2: longer than any line distag-find writes\n",
          NEW_VALUES_LINE + "x" * 5000 + ": 0x360 a 0 b 0 c 0 flag 0\n"),
    apply("endless_listing", ["/dev/zero"], tiff(), 1, "",
          "/dev/zero:1: longer than any line distag-find writes\n", needs={"posix"}),

    # -r and -m -i: one edit for every block listed, as distag makes it; the
    # lines' own values are not used, and block lines serve as places too.
    # (b.tif holds those values already: other files must stay as made.)
    apply("one_edit_everywhere", ["-r", "0.5 0.25 -0.5", "-"], tiff(), 0,
          "{file}: 0x360 set\nb.tif: 0x400 unchanged\n", "2 entries: 1 set, 1 unchanged\n",
          stdin=FOUND_LINE + "b.tif: 0x400 block {hex} id {id:b.tif}\n",
          after={8: 16383, 4: 8191, 11: -16383},
          others=[tiff(name="b.tif", offset=0x400, words={**SAMPLE_WORDS, 8: 16383, 4: 8191,
                                                            11: -16383})]),
    apply("one_word_everywhere", ["-m", "3", "-i", "29", "listing.txt"], tiff(), 0,
          "{file}: 0x360 set\n", "1 entry: 1 set\n", "{file}: 0x360 block {hex} id {id}\n",
          after={29: 3}),
    apply("word_and_distortion", ["-m", "0x1234", "-i", "5", "-r", "0.5 0.25 -0.5", "listing.txt"],
          tiff(), 0, "{file}: 0x360 set\n", "1 entry: 1 set\n", FOUND_LINE,
          after={5: 0x1234, 8: 16383, 4: 8191, 11: -16383}),
    # A check word set by -m is repaired at once, as distag does.
    apply("check_word_comes_back", ["-m", "5", "listing.txt"], tiff(), 0,
          "{file}: 0x360 unchanged\n", "1 entry: 1 unchanged\n", FOUND_LINE),
    apply("one_edit_preview", ["-n", "-r", "0.5 0.25 -0.5", "listing.txt"], tiff(), 0,
          "{file}: 0x360 would set\n", "1 entry: 1 would set\n", FOUND_LINE),
    apply("one_edit_never_repairs", ["-f", "-r", "0.5 0.25 -0.5", "listing.txt"],
          tiff(flip=DAMAGED), 1, "{file}: 0x360 checksum NOK\n", "1 entry: 1 checksum NOK\n",
          "{file}: 0x360 block {hex_repaired}\n"),
    apply("one_edit_out_of_range", ["-r", "0.5 2 0", "listing.txt"], tiff(), 1, "",
          "Value 2.000000 out of range\n", FOUND_LINE),
    apply("one_edit_not_numbers", ["-r", "0.5 x 0", "listing.txt"], tiff(), 1, "",
          "Failed to parse new data\n", FOUND_LINE),
    apply("one_word_index_out_of_range", ["-m", "1", "-i", "32", "listing.txt"], tiff(), 1, "",
          "Index 32 out of range\n", FOUND_LINE),
    apply("one_word_value_not_a_number", ["-m", "0x1g", "-i", "3", "listing.txt"], tiff(), 1, "",
          "Value 0x1g is not a number\n", FOUND_LINE),

    # Where the listing comes from, and the lines it may hold.
    apply("standard_input", ["-"], tiff(), 0, "{file}: 0x360 set\n", "1 entry: 1 set\n",
          stdin=NEW_VALUES_LINE, after=NEW_VALUES),
    apply("windows_line_ends", ["listing.txt"], tiff(), 0, "{file}: 0x360 set\n",
          "1 entry: 1 set; 1 line skipped: 1 checksum NOK\n", "{file}: 0x360 checksum NOK\r\n\r\n" +
          NEW_VALUES_LINE.replace("\n", "\r\n"), after=NEW_VALUES),
    apply("no_line_end_at_the_end", ["listing.txt"], tiff(), 0, "{file}: 0x360 set\n",
          "1 entry: 1 set\n", NEW_VALUES_LINE.rstrip("\n"), after=NEW_VALUES),
    apply("other_lines_skipped", ["listing.txt"], tiff(), 0, "",
          "0 entries; 10 lines skipped: 1 checksum NOK, 1 not a block: overlaps the file's "
          "structure, 1 0x0119 tag is not a block, 1 no 0x0119 tag, 1 not a TIFF-structured file, "
          "1 walk stopped: too many directories, 1 can't read, 1 can't open, "
          "1 can't open: no such file, 1 name has a control character\n",
          "{file}: 0x360 checksum NOK\nb.tif: no 0x0119 tag\nc.tif: not a TIFF-structured file\n"
          "d.tif: can't open\ne.tif: can't read\nf?g.tif: name has a control character\n"
          "h.tif: walk stopped: too many directories\n\ni.tif: can't open: no such file\n"
          "j.tif: 0x0119 tag is not a block\nk.tif: 0x8 not a block: overlaps the file's structure\n"),
    apply("name_holding_the_separator", ["listing.txt"],
          tiff(name="x: 0x360 a 0 b 0 c 0 flag 0.tif"), 0,
          "{file}: 0x360 set\n", "1 entry: 1 set\n", NEW_VALUES_LINE, after=NEW_VALUES,
          needs={"posix"}),
    # The control-character line distag-find writes names no file.
    apply("control_character_line_skipped", ["listing.txt"], tiff(name="victim.tif"), 0, "",
          "0 entries; 1 line skipped: 1 name has a control character\n",
          "x?victim.tif: 0x360 a 0 b 0 c 0 flag 0: name has a control character\n"),
    # One entry failing does not stop the others.
    apply("many_files", ["listing.txt"], tiff(), 1,
          "missing.tif: 0x360 can't open: no such file\n{file}: 0x360 set\nb.tif: 0x360 unchanged\n"
          "plain.bin: 0x360 not a block of this file\n",
          "4 entries: 1 set, 1 unchanged, 1 not a block of this file, 1 can't open: no such file\n",
          "missing.tif: 0x360 a 0 b 0 c 0 flag 0\n" + NEW_VALUES_LINE +
          "b.tif: 0x360 a 0.1 b -0.05 c 0.9 flag 1\nplain.bin: 0x360 a 0 b 0 c 0 flag 0\n",
          after=NEW_VALUES, others=[tiff(name="b.tif"), Fixture(name="plain.bin")]),
    apply("directory", ["listing.txt"], None, 1, ".: 0x360 can't open: not a regular file\n",
          "1 entry: 1 can't open: not a regular file\n", ".: 0x360 a 0 b 0 c 0 flag 0\n"),

    # The system's refusals, as distag meets them: a "set" line only once the
    # block is synced and closed; nothing synced for a block left unchanged;
    # no write without the lock, and a visible wait for it.
    apply("sync_fails", ["listing.txt"], tiff(), 1,
          "{file}: 0x360 can't write: {flush_failed}\n",
          "1 entry: 1 can't write: {flush_failed}\n", NEW_VALUES_LINE, after=NEW_VALUES,
          fault="sync"),
    apply("close_fails_after_write", ["listing.txt"], tiff(), 1, "{file}: 0x360 can't write\n",
          "1 entry: 1 can't write\n", NEW_VALUES_LINE, after=NEW_VALUES, fault="close"),
    # A block found as wanted may be only in memory still (a run killed
    # before its flush): it is flushed as an edit is, and so is its failure.
    apply("unchanged_is_synced", ["listing.txt"], tiff(), 1,
          "{file}: 0x360 can't write: {flush_failed}\n",
          "1 entry: 1 can't write: {flush_failed}\n", SAMPLE_LINE, fault="sync"),
    apply("preview_is_not_synced", ["-n", "listing.txt"], tiff(), 0, "{file}: 0x360 unchanged\n",
          "1 entry: 1 unchanged\n", SAMPLE_LINE, fault="sync"),
    apply("lock_refused", ["listing.txt"], tiff(), 1, "{file}: 0x360 can't lock\n",
          "1 entry: 1 can't lock\n", NEW_VALUES_LINE, fault="lock_refused"),
    # Held all along: once for the look, once for the edit.
    apply("lock_busy_says_so", ["listing.txt"], tiff(), 0, "{file}: 0x360 set\n",
          "Waiting for the lock on {file}\nWaiting for the lock on {file}\n1 entry: 1 set\n",
          NEW_VALUES_LINE, after=NEW_VALUES, fault="lock_busy"),

    # The whole listing is read first: any bad line, and nothing is opened.
    apply("bad_lines_stop_everything", ["listing.txt"], tiff(), 1, "",
          "listing.txt:2: not a line distag-find writes\n"
          "listing.txt:3: a value out of range\n"
          "listing.txt:4: the saved block fails its check words\n"
          "listing.txt:5: the flag out of range\n",
          NEW_VALUES_LINE + "0x360\n{file}: 0x360 a 2 b 0 c 0 flag 1\n"
          "{file}: 0x360 block " + "00" * 63 + "01\n"
          "{file}: 0x360 a 0 b 0 c 0 flag 40000\n"),
    apply("bad_line_from_standard_input", ["-"], tiff(), 1, "",
          "-:1: the offset is past 32 bits\n", stdin="{file}: 0x100000360 a 0 b 0 c 0 flag 0\n"),
    apply("missing_listing", ["nothing.txt"], tiff(), 1, "", "Can't open nothing.txt\n"),
    apply("empty_listing", ["listing.txt"], tiff(), 0, "", "0 entries\n", ""),

    # The command line.
    apply("no_listing", [], None, 1, "", APPLY_USAGE),
    apply("extra_argument", ["listing.txt", "{file}"], tiff(), 1, "",
          "Extra argument {file} after the listing\n" + APPLY_USAGE, NEW_VALUES_LINE),
    apply("unknown_option", ["-x", "listing.txt"], tiff(), 1, "",
          "distag-apply: unknown option -- x\n" + APPLY_USAGE, NEW_VALUES_LINE),
]
