"""The programs under test: the menu's configuration, the peers' command
lines, their versions."""

import shutil
import subprocess

IDLE_KEY = b'x'                  # no function in any of the three menus (the peers' tags are digits)
ITEMS = [('1', 'One'), ('2', 'Two'), ('3', 'Three'), ('4', 'Four'), ('5', 'Five')]
PROMPT = 'Choose one of five'


def menu_cfg(default_line='MENUDEFAULT=1 60'):
    lines = ['[TITLE]', 'Bench menu', PROMPT, '[MENUS]', default_line]
    lines += ['MENUITEM=%s Item_%s' % (text, tag) for tag, text in ITEMS]
    return ''.join(line + '\n' for line in lines)


def peer_argv(prog):
    argv = [shutil.which(prog) or '/usr/bin/' + prog, '--menu', PROMPT, '20', '60', '5']
    for tag, text in ITEMS:
        argv += [tag, text]
    return argv


def version_of(pkg):
    try:
        out = subprocess.run(['dpkg-query', '-W', '-f=${Version}', pkg],
                             capture_output=True, text=True, timeout=10)
        return out.stdout.strip() or '?'
    except (OSError, subprocess.SubprocessError):
        return '?'
