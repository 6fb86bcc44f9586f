"""The Python helpers the end-to-end tests (tests/e2e), the boot test
(tests/boot), the bench (bench/) and tools/screenshot.py share, each importing
from here by one name. The bench and the tool are run with PYTHONPATH=tests
from the repository's root (make bench sets it); the tests put tests/ on
sys.path themselves:

    from pylib import memcheck, ptylib
    from pylib.program import MENU_BIN, menu_dir

    program   the binary under test (MENU_BIN), the test programs built beside
              it, a scratch directory with a copy of it and its menu.CFG
    ptylib    the one pty runner: a program on a fresh pseudo-terminal
    vt        the one terminal model, which rebuilds the screen from its bytes
    tmuxlib   a program in a tmux pane of 80x25, its screen read back
    memcheck  the programs the tests start, under valgrind's memcheck
    wavlib    ALSA's capture into a WAV file and the one reader of it
    pcfacts   the PC's clock facts, read from the program's sources
"""
