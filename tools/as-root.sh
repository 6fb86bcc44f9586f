#!/bin/sh
# Runs a command as root: directly when already root (Debian as root may have
# no sudo), through sudo otherwise.
# Usage: tools/as-root.sh COMMAND [ARG...]
set -eu
if [ "$(id -u)" -eq 0 ]; then
    exec "$@"
elif command -v sudo >/dev/null 2>&1; then
    exec sudo "$@"
fi
echo "as-root.sh: not root and no sudo, so this cannot run: $*" >&2
exit 1
