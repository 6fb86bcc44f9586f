#!/usr/bin/env python3
"""`make install` with DESTDIR and the GNU directory variables: builds a
release in a directory of its own (RELEASE_BUILD, here a scratch one),
installs exactly the program, the compressed manual page, the documents, the
examples and the bash completion below DESTDIR/prefix, and the installed
program runs; `make uninstall` with the same variables removes every one of
them. The targets that build never install a Debian package: they name the
missing ones and stop.

Skipped, with the reason printed, when make or cmake is not installed.
"""
import os
import re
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
from test_package import PACKAGE, check_installed_files, installed_files, require_tools, run_or_fail  # noqa: E402


def files_below(top):
    found = set()
    for d, _, names in os.walk(top):
        found |= {os.path.relpath(os.path.join(d, n), top) for n in names}
    return found


class MakeInstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_tools(("make", "cmake"))
        cls.tmp = tempfile.mkdtemp(prefix="menu-install-")
        cls.destdir = os.path.join(cls.tmp, "root")
        cls.release = os.path.join(cls.tmp, "build")
        cls.make("install", f"DESTDIR={cls.destdir}", f"PREFIX={PREFIX}")
        cls.prefix = cls.destdir + PREFIX

    @classmethod
    def make(cls, target, *variables):
        return run_or_fail(cls.tmp, f"make {target}",
                           ["make", "-C", SOURCE, target, "JOBS=2", f"RELEASE_BUILD={cls.release}", *variables],
                           timeout=580, stdin=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_installs_exactly_these_files_below_destdir_and_prefix(self):
        self.assertEqual(files_below(self.destdir), {os.path.join(PREFIX[1:], f) for f in installed_files()})
        doc = os.path.join(PREFIX[1:], "share", "doc", PACKAGE)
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

    # prefix, bindir, mandir and docdir as GNU names them, each honoured; then
    # make uninstall with the same variables leaves not one file, and only the
    # directories that were there before, or that others share.
    def test_gnu_directory_variables_and_uninstall(self):
        dest = os.path.join(self.tmp, "gnu")
        os.makedirs(os.path.join(dest, "usr", "share", "doc", "other"))
        with open(os.path.join(dest, "usr", "share", "doc", "other", "keep"), "w") as f:
            f.write("not ours\n")
        variables = [f"DESTDIR={dest}", "prefix=/usr", "bindir=/usr/games", "mandir=/usr/man",
                     "docdir=/usr/share/doc/menu-docs"]
        self.make("install", *variables)
        want = {"usr/games/menu", "usr/man/man1/menu.1.gz", "usr/share/bash-completion/completions/menu",
                "usr/share/doc/other/keep"} | {
            os.path.join("usr/share/doc/menu-docs", f.split(os.sep, 3)[3])
            for f in installed_files() if f.startswith(os.path.join("share", "doc"))}
        self.assertEqual(files_below(dest), want)
        self.make("uninstall", *variables)
        self.assertEqual(files_below(dest), {"usr/share/doc/other/keep"})
        self.assertFalse(os.path.exists(os.path.join(dest, "usr", "share", "doc", "menu-docs")),
                         "the documentation's own directory goes too")


# The hardening goes in only where the build's own flags say nothing of it:
# a distribution's _FORTIFY_SOURCE=3 and its linker options stand as given.
class BuildFlags(unittest.TestCase):
    def configure(self, env, *options):
        build = tempfile.mkdtemp(prefix="menu-flags-")
        self.addCleanup(shutil.rmtree, build, True)
        run_or_fail(build, "cmake", ["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                                     "-DMENU_TESTS=OFF", *options],
                    env=dict({k: v for k, v in os.environ.items() if k not in ("CXXFLAGS", "LDFLAGS")}, **env),
                    timeout=300)
        with open(os.path.join(build, "CMakeFiles", "menu.dir", "flags.make")) as f:
            flags = re.search(r"(?m)^CXX_FLAGS = (.*)$", f.read()).group(1)
        with open(os.path.join(build, "CMakeFiles", "menu.dir", "link.txt")) as f:
            link = f.read()
        return flags.split(), link.split()

    def test_given_flags_stand(self):
        require_tools(("cmake",))
        rows = [
            ("no flags given", {}, [], ["-fstack-protector-strong", "-D_FORTIFY_SOURCE=2"],
             ["-Wl,-z,relro", "-Wl,-z,now", "-static-libstdc++", "-static-libgcc"]),
            ("a distribution's", {"CXXFLAGS": "-O2 -D_FORTIFY_SOURCE=3 -fstack-protector-strong",
                                  "LDFLAGS": "-Wl,-z,relro"}, ["-DMENU_STATIC_RUNTIME=OFF"],
             ["-D_FORTIFY_SOURCE=3", "-fstack-protector-strong"], ["-Wl,-z,relro"]),
        ]
        for what, env, options, want_flags, want_link in rows:
            with self.subTest(what):
                flags, link = self.configure(env, *options)
                self.assertEqual([f for f in flags if "FORTIFY" in f or "stack-protector" in f], want_flags)
                self.assertEqual([f for f in link if "-z," in f or "static-lib" in f], want_link)


# The targets that build and install the program or the package check the
# Debian packages they need and never install one; only `make test` and
# `make bench` (and the README's set-up command) do.
class NoPackageInstalls(unittest.TestCase):
    def test_targets_only_check(self):
        require_tools(("make",))
        for target in ("all", "build", "demo", "release", "install", "uninstall", "package"):
            with self.subTest(target=target):
                r = subprocess.run(["make", "-n", "-C", SOURCE, target, "RELEASE_BUILD=/nonexistent/x"],
                                   capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("tools/deps.sh check ", r.stdout)
                self.assertNotRegex(r.stdout, r"deps\.sh (run|test|bench|package)\b|apt-get|apt install")
        for target in ("test", "bench"):
            r = subprocess.run(["make", "-n", "-C", SOURCE, target], capture_output=True, text=True, timeout=60)
            self.assertRegex(r.stdout, rf"tools/deps\.sh {target}\b")

    # A package missing: its name on stderr, a failure, and no apt-get run,
    # whether run as root or not.
    def test_check_names_what_is_missing(self):
        tmp = tempfile.mkdtemp(prefix="menu-deps-")
        self.addCleanup(shutil.rmtree, tmp, True)
        log = os.path.join(tmp, "log")
        stub = ("#!/bin/sh\necho \"$(basename \"$0\") $*\" >> %s\n" % log)
        with open(os.path.join(tmp, "dpkg-query"), "w") as f:
            f.write(stub + 'for p; do :; done\n[ "$p" = cmake ] && exit 1\necho "install ok installed"\n')
        for name in ("apt-get", "sudo"):
            with open(os.path.join(tmp, name), "w") as f:
                f.write(stub)
        for name in ("dpkg-query", "apt-get", "sudo"):
            os.chmod(os.path.join(tmp, name), 0o755)
        env = dict(os.environ, PATH=tmp + os.pathsep + os.environ["PATH"])
        for group in ("run", "package", "test"):
            with self.subTest(group=group):
                r = subprocess.run(["sh", os.path.join(SOURCE, "tools", "deps.sh"), "check", group],
                                   capture_output=True, text=True, env=env, timeout=60)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, "")
                self.assertIn("missing Debian packages: cmake\n", r.stderr)
        with open(log) as f:
            ran = f.read()
        self.assertNotIn("apt-get", ran)
        self.assertNotIn("sudo", ran)


if __name__ == "__main__":
    unittest.main(verbosity=2)
