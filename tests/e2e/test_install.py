#!/usr/bin/env python3
"""`make install` with DESTDIR and PREFIX: builds a release in a directory of
its own (RELEASE_BUILD, here a scratch one), installs exactly the program, the
compressed manual page and the documents below DESTDIR/PREFIX, and the
installed program runs.

Skipped, with the reason printed, when make or cmake is not installed.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
PREFIX = "/opt/menu-test"

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pylib import memcheck  # noqa: E402
from test_package import PACKAGE, check_installed_files, require_tools, run_or_fail  # noqa: E402


class MakeInstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_tools(("make", "cmake"))
        cls.tmp = tempfile.mkdtemp(prefix="menu-install-")
        cls.destdir = os.path.join(cls.tmp, "root")
        run_or_fail(cls.tmp, "make install",
                    ["make", "-C", SOURCE, "install", "JOBS=2", f"RELEASE_BUILD={os.path.join(cls.tmp, 'build')}",
                     f"DESTDIR={cls.destdir}", f"PREFIX={PREFIX}"],
                    timeout=580, stdin=subprocess.DEVNULL)
        cls.prefix = cls.destdir + PREFIX

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_installs_exactly_these_files_below_destdir_and_prefix(self):
        found = set()
        for top, _, names in os.walk(self.destdir):
            found |= {os.path.relpath(os.path.join(top, n), self.destdir) for n in names}
        doc = os.path.join(PREFIX[1:], "share", "doc", PACKAGE)
        self.assertEqual(found, {
            os.path.join(PREFIX[1:], "bin", "menu"),
            os.path.join(PREFIX[1:], "share", "man", "man1", "menu.1.gz"),
        } | {os.path.join(doc, n) for n in ("copyright", "changelog.gz", "menu.CFG", "demo.sh")})
        check_installed_files(self, self.prefix, os.path.join(self.destdir, doc),
                              os.path.join(self.prefix, "share", "man", "man1", "menu.1.gz"))

    # Without a configuration file: 255 and nothing written.
    def test_installed_program_runs(self):
        exe = os.path.join(self.prefix, "bin", "menu")
        self.assertTrue(os.access(exe, os.X_OK))
        cwd = tempfile.mkdtemp(prefix="work-", dir=self.tmp)
        vg = memcheck.prefix(cwd) if memcheck.ENABLED else []
        r = subprocess.run(vg + [exe], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                           start_new_session=True, timeout=20 * memcheck.SLOW)
        if memcheck.ENABLED:
            memcheck.check_dir(cwd, r.returncode)
        self.assertEqual(r.returncode, 255)
        self.assertEqual(r.stdout, b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
