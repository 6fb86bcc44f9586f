"""The PC's clock facts as the program defines them, read by name from its own
C++ sources, so that each number is written down once (in the module that
owns it) and the tests and the bench cannot drift from it.

A name is looked for as `NAME = <integer>` in a constexpr declaration, first
in the headers of the program's directories, then in their sources (a fact
only one module uses is a static constant of that module). Every definition
found must agree; none found is an error, not a guess."""

import glob
import os
import re

from .program import ROOT

MODULES = ("menu", "screen", "sound", "menustate", "platform/pc", "platform/host")


# One constexpr declaration, up to its semicolon (it may define several names).
_DECLARATION = re.compile(r"\bconstexpr\b[^;]*;")


def _files(ext):
    return sorted(f for m in MODULES for f in glob.glob(os.path.join(ROOT, m, "*." + ext)))


def constant(name):
    """The integer value of the program's constant `name`."""
    pattern = re.compile(r"\b%s\s*=\s*(\d+)\b" % re.escape(name))
    for ext in ("h", "cpp"):
        values = set()
        for path in _files(ext):
            with open(path, encoding="utf-8") as f:
                for decl in _DECLARATION.findall(f.read()):
                    values.update(int(v) for v in pattern.findall(decl))
        if len(values) == 1:
            return values.pop()
        if values:
            raise RuntimeError("%s is defined with different values: %s" % (name, sorted(values)))
    raise RuntimeError("no constexpr %s in %s" % (name, ", ".join(m + "/" for m in MODULES)))


PIT_HZ = constant("PIT_HZ")                       # the timer's input clock
TICK_CLOCKS = constant("TICK_CLOCKS")             # input clocks per tick of interrupt 1Ch
TICKS_PER_SECOND = constant("TICKS_PER_SECOND")   # ticks the menu counts as one second of its countdown
TONE_CLOCK_HZ = constant("TONE_CLOCK_HZ")         # the dividend the sound effects divide by a tone's Hz
SWEEP_LOW_HZ = constant("SWEEP_LOW_HZ")           # the Enter sweep runs between these two
SWEEP_HIGH_HZ = constant("SWEEP_HIGH_HZ")
TICK_S = TICK_CLOCKS / PIT_HZ                     # one tick, about 54.9 ms
