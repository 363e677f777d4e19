#!/usr/bin/env python3
"""Installs what package/build.sh packed (build/packages/) and checks it.

  deb      both .debs unpacked into a scratch root: the files where they
           belong, the sample edited and found by the packed binaries,
           consumers built through the packed CMake package and pkg-config
           file, and a dependency on libc6 alone;
  lintian  Debian's package checker reports no errors;
  static   the Linux tarball: statically linked binaries that pass the
           whole command-line table, and a README without build steps;
  win64, win32
           the Windows zips: distag.exe, distag-find.exe and distag-apply.exe pass the whole
           command-line table under Wine, the texts have \\r\\n line ends,
           and the README has no build steps. win32 runs only where the host
           runs 32-bit x86 programs.

Exits 0, 1 on a fault, or 77 when the check cannot run here.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "cli"))
sys.path.insert(0, os.path.join(SOURCE, "cmake"))
import cases  # noqa: E402
import run_cli  # noqa: E402
import targets  # noqa: E402

SKIP = 77
PACKAGES = os.path.join(SOURCE, "build", "packages")
SAMPLE_EDIT = ["-r", "0.1 -0.05 0.9"]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(cmd, **kwargs):
    return subprocess.run(cmd, capture_output=True, check=True, **kwargs)


def one(pattern):
    found = glob.glob(os.path.join(PACKAGES, pattern))
    if len(found) != 1:
        raise Failure("expected one %s in %s, found %s (run package/build.sh)" % (
            pattern, PACKAGES, [os.path.basename(f) for f in found]))
    return found[0]


def scratch(work, name):
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def sample_edit(tool, reference, sample, folder):
    """The packed tool and the tested build make the same edit of the sample."""
    results = []
    for name, exe in (("packed", tool), ("reference", reference)):
        path = os.path.join(folder, name + ".bin")
        shutil.copy(sample, path)
        out = run([exe] + SAMPLE_EDIT + [path], cwd=folder).stdout.decode()
        with open(path, "rb") as f:
            results.append((out.replace(path, "FILE"), f.read()))
    check(results[0] == results[1], "the packed tool's sample edit differs:\n%s\n%s" % (
        results[0][0], results[1][0]))
    check("Checksum OK" in results[0][0], "the sample edit does not verify")


def consumers(root, prefix, libdir, work, cxx):
    """Programs built against the unpacked library, by CMake and pkg-config."""
    consumer = os.path.join(SOURCE, "tests", "install", "consumer")
    build = os.path.join(work, "cmake-consumer")
    run(["cmake", "-S", consumer, "-B", build, "-DCMAKE_PREFIX_PATH=" + prefix,
         "-DCMAKE_CXX_COMPILER=" + cxx])
    run(["cmake", "--build", build])
    run([os.path.join(build, "consumer")])
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))
    flags = run(["pkg-config", "--cflags", "--libs", "distag"], env=env).stdout.decode().split()
    exe = os.path.join(work, "pc-consumer")
    run([cxx, "-std=c++17", os.path.join(consumer, "main.cpp"), "-o", exe] + flags)
    run([exe])
    print("consumers built through the CMake package and pkg-config (%s)" % " ".join(flags))


def check_deb(args, work):
    tool_deb, dev_deb = one("distag_*_amd64.deb"), one("libdistag-dev_*_amd64.deb")
    root = scratch(work, "root")
    for deb in (tool_deb, dev_deb):
        run(["dpkg-deb", "-x", deb, root])
    libdir = os.path.join(root, "usr", "lib", run(
        ["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).stdout.decode().strip())
    expected = ["usr/bin/distag", "usr/share/man/man1/distag.1.gz",
                "usr/bin/distag-find", "usr/share/man/man1/distag-find.1.gz",
                "usr/bin/distag-apply", "usr/share/man/man1/distag-apply.1.gz",
                "usr/include/distag/directory_walk.h", "usr/include/distag/fraction_text.h",
                "usr/share/doc/distag/copyright", "usr/share/doc/distag/changelog.gz",
                "usr/share/doc/libdistag-dev/copyright", "usr/share/doc/libdistag-dev/changelog.gz",
                "usr/include/distag/tag_block.h"]
    expected = [os.path.join(root, p) for p in expected]
    expected += [os.path.join(libdir, p) for p in
                 ("libdistag_tag_block.a", "cmake/distag/distagConfig.cmake", "pkgconfig/distag.pc")]
    missing = [os.path.relpath(p, root) for p in expected if not os.path.isfile(p)]
    check(not missing, "not in the packages: %s" % missing)
    depends = run(["dpkg-deb", "-f", tool_deb, "Depends"]).stdout.decode().strip()
    check(re.fullmatch(r"libc6( \([^)]*\))?", depends), "distag depends on: %r" % depends)
    dev_depends = run(["dpkg-deb", "-f", dev_deb, "Depends"]).stdout.decode().strip()
    check(dev_depends == "", "libdistag-dev depends on: %r" % dev_depends)
    print("files in place; distag depends on %s alone" % depends)
    sample_edit(os.path.join(root, "usr", "bin", "distag"), args.reference, args.sample,
                scratch(work, "sample"))
    print("the packed tool makes the sample edit as the tested build does")
    found = run([os.path.join(root, "usr", "bin", "distag-find"), args.sample]).stdout.decode()
    check(re.search(r": 0x360 a 0\.1 b -0\.05 c 0\.9 flag 1 id [0-9a-f]{16}\n$", found) is not None,
          "the packed distag-find on the sample: %r" % found)
    print("the packed distag-find finds the sample's block")
    consumers(root, os.path.join(root, "usr"), libdir, work, args.cxx)


def check_lintian(args, work):
    if not shutil.which("lintian"):
        print("skipped: lintian is not installed")
        return SKIP
    debs = [one("distag_*_amd64.deb"), one("libdistag-dev_*_amd64.deb")]
    out = subprocess.run(["lintian", "--info"] + debs, capture_output=True)
    report = out.stdout.decode() + out.stderr.decode()
    print(report.strip() or "lintian: no tags")
    errors = [line for line in report.splitlines() if line.startswith("E:")]
    check(not errors and out.returncode in (0, 2),
          "lintian reports %d errors (status %d)" % (len(errors), out.returncode))
    return 0


def cli_table(top, exe, fix_block, emulator, work, fix_block_emulator=None, static=False):
    """Runs every row of the command-line table on the tools in top (each
    named with the suffix exe); fails if any row fails."""
    tool = lambda name: os.path.join(top, name + exe)  # noqa: E731
    env = run_cli.Env(tool=tool("distag"), find_tool=tool("distag-find"),
                      apply_tool=tool("distag-apply"), fix_block=fix_block, emulator=emulator,
                      fix_block_emulator=fix_block_emulator, static=static)
    failed, skipped = [], 0
    for row in cases.ROWS:
        status = run_cli.run_row(env, row, work)
        skipped += status == SKIP
        if status not in (0, SKIP):
            failed.append(row.name)
    print("command-line table: %d rows, %d failed, %d skipped" % (
        len(cases.ROWS), len(failed), skipped))
    check(not failed, "rows failed: %s" % failed)


def unpacked(archive, suffix, opener, work, names):
    """Unpacks an archive into the scratch folder; returns its top folder,
    which must hold the named files."""
    folder = scratch(work, "unpacked")
    with opener(archive) as a:
        a.extractall(folder)
    top = os.path.join(folder, os.path.basename(archive)[:-len(suffix)])
    for name in names:
        check(os.path.isfile(os.path.join(top, name)),
              "not in %s: %s" % (os.path.basename(archive), name))
    return top


def user_readme_only(top):
    """A download's README is for its user: it carries no build steps."""
    with open(os.path.join(top, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    check("# distag" in readme and "## Example" in readme, "the README is not the user's")
    for developer_text in ("cmake", "ctest", "CONTRIBUTING", "Building from source"):
        check(developer_text not in readme, "the packed README has %r" % developer_text)


def check_static(args, work):
    top = unpacked(one("distag-*-linux-x86_64.tar.gz"), ".tar.gz", tarfile.open, work,
                   ("distag", "distag.1", "distag-find", "distag-find.1", "distag-apply",
                    "distag-apply.1", "README.md"))
    user_readme_only(top)
    for name in ("distag", "distag-find", "distag-apply"):
        tool = os.path.join(top, name)
        kind = run(["file", "-b", tool]).stdout.decode()
        check("statically linked" in kind, "not static: " + kind)
        ldd = subprocess.run(["ldd", tool], capture_output=True)
        check(ldd.returncode != 0 and b"not a dynamic executable" in ldd.stdout + ldd.stderr,
              "ldd finds libraries: %s" % ldd.stdout.decode())
        print("static %s: %s" % (name, kind.strip()))
    cli_table(top, "", args.fix_block, [], scratch(work, "rows"), static=True)


def crlf_only(data):
    return b"\n" in data and data.count(b"\n") == data.count(b"\r\n")


def check_windows(args, work, name):
    target = targets.target(name, work)
    if not target.can_run():
        print("%s: packed, not run: this host does not run 32-bit x86 programs" % name)
        return SKIP
    top = unpacked(one("distag-*-%s.zip" % name), ".zip", zipfile.ZipFile, work,
                   ("distag.exe", "distag-find.exe", "distag-apply.exe", "README.md",
                    "distag.txt", "distag-find.txt", "distag-apply.txt"))
    for text in ("README.md", "distag.txt", "distag-find.txt", "distag-apply.txt"):
        with open(os.path.join(top, text), "rb") as f:
            data = f.read()
        check(crlf_only(data), text + " has line ends other than \\r\\n")
        check(b"\x08" not in data, text + " has overstrikes")
    user_readme_only(top)
    with target:
        cli_table(top, ".exe", args.fix_block, target.emulator, scratch(work, "rows"),
                  fix_block_emulator=[])
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("check", choices=["deb", "lintian", "static", "win64", "win32"])
    p.add_argument("--fix-block", required=True, help="the native fix_block helper")
    p.add_argument("--reference", help="deb: the tested native build of distag")
    p.add_argument("--sample", help="deb: the sample file")
    p.add_argument("--cxx", default="c++", help="deb: the C++ compiler for the consumers")
    p.add_argument("--work", required=True, help="scratch folder")
    args = p.parse_args()
    args.fix_block = os.path.abspath(args.fix_block)
    work = scratch(os.path.abspath(args.work), args.check)
    try:
        if args.check == "deb":
            return check_deb(args, work) or 0
        if args.check == "lintian":
            return check_lintian(args, work)
        if args.check == "static":
            return check_static(args, work) or 0
        return check_windows(args, work, args.check)
    except (Failure, subprocess.CalledProcessError) as e:
        detail = getattr(e, "stderr", None)
        print("FAIL: %s%s" % (e, "\n" + detail.decode() if detail else ""))
        return 1


if __name__ == "__main__":
    sys.exit(main())
