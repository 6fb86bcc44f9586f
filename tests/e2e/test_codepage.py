#!/usr/bin/env python3
"""Menus in the user's language end to end: the real binary in tmux reads a
UTF-8 file in the code page that holds its characters (or a DOS file in the
page MENU_CODEPAGE names), shows its letters exactly, and a letter typed
in that alphabet jumps to its item."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pylib import memcheck  # noqa: E402
from pylib.program import menu_dir  # noqa: E402
from pylib.tmuxlib import Pane  # noqa: E402

CONFIG = """\
[TITLE]
{title1}
{title2}
[SOUND]
DELAY=1000
[MENUS]
MENUDEFAULT=1 30
MENUITEM=Shell Prompt
MENUITEM={item} {comment}
"""

# name, code page, titles, the second item and its comment, the small letter
# that jumps to it.
MENUS = [
    ("Russian", 866, "Главное меню", "Выберите систему", "Игры", "Правка", "и"),
    ("Greek", 737, "Κύριο μενού", "Επιλέξτε σύστημα", "Παιχνίδια", "Ένα", "π"),
    ("Polish", 852, "Menu główne", "Wybierz system", "Łódź", "Zażółć_gęślą", "ł"),
    ("Czech", 852, "Hlavní nabídka", "Žluťoučký kůň", "Čeština", "úpěl_ďábelské", "č"),
    ("Turkish", 857, "Ana menü", "İşletim sistemi seçin", "Şimdi", "Oyunlar_ğı", "ş"),
]


class CodePageE2E(unittest.TestCase):
    def start(self, cfg, env):
        d = menu_dir(cfg, self, prefix="menu-cp-")
        pane = Pane("./menu", cwd=d, env=env, valgrind=memcheck.ENABLED)
        self.addCleanup(pane.close)
        return pane

    def check_menu(self, cfg, env, m):
        _, _, title1, title2, item, comment, key = m
        p = self.start(cfg, env)
        s = p.wait_for(lambda s: s.find(title1) is not None and "Prompt" in s.text(21))
        for text in (title2, item):
            self.assertIsNotNone(s.find(text), text)
        p.send_text(key)
        p.wait_for(lambda s: comment in s.text(21))
        p.send_keys("Enter")
        self.assertEqual(p.wait_exit(), 2)

    def test_utf8_files(self):
        for m in MENUS:
            with self.subTest(m[0]):
                cfg = CONFIG.format(title1=m[2], title2=m[3], item=m[4], comment=m[5])
                self.check_menu(cfg, {"LANG": "C.UTF-8", "MENU_CODEPAGE": None}, m)

    def test_dos_files_in_their_page(self):
        for m in MENUS:
            with self.subTest(m[0]):
                cfg = CONFIG.format(title1=m[2], title2=m[3], item=m[4], comment=m[5]).encode("cp%d" % m[1])
                self.check_menu(cfg, {"LANG": "C.UTF-8", "MENU_CODEPAGE": str(m[1])}, m)

    def test_terminal_without_utf8_shows_question_marks(self):
        m = MENUS[0]
        p = self.start(CONFIG.format(title1=m[2], title2=m[3], item=m[4], comment=m[5]),
                       {"LANG": "C", "LC_ALL": "C", "MENU_CODEPAGE": None})
        s = p.wait_for(lambda s: "Prompt" in s.text(21))
        self.assertIsNotNone(s.find("??????? ????"))
        self.assertEqual(s.text(1), "▒" * 80)
        self.assertEqual(s.cell(3, 10).ch + s.cell(3, 11).ch + s.cell(3, 70).ch, "┌─┐")
        p.send_keys("Escape")
        self.assertEqual(p.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
