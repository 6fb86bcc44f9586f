#!/bin/sh
# A script that runs under "set -e" and branches on the menu's choice. Every
# status but Esc's is non-zero, so a bare "menu" would end the script at once;
# "|| rc=$?" keeps the status without ending it. Run it beside menu.CFG; MENU
# names the program (its name must stay "menu", for menu.CFG), else the one on
# PATH.
set -eu
cd "$(dirname "$0")"
rc=0
"${MENU:-menu}" || rc=$?
case $rc in
    0)   echo "Cancelled with Esc." ;;
    1)   echo "Chosen: Shell" ;;
    2)   echo "Chosen: Editor" ;;
    3)   echo "Chosen: Games" ;;
    255) echo "No menu: menu.CFG is missing or lists no item." >&2; exit 1 ;;
    *)   echo "Ended by signal $((rc - 128))." >&2; exit "$rc" ;;
esac
echo "The script goes on."
