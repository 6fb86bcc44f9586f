#!/bin/sh
# Installs the Debian packages a make target needs, when some are missing.
# On a fresh machine, before make is there: sh tools/deps.sh run
# Usage: tools/deps.sh run|test|bench|package
set -eu

run_pkgs="g++ cmake make libasound2-dev"
test_pkgs="$run_pkgs libgtest-dev libvterm-dev pkg-config tmux python3 valgrind clang libclang-rt-14-dev groff-base man-db dpkg-dev lintian qemu-system-x86 linux-image-amd64 busybox-static cpio"
bench_pkgs="$run_pkgs gcc python3 dialog whiptail valgrind strace"
package_pkgs="$run_pkgs dpkg-dev"

case "${1:-}" in
    run) want=$run_pkgs ;;
    test) want=$test_pkgs ;;
    bench) want=$bench_pkgs ;;
    package) want=$package_pkgs ;;
    *) echo "usage: $0 run|test|bench|package" >&2; exit 2 ;;
esac

missing=""
for p in $want; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "installing:$missing" >&2
as_root="$(dirname "$0")/as-root.sh"   # as root directly, else through sudo
sh "$as_root" apt-get update -qq
# shellcheck disable=SC2086
sh "$as_root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
