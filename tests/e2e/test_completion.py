#!/usr/bin/env python3
"""The bash completion (completion/menu): the options as the first word,
menu files (*.CFG in any case) and directories after --check, nothing
elsewhere; and bash-completion finds it where the install puts it
(DATADIR/bash-completion/completions/menu), loading it when `menu` is first
completed.

Skipped, with the reason printed, when bash or bash-completion is missing.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
COMPLETION = os.path.normpath(os.path.join(HERE, "..", "..", "completion", "menu"))
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

# The words typed so far, the last one being completed, as bash splits them
# (COMP_WORDBREAKS aside: none of these words has a break in it).
COMPLETE = r'''
words=("$@")
COMP_WORDS=("${words[@]}")
COMP_CWORD=$((${#words[@]} - 1))
COMP_LINE="${words[*]}"
COMP_POINT=${#COMP_LINE}
"$func" menu "${words[-1]}" "${words[-2]}"
printf '%s\n' "${COMPREPLY[@]}"
'''


class Completion(unittest.TestCase):
    def setUp(self):
        if shutil.which("bash") is None:
            self.skipTest("bash not installed")
        self.dir = tempfile.mkdtemp(prefix="menu-completion-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        for name in ("boot.CFG", "kiosk.cfg", "Other.Cfg", "notes.txt", "CFG", "sub/inner.CFG"):
            path = os.path.join(self.dir, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()

    def complete(self, words, load):
        script = load + "\nfunc=$(complete -p menu | sed -n 's/.* -F \\([^ ]*\\) .*/\\1/p')\n" + COMPLETE
        r = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash"] + words, cwd=self.dir,
                           capture_output=True, text=True, timeout=60, env=dict(os.environ, HOME=self.dir))
        self.assertEqual(r.returncode, 0, r.stderr)
        return sorted(line for line in r.stdout.splitlines() if line)

    def test_words(self):
        load = ". %s" % COMPLETION
        rows = [
            (["menu", ""], []),
            (["menu", "-"], ["--check", "--help", "--version"]),
            (["menu", "--c"], ["--check"]),
            (["menu", "--check", ""], ["Other.Cfg", "boot.CFG", "kiosk.cfg", "sub"]),
            (["menu", "--check", "b"], ["boot.CFG"]),
            (["menu", "--check", "sub/"], ["sub/inner.CFG"]),
            (["menu", "--help", ""], []),
            (["menu", "--check", "boot.CFG", ""], []),
        ]
        for words, want in rows:
            with self.subTest(words=words):
                self.assertEqual(self.complete(words, load), want)

    # bash-completion loads it on demand from DATADIR/bash-completion/completions
    # under XDG_DATA_DIRS, the directory the install rules put it in.
    def test_bash_completion_finds_it_where_it_is_installed(self):
        if not os.path.exists(BASH_COMPLETION):
            self.skipTest("bash-completion not installed (Debian package bash-completion)")
        share = tempfile.mkdtemp(prefix="menu-share-")
        self.addCleanup(shutil.rmtree, share, True)
        os.makedirs(os.path.join(share, "bash-completion", "completions"))
        shutil.copy(COMPLETION, os.path.join(share, "bash-completion", "completions", "menu"))
        load = ("shopt -s extglob progcomp\nBASH_COMPLETION_USER_DIR=/nonexistent\n. %s\n"
                "XDG_DATA_DIRS=%s __load_completion menu || exit 3" % (BASH_COMPLETION, share))
        self.assertEqual(self.complete(["menu", "--check", ""], load), ["Other.Cfg", "boot.CFG", "kiosk.cfg", "sub"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
