#!/usr/bin/env python3
"""The menu inside the terminal multiplexers, end to end: in tmux (whose pane
is the terminal here, with TERM=screen as tmux sets it by default) and in a
real GNU screen session running inside such a pane. Keys go in by their tmux
names, as a user's terminal would send them to the multiplexer: Esc cancels at
once, the keypad's Enter confirms, and Alt or Ctrl with Down is a key of its
own that moves nothing, while Shift+Down is Down."""
import os
import shlex
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pylib import memcheck  # noqa: E402
from pylib.program import menu_dir  # noqa: E402
from pylib.tmuxlib import Pane  # noqa: E402

VG = memcheck.ENABLED

CONFIG = """\
[TITLE]
Main menu
Choose
[SOUND]
DELAY=1000
RATE=200
[MENUS]
MENUDEFAULT=2 30
MENUITEM=Shell About_Shell
MENUITEM=Editor About_Editor
MENUITEM=Games About_Games
"""

# tmux key names, and the item they leave taken: Enter after them takes the
# highlighted one, item 2 unless they moved it.
CASES = [
    ("Esc cancels", ["Escape"], 0),
    ("keypad Enter confirms", ["KPEnter"], 2),
    ("Alt+Down moves nothing", ["M-Down", "Enter"], 2),
    ("Ctrl+Down moves nothing", ["C-Down", "Enter"], 2),
    ("Shift+Down is Down", ["S-Down", "Enter"], 3),
    ("Alt+Up moves nothing", ["M-Up", "Enter"], 2),
]


class Multiplexers(unittest.TestCase):
    def run_in(self, wrap, keys):
        """The menu started through wrap(dir, command) in a tmux pane with
        TERM=screen; keys sent once it shows; its exit code, as it wrote it."""
        d = menu_dir(CONFIG, self, prefix="menu-mux-")
        code_file = os.path.join(d, "code")
        prefix = memcheck.shell_prefix(d) if VG else ""
        menu = "%s./menu; echo $? > %s" % (prefix, shlex.quote(code_file))
        pane = Pane(wrap(d, menu), cwd=d, env={"LANG": "C.UTF-8", "LC_ALL": None}, term="screen",
                    slow=memcheck.SLOW)
        self.addCleanup(pane.close)
        pane.wait_for(lambda s: s.find("Main menu") is not None and s.find("Enter") is not None)
        pane.send_keys(*keys)
        end = time.monotonic() + 10 * memcheck.SLOW
        while not os.path.exists(code_file) or not open(code_file).read().endswith("\n"):
            if time.monotonic() > end:
                raise TimeoutError("the menu did not end:\n%s" % pane.capture())
            time.sleep(0.01)
        with open(code_file) as f:
            code = int(f.read())
        if VG:
            memcheck.check_dir(d, code)
        return code

    def test_in_tmux(self):
        for name, keys, code in CASES:
            with self.subTest(name):
                self.assertEqual(self.run_in(lambda d, menu: menu, keys), code)

    def test_in_gnu_screen(self):
        if not shutil.which("screen"):
            self.fail("GNU screen is not installed (sh tools/deps.sh test)")

        def in_screen(d, menu):
            # A session of its own, in a socket directory of its own, with no
            # screenrc of the user's or the system's.
            sockets = tempfile.mkdtemp(prefix="screen-", dir=d)
            os.chmod(sockets, 0o700)
            rc = os.path.join(d, "screenrc")
            open(rc, "w").close()
            return "SCREENDIR=%s screen -c %s -q sh -c %s" % (shlex.quote(sockets), shlex.quote(rc),
                                                             shlex.quote(menu))
        for name, keys, code in CASES:
            with self.subTest(name):
                self.assertEqual(self.run_in(in_screen, keys), code)


if __name__ == "__main__":
    unittest.main()
