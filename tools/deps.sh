#!/bin/sh
# Installs the Debian packages a make target needs, when some are missing.
# On a fresh machine, before make is there: sh tools/deps.sh run
# Usage: tools/deps.sh run|test|bench|package
set -eu

run_pkgs="g++ cmake make libasound2-dev"
test_pkgs="$run_pkgs libgtest-dev libvterm-dev pkg-config tmux python3 valgrind clang libclang-rt-14-dev groff-base man-db dpkg-dev lintian qemu-system-x86 linux-image-amd64 busybox-static cpio"
bench_pkgs="$run_pkgs python3 dialog whiptail valgrind strace"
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

# Another package manager may hold apt's or dpkg's lock (a fresh machine runs
# unattended-upgrades at its first boot): apt-get is tried again every few
# seconds while the lock is what stops it, for DEPS_LOCK_WAIT seconds at most.
lock_wait=${DEPS_LOCK_WAIT:-900}
as_root="$(dirname "$0")/as-root.sh"   # as root directly, else through sudo
err=$(mktemp "${TMPDIR:-/tmp}/deps.XXXXXX")
trap 'rm -f "$err"' EXIT
apt_get() {
    start=$(date +%s)
    while :; do
        status=0
        sh "$as_root" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=5 "$@" 2>"$err" || status=$?
        if [ "$status" = 0 ] || ! grep -q "Could not get lock\|Unable to lock\|Unable to acquire the dpkg" "$err"; then
            cat "$err" >&2
            return "$status"
        fi
        waited=$(($(date +%s) - start))
        if [ "$waited" -ge "$lock_wait" ]; then
            cat "$err" >&2
            echo "deps.sh: the package lock was still held after ${lock_wait} s; giving up" >&2
            return "$status"
        fi
        [ -n "${told:-}" ] || echo "deps.sh: another package manager holds $(grep -m1 -o '/var/[^ ]*lock[^ .]*' "$err" || echo "apt's lock"); waiting for it, ${lock_wait} s at most" >&2
        told=1
        sleep 5
    done
}

echo "installing:$missing" >&2
apt_get update -qq
# shellcheck disable=SC2086
apt_get install -y -qq --no-install-recommends $missing >/dev/null
