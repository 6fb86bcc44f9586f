#!/bin/sh
# Starts the menu on menu.CFG beside this script and branches on the choice,
# as a batch file would. The program reads the file named after itself, so it
# must run under the name "menu".
cd "$(dirname "$0")" || exit 1
if [ -z "${MENU:-}" ]; then
    # From the source tree the fresh build; installed, the program on PATH.
    if [ -x ../build/menu ]; then MENU=../build/menu; else MENU=$(command -v menu) || exit 255; fi
fi
case $MENU in
    /*) ;;
    *) MENU=$(pwd)/$MENU ;;
esac
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
ln -s "$MENU" "$tmp/menu" || exit 1
"$tmp/menu"
code=$?
case $code in
    0) echo "Cancelled with Esc." ;;
    1) echo "Chosen: Shell (Command_prompt)" ;;
    2) echo "Chosen: Editor (Edit_texts)" ;;
    3) echo "Chosen: Games (Play)" ;;
    255) echo "No menu: menu.CFG is missing or lists no item." ;;
    *) echo "Unexpected exit code $code." ;;
esac
