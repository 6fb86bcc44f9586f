#!/usr/bin/env python3
"""The Debian package: built from debian/ by `make package` (dpkg-buildpackage
-us -uc in a copy of the sources, the unit tests run in the build), checked by
lintian --pedantic --info (not one tag), unpacked into a scratch root, its
files and declared dependencies checked, and the unpacked program run from
there. Also: the manual page renders without a single warning.

Skipped, with the reason printed, when dpkg-buildpackage, debhelper or make
is not installed (tools/deps.sh test installs them).
"""
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
MAN_PAGE = os.path.join(SOURCE, "man", "menu.1")
PACKAGE = "menu-selector"
DOC = os.path.join("usr", "share", "doc", PACKAGE)
MAN_GZ = os.path.join("usr", "share", "man", "man1", "menu.1.gz")
ESC = b"\x1b"

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pylib import memcheck  # noqa: E402
from pylib.program import MENU_BIN  # noqa: E402
from pylib.ptylib import run_on_pty  # noqa: E402

EXAMPLES = sorted(os.listdir(os.path.join(SOURCE, "examples")))
COMPLETION = os.path.join("usr", "share", "bash-completion", "completions", "menu")


def depends_names(depends):
    """Package names of a Depends field, alternatives included."""
    names = set()
    for part in re.split(r"[,|]", depends):
        part = part.strip()
        if part:
            names.add(re.split(r"[\s(:]", part, maxsplit=1)[0])
    return names


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        m = re.search(r"project\(\s*menu\s+VERSION\s+([0-9.]+)", f.read())
    return m.group(1) if m else None


def check_max_gzip(test, path):
    """gzip -9n: no name and no time stamp in the header, maximum compression."""
    with open(path, "rb") as f:
        header = f.read(10)
    test.assertEqual(header[:3], b"\x1f\x8b\x08", f"{path}: gzip")
    test.assertEqual(header[3] & 0x08, 0, f"{path}: no file name inside")
    test.assertEqual(header[4:8], b"\0\0\0\0", f"{path}: no time stamp inside")
    test.assertEqual(header[8], 2, f"{path}: compressed with -9")


def require_tools(tools, note=""):
    """Skips the test class unless every one of tools is on PATH."""
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        raise unittest.SkipTest(f"{' and '.join(missing)} not installed" + (f" ({note})" if note else ""))


