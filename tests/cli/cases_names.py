"""Rows for the names in a listing: a link distag-find never saw leads no
edit, unless -L follows it; two names that reach one block may not ask two
things of it."""
from cases import NEW_VALUES, NEW_VALUES_LINE, SAMPLE_LINE, apply, tiff

OTHER_VALUES_LINE = "{name}: 0x360 a 0.25 b 0.25 c -0.5 flag 3\n"
LINK_REFUSED = "can't open: a symbolic link, not followed without -L"


def values_for(name, line=NEW_VALUES_LINE):
    return line.replace("{file}", name).replace("{name}", name)


ROWS = [
    # A link planted after the listing, at the file or at a folder of its
    # name, is not followed; -L follows it on purpose.
    apply("link_at_the_file", ["listing.txt"], tiff(), 1, "link.tif: 0x360 %s\n" % LINK_REFUSED,
          "1 entry: 1 %s\n" % LINK_REFUSED, values_for("link.tif"), links={"link.tif": "tag.bin"}),
    apply("link_at_a_folder", ["listing.txt"], tiff(), 1,
          "lib/tag.bin: 0x360 %s\n" % LINK_REFUSED, "1 entry: 1 %s\n" % LINK_REFUSED,
          values_for("lib/tag.bin"), links={"lib": "."}),
    apply("link_at_the_file_with_L", ["-L", "listing.txt"], tiff(), 0, "link.tif: 0x360 set\n",
          "1 entry: 1 set\n", values_for("link.tif"), after=NEW_VALUES,
          links={"link.tif": "tag.bin"}),
    apply("link_at_a_folder_with_L", ["-L", "listing.txt"], tiff(), 0, "lib/tag.bin: 0x360 set\n",
          "1 entry: 1 set\n", values_for("lib/tag.bin"), after=NEW_VALUES, links={"lib": "."}),
    # Folders that are no links are walked part by part, up and down.
    apply("name_through_folders", ["listing.txt"], tiff(), 0, "sub/../{file}: 0x360 set\n"
          "./{file}: 0x360 unchanged\n", "2 entries: 1 set, 1 unchanged\n",
          values_for("sub/../{file}") + values_for("./{file}"), after=NEW_VALUES,
          others=[tiff(name="sub/other.tif")]),

    # One block, one request: the same file under two names, asked two
    # things, is refused before either is written; asked one thing, the
    # second name finds it done.
    apply("two_names_by_dot", ["listing.txt"], tiff(), 1, "",
          "listing.txt: lines that differ for {file}: 0x360, reached as ./{file} too\n",
          NEW_VALUES_LINE + values_for("./{file}", OTHER_VALUES_LINE)),
    apply("two_names_by_hard_link", ["listing.txt"], tiff(), 1, "",
          "listing.txt: lines that differ for {file}: 0x360, reached as link.tif too\n",
          NEW_VALUES_LINE + values_for("link.tif", OTHER_VALUES_LINE),
          hard_links={"link.tif": "tag.bin"}),
    apply("two_names_by_link_with_L", ["-L", "listing.txt"], tiff(), 1, "",
          "listing.txt: lines that differ for link.tif: 0x360, reached as {file} too\n",
          values_for("link.tif", OTHER_VALUES_LINE) + NEW_VALUES_LINE,
          links={"link.tif": "tag.bin"}),
    apply("two_names_one_request", ["listing.txt"], tiff(), 0,
          "{file}: 0x360 set\nlink.tif: 0x360 unchanged\n", "2 entries: 1 set, 1 unchanged\n",
          NEW_VALUES_LINE + values_for("link.tif"), after=NEW_VALUES,
          hard_links={"link.tif": "tag.bin"}),
    # Without -L a link's name reaches nothing, so it asks nothing twice.
    apply("two_names_by_link", ["listing.txt"], tiff(), 1,
          "{file}: 0x360 unchanged\nlink.tif: 0x360 %s\n" % LINK_REFUSED,
          "2 entries: 1 unchanged, 1 %s\n" % LINK_REFUSED, SAMPLE_LINE + values_for("link.tif"),
          links={"link.tif": "tag.bin"}),
]
