#!/usr/bin/env python3
"""How the programs built for each target run on this host, for scripts.

The same facts as cmake/targets.cmake, which the CMake builds read: for
native, i386, ppc, win64 and win32, the command that starts a program (the
emulator), the environment it runs in, and the commands that start and stop
the runner. `targets.py agree` checks that the two files say the same.

From the shell:
  targets.py runs-32bit     exit 0 when this host runs 32-bit x86 programs,
                            1 when it does not, 2 when the probe cannot tell
  targets.py can-run T      exit 0 when target T's programs run here
  targets.py how T          print how they run: natively, or the emulator
  targets.py agree [T...]   exit 0 when targets.cmake says the same as this,
                            1 when they differ, 77 when they agree on all
                            but i386, which needs the probe and it cannot
                            be built here
"""
import os
import subprocess
import sys
from dataclasses import dataclass, field
from typing import Dict, List

HERE = os.path.dirname(os.path.abspath(__file__))
NAMES = ("native", "i386", "ppc", "win64", "win32")

# Debian's /usr/bin/wine picks the 32-bit loader whenever wine32 is
# installed, so each loader and server is named directly.
WINE = {"win64": ("/usr/lib/wine/wine64", "/usr/lib/wine/wineserver64"),
        "win32": ("/usr/lib/wine/wine", "/usr/lib/wine/wineserver32")}
# One persistent server for a whole run, started in an existing prefix and
# detached from the caller's pipes (see cmake/targets.cmake).
WINE_START = ('[ ! -x "$WINELOADER" ] || (mkdir -p "$WINEPREFIX" && "$WINESERVER" -p && '
              '"$WINELOADER" wineboot) </dev/null >/dev/null 2>&1')
WINE_STOP = '"$WINESERVER" -k || true'


class NoProbe(RuntimeError):
    """The probe cannot be built here: the i686 toolchain is missing."""


def runs_32bit():
    """Whether this host runs 32-bit x86 programs: the one probe's answer."""
    probe = subprocess.run([os.path.join(HERE, "runs_32bit.sh")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if probe.returncode not in (0, 1):
        raise NoProbe("cmake/runs_32bit.sh could not build its probe "
                      "(needs i686-linux-gnu-gcc, Debian's g++-i686-linux-gnu)")
    return probe.returncode == 0


@dataclass
class Target:
    name: str
    emulator: List[str] = field(default_factory=list)  # empty: run as it is
    environment: Dict[str, str] = field(default_factory=dict)
    start: str = ""  # sh commands, run in the environment
    stop: str = ""
    needs_32bit: bool = False  # runs only where the host runs 32-bit programs

    def how(self):
        if not self.emulator or self.emulator == ["env"]:
            return "natively"
        if self.name in WINE:
            return "wine" + self.name[3:]  # wine64, wine32
        return os.path.basename(self.emulator[0])

    def can_run(self):
        return not self.needs_32bit or runs_32bit()

    def __enter__(self):
        """Starts the runner; the environment stays set until the end."""
        self._saved = dict(os.environ)
        os.environ.update(self.environment)
        if self.start:
            subprocess.run(["sh", "-c", self.start], check=True, stdin=subprocess.DEVNULL)
        return self

    def __exit__(self, *exc):
        if self.stop:
            subprocess.run(["sh", "-c", self.stop], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.environ.clear()
        os.environ.update(self._saved)


def target(name, build_dir=""):
    """The facts for target `name`; build_dir holds any runner state (a
    Wine prefix)."""
    if name == "native":
        return Target(name)
    if name == "i386":
        return Target(name, ["env"] if runs_32bit() else ["qemu-i386"])
    if name == "ppc":
        return Target(name, ["qemu-ppc"])
    if name in WINE:
        loader, server = WINE[name]
        env = {"WINEPREFIX": os.path.join(build_dir, "wineprefix"), "WINEDEBUG": "-all",
               "WINELOADER": loader, "WINESERVER": server, "WINEARCH": name,
               "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        return Target(name, [loader], env, WINE_START, WINE_STOP, needs_32bit=name == "win32")
    raise ValueError("unknown target " + name)


def cmake_facts(name, build_dir):
    """What cmake/targets.cmake says of a target, as a Target."""
    out = subprocess.run(["cmake", "-DTARGET=" + name, "-DBUILD_DIR=" + build_dir, "-P",
                          os.path.join(HERE, "targets.cmake")],
                         capture_output=True, check=True, text=True).stdout
    facts = dict(line[3:].split("=", 1) for line in out.splitlines() if line.startswith("-- "))
    env = dict(e.split("=", 1) for e in facts["ENVIRONMENT"].split(";") if e)
    emulator = facts["EMULATOR"].split(";") if facts["EMULATOR"] else []
    return Target(name, emulator, env, facts["START"], facts["STOP"])


def main(argv):
    if len(argv) >= 1 and argv[0] == "runs-32bit":
        try:
            return 0 if runs_32bit() else 1
        except NoProbe as e:
            print(e, file=sys.stderr)
            return 2
    if len(argv) == 2 and argv[0] in ("can-run", "how") and argv[1] in NAMES:
        try:
            t = target(argv[1])
            if argv[0] == "how":
                print(t.how())
                return 0
            return 0 if t.can_run() else 1
        except NoProbe as e:
            print("%s: %s" % (argv[1], e), file=sys.stderr)
            return 1
    if len(argv) >= 1 and argv[0] == "agree":
        differ, compared, unknown = [], [], None
        for name in argv[1:] or NAMES:
            try:
                ours = target(name, "/build")
            except NoProbe as e:
                unknown = "%s not compared: %s" % (name, e)
                continue
            theirs = cmake_facts(name, "/build")
            compared.append(name)
            for fact in ("emulator", "environment", "start", "stop"):
                if getattr(ours, fact) != getattr(theirs, fact):
                    differ.append("%s %s: targets.py %r, targets.cmake %r" % (
                        name, fact, getattr(ours, fact), getattr(theirs, fact)))
        print("\n".join(differ) or "targets.py and targets.cmake agree on " +
              ", ".join(compared))
        if differ:
            return 1
        if unknown:
            print("skipped: " + unknown)
            return 77
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