def run_or_fail(tmp, what, argv, **kw):
    """Runs argv; when it fails, removes the scratch directory tmp and fails
    with its output."""
    r = subprocess.run(argv, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        shutil.rmtree(tmp, ignore_errors=True)
        raise AssertionError(f"{what} failed:\n{r.stdout}\n{r.stderr}")
    return r


def check_installed_files(test, prefix_dir, doc_dir, man_gz):
    """The documents installed under a prefix: the same bytes as the sources."""
    with gzip.open(man_gz) as got, open(MAN_PAGE, "rb") as want:
        test.assertEqual(got.read(), want.read(), "manual page")
    check_max_gzip(test, man_gz)
    sources = [(os.path.join("examples", n), os.path.join("examples", n)) for n in EXAMPLES]
    for name, source in sources + [("copyright", "debian/copyright")]:
        with open(os.path.join(doc_dir, name), "rb") as got, \
                open(os.path.join(SOURCE, source), "rb") as want:
            test.assertEqual(got.read(), want.read(), f"{doc_dir}/{name}")
    with open(os.path.join(prefix_dir, "share", "bash-completion", "completions", "menu"), "rb") as got, \
            open(os.path.join(SOURCE, "completion", "menu"), "rb") as want:
        test.assertEqual(got.read(), want.read(), "bash completion")
    changelog = os.path.join(doc_dir, "changelog.gz")
    with gzip.open(changelog) as got, open(os.path.join(SOURCE, "debian", "changelog"), "rb") as want:
        test.assertEqual(got.read(), want.read(), "changelog")
    check_max_gzip(test, changelog)


def installed_files():
    """The files below the prefix that `make install` and the package put
    there, relative to it."""
    doc = os.path.join("share", "doc", PACKAGE)
    return {os.path.join("bin", "menu"), os.path.join("share", "man", "man1", "menu.1.gz"),
            os.path.join("share", "bash-completion", "completions", "menu")} | {
        os.path.join(doc, n) for n in ["copyright", "changelog.gz"] + [os.path.join("examples", e) for e in EXAMPLES]}


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_tools(("make", "dpkg-buildpackage", "dh", "dpkg-deb"),
                      "Debian packages make, dpkg-dev, debhelper")
        cls.tmp = tempfile.mkdtemp(prefix="menu-package-")
        out_dir = os.path.join(cls.tmp, "out")
        r = run_or_fail(cls.tmp, "make package",
                        ["make", "-C", SOURCE, "package", f"PACKAGE_BUILD={out_dir}", "JOBS=4"],
                        timeout=580, stdin=subprocess.DEVNULL)
        cls.build_log = r.stdout + r.stderr
        debs = [d for d in glob.glob(os.path.join(out_dir, "*.deb")) if "-dbgsym_" not in d]
        if len(debs) != 1:
            shutil.rmtree(cls.tmp, ignore_errors=True)
            raise AssertionError(f"expected one package, found {debs}")
        cls.deb = debs[0]
        cls.changes = glob.glob(os.path.join(out_dir, "*.changes"))
        cls.tree = [d for d in glob.glob(os.path.join(out_dir, f"{PACKAGE}-*")) if os.path.isdir(d)][0]
        cls.root = os.path.join(cls.tmp, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True, timeout=60)
        cls.exe = os.path.join(cls.root, "usr", "bin", "menu")
        cls.doc = os.path.join(cls.root, DOC)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.cwd = tempfile.mkdtemp(prefix="work-", dir=self.tmp)

    def run_without_terminal(self, env=None):
        """The unpacked program started with no terminal at all, in a session
        of its own; under memcheck with MENU_VALGRIND=1."""
        vg = memcheck.prefix(self.cwd) if memcheck.ENABLED else []
        r = subprocess.run(vg + [self.exe], cwd=self.cwd, stdin=subprocess.DEVNULL, capture_output=True,
                           start_new_session=True, timeout=20 * memcheck.SLOW, env=env)
        if memcheck.ENABLED:
            memcheck.check_dir(self.cwd, r.returncode)
        return r

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "menu-selector")
        self.assertEqual(self.field("Version"), project_version())
        self.assertEqual(self.field("Section"), "utils")
        self.assertEqual(self.field("Multi-Arch"), "foreign")
        self.assertRegex(self.field("Maintainer"), r"^\S.* <\S+@\S+>$")
        self.assertTrue(self.field("Description"))
        info = subprocess.run(["dpkg-deb", "-I", self.deb], capture_output=True, text=True,
                              check=True).stdout
        self.assertRegex(info, r"(?m)^ Depends: ")
        names = depends_names(self.field("Depends"))
        self.assertIn("libc6", names, f"Depends: {self.field('Depends')}")
        self.assertIn("libstdc++6", names, f"Depends: {self.field('Depends')}")
        # The sound library is opened at run time: recommended, not required.
        self.assertIn("libasound2", depends_names(self.field("Recommends")))

    def test_every_linked_library_is_declared(self):
        if shutil.which("ldd") is None or shutil.which("dpkg") is None:
            self.skipTest("ldd or dpkg not installed")
        names = depends_names(self.field("Depends") + "," + self.field("Pre-Depends"))
        ldd = subprocess.run(["ldd", self.exe], capture_output=True, text=True, check=True).stdout
        paths = re.findall(r"(/\S+) \(0x", ldd)
        self.assertTrue(paths, ldd)
        for path in paths:
            owners = None
            for candidate in (path, os.path.realpath(path)):
                r = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
                if r.returncode == 0:
                    owners = {o.strip().split(":")[0] for o in r.stdout.split(":", 1)[0].split(",")}
                    break
            if owners is None:
                continue                       # not from a package: nothing to declare
            self.assertTrue(owners & names, f"{path} comes from {owners}, not declared in {names}")

    def test_files(self):
        self.assertTrue(os.access(self.exe, os.X_OK), "usr/bin/menu executable")
        check_installed_files(self, os.path.join(self.root, "usr"), self.doc,
                              os.path.join(self.root, MAN_GZ))
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], capture_output=True, text=True,
                                 check=True).stdout
        files = set()
        for line in listing.splitlines():
            self.assertIn(" root/root ", line, "files owned by root")
            path = line.split()[-1]
            self.assertRegex(path, r"^\./(usr/|$)", "everything under /usr")
            if not path.endswith("/"):
                files.add(path[2:])
        self.assertEqual(files, {os.path.join("usr", f) for f in installed_files()})

    # A distribution's build keeps the distribution's choices: the C++
    # run-time shared, so that its security fixes reach the program, and
    # dpkg-buildflags' hardening as given, never lowered or doubled.
    def test_distribution_flags_kept(self):
        out = subprocess.run(["readelf", "-d", self.exe], capture_output=True, text=True, check=True).stdout
        needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out))
        self.assertIn("libstdc++.so.6", needed, out)
        self.assertRegex(out, r"\(FLAGS\)\s+BIND_NOW", "hardening=+all: bindnow")
        want = subprocess.run(["dpkg-buildflags", "--get", "CPPFLAGS"], capture_output=True, text=True,
                              cwd=self.tree, env=dict(os.environ, DEB_BUILD_MAINT_OPTIONS="hardening=+all"),
                              check=True).stdout
        level = re.search(r"-D_FORTIFY_SOURCE=(\d)", want).group(1)
        compiles = [line for line in self.build_log.splitlines() if re.search(r"\s-c\s\S*\.cpp\b", line)]
        self.assertTrue(compiles, "the build log shows the compiler's command lines")
        for line in compiles:
            self.assertEqual(re.findall(r"-[DU]_FORTIFY_SOURCE\S*", line), [f"-D_FORTIFY_SOURCE={level}"], line)
            self.assertNotIn("-static-libstdc++", line)

    # The unit tests run in the build, and nocheck leaves them out: neither
    # built (MENU_TESTS=OFF) nor run.
    def test_unit_tests_run_in_the_build_unless_nocheck(self):
        self.assertRegex(self.build_log, r"\n100% tests passed, 0 tests failed out of \d+")
        self.assertIn("NameResultAndCleanUp", self.build_log)
        self.assertNotRegex(self.build_log, r"Test +#\d+: (e2e|boot)\.")
        env = dict(os.environ, DEB_BUILD_OPTIONS="nocheck")
        r = subprocess.run(["make", "-n", "-f", "debian/rules", "override_dh_auto_configure"], cwd=self.tree,
                           env=env, capture_output=True, text=True, check=True)
        self.assertIn("-DMENU_TESTS=OFF", r.stdout)
        r = subprocess.run(["dh_auto_test", "--buildsystem=cmake"], cwd=self.tree, env=env, capture_output=True,
                           text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("ctest", r.stdout + r.stderr)
        self.assertNotIn("tests passed", r.stdout + r.stderr)

    # The native package's changelog names this package and version first.
    def test_changelog_names_this_version(self):
        with gzip.open(os.path.join(self.doc, "changelog.gz"), "rt") as f:
            first = f.readline()
        self.assertRegex(first, rf"^{PACKAGE} \({re.escape(project_version())}\) \S+; urgency=")

    def test_copyright_is_machine_readable(self):
        with open(os.path.join(self.doc, "copyright")) as f:
            text = f.read()
        paragraphs = text.split("\n\n")
        self.assertRegex(paragraphs[0],
                         r"^Format: https://www\.debian\.org/doc/packaging-manuals/copyright-format/1\.0/\n")
        files = re.search(r"(?m)^Files: \*\nCopyright: \S.*\nLicense: (\S+)\n", text)
        self.assertIsNotNone(files, text)
        short = files.group(1)
        self.assertRegex(text, rf"(?m)^License: {re.escape(short)}\n \S", "the license's text")

    # Not one tag, the pedantic and the informative ones included, for the
    # source package and the binary one alike.
    def test_lintian_is_clean(self):
        if shutil.which("lintian") is None:
            self.skipTest("lintian not installed (Debian package lintian)")
        r = subprocess.run(["lintian", "--pedantic", "--info", "--fail-on", "error,warning,info,pedantic",
                            *self.changes], capture_output=True, text=True, timeout=600)
        report = r.stdout + r.stderr
        tags = [line for line in r.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
        self.assertEqual(tags, [], report)
        self.assertEqual(r.returncode, 0, report)
        self.assertEqual(len(self.changes), 1, self.changes)
        with open(self.changes[0]) as f:
            self.assertRegex(f.read(), r"(?m)^ \S+ \d+ \S+\.dsc$", "the source package was built too")

    # Without a configuration file: 255, one line of text on stderr and not
    # one control byte to the terminal.
    def test_no_configuration_on_a_terminal(self):
        code, out = run_on_pty(self.exe, ["menu"], self.cwd)
        self.assertEqual(code, 255)
        self.assertNotIn(b"\x1b", out, "the terminal must stay untouched")
        self.assertEqual(out.count(b"\n"), 1, out)
        self.assertIn(b"no menu", out)

    def test_no_configuration_without_a_terminal(self):
        r = self.run_without_terminal()
        self.assertEqual(r.returncode, 255)
        self.assertEqual(r.stdout, b"")
        self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
        self.assertIn(b"no menu", r.stderr)

    # A menu that needs a terminal and finds none: 255, one line on stderr.
    def test_menu_without_a_terminal(self):
        shutil.copy(os.path.join(self.doc, "examples", "menu.CFG"), self.cwd)
        env = dict(os.environ, TERM="xterm-256color")
        r = self.run_without_terminal(env)
        self.assertEqual(r.returncode, 255)
        self.assertEqual(r.stdout, b"")
        self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)

    # The unpacked program shows the shipped example and ends with Esc.
    def test_example_menu_runs_from_the_package(self):
        shutil.copy(os.path.join(self.doc, "examples", "menu.CFG"), self.cwd)
        code, out = run_on_pty(self.exe, ["menu"], self.cwd, keys=ESC)
        self.assertEqual(code, 0, "Esc gives 0")
        self.assertIn(b"Main menu", out)
        self.assertIn(b"Editor", out)

    # demo.sh runs from where the package puts it, a directory the user
    # cannot write to.
    @unittest.skipIf(memcheck.ENABLED, "memcheck would watch the shell that runs the script, not the menu")
    def test_demo_runs_from_the_examples_directory(self):
        demo = os.path.join(self.doc, "examples", "demo.sh")
        code, out = run_on_pty("/usr/bin/env", ["env", f"MENU={self.exe}", "TERM=xterm", "sh", demo], self.cwd,
                               keys=ESC)
        self.assertEqual(code, 0)
        self.assertIn(b"Main menu", out)
        self.assertIn(b"Cancelled with Esc.", out)

    def test_installed_manual_page_renders_without_warnings(self):
        man = os.path.join(self.cwd, "menu.1")
        with gzip.open(os.path.join(self.root, MAN_GZ)) as src, open(man, "wb") as dst:
            dst.write(src.read())
        check_manual_page(self, man)
        check_manual_page(self, os.path.join(self.root, MAN_GZ), man_only=True)


def check_manual_page(test, path, man_only=False):
    """groff and man render it without a warning (man reads it compressed too)."""
    if not man_only:
        if shutil.which("groff") is None:
            test.skipTest("groff not installed (Debian package groff-base)")
        r = subprocess.run(["groff", "-man", "-ww", "-Tutf8", path], capture_output=True, timeout=60)
        test.assertEqual(r.returncode, 0)
        test.assertEqual(r.stderr, b"", "groff warnings")
        text = re.sub(r".\x08", "", r.stdout.decode("utf-8"))   # bold and underline by overstrike
        for heading in ("SYNOPSIS", "CONFIGURATION FILE", "KEYS", "EXIT STATUS", "FILES", "EXAMPLES"):
            test.assertIn(heading, text)
    if shutil.which("man") is not None:
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        r = subprocess.run(["man", "--warnings=w", "-l", path], capture_output=True, timeout=60,
                           env=env, stdin=subprocess.DEVNULL)
        test.assertEqual(r.returncode, 0, r.stderr)
        test.assertEqual(r.stderr, b"", "man -l warnings")
        test.assertIn(b"MENUITEM=", r.stdout)


class ManualPage(unittest.TestCase):
    def test_source_manual_page_renders_without_warnings(self):
        check_manual_page(self, MAN_PAGE)


if __name__ == "__main__":
    unittest.main(verbosity=2)
