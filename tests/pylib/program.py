"""The program under test: where its binary is, the test programs built
beside it, and a scratch directory in which a copy of it finds its
configuration.

    MENU_BIN               the menu binary: $MENU_BIN, else build/menu of this checkout
    build_program(name)    a test program of MENU_BIN's build (BUILD/tests/NAME)
    menu_dir(cfg, ...)     a scratch directory holding a copy of the binary as
                           `menu` and cfg as its menu.CFG
"""
import os
import shutil
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MENU_BIN = os.path.abspath(os.environ.get("MENU_BIN") or os.path.join(ROOT, "build", "menu"))


def build_program(name):
    """The test program `name` (tests/tools/NAME.cpp) of the build that made MENU_BIN."""
    return os.path.join(os.path.dirname(MENU_BIN), "tests", name)


def menu_dir(cfg=None, test=None, prefix="menu-", binary=MENU_BIN, base=None):
    """A new directory (below base, else the system's scratch space) holding a
    copy of binary named `menu` and, unless cfg is None, cfg as menu.CFG
    (text, or bytes written as they are), which is the file a program of that
    name reads there. With test, a unittest.TestCase, the directory is removed
    when the test ends; otherwise by the caller. Returns the directory."""
    d = tempfile.mkdtemp(prefix=prefix, dir=base)
    if test is not None:
        test.addCleanup(shutil.rmtree, d, True)
    shutil.copy(os.path.abspath(binary), os.path.join(d, "menu"))
    if cfg is not None:
        with open(os.path.join(d, "menu.CFG"), "wb" if isinstance(cfg, bytes) else "w") as f:
            f.write(cfg)
    return d
