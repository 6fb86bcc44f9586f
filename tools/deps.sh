#!/bin/sh
# The Debian packages a make target needs.
#   tools/deps.sh run|test|bench|package        installs those that are missing
#   tools/deps.sh check run|test|bench|package  names those that are missing and fails, installing nothing
# On a fresh machine, before make is there: sh tools/deps.sh run
# Only the README's set-up command and `make test` and `make bench` install;
# the other targets check.
set -eu

run_pkgs="g++ cmake make libasound2-dev"
# package: dpkg-buildpackage and debian/control's Build-Depends.
package_pkgs="$run_pkgs dpkg-dev debhelper libgtest-dev libvterm-dev pkg-config"
test_pkgs="$package_pkgs tmux python3 valgrind clang libclang-rt-14-dev groff-base man-db lintian qemu-system-x86 linux-image-amd64 busybox-static cpio bash-completion systemd screen"
bench_pkgs="$run_pkgs gcc python3 dialog whiptail valgrind strace linux-perf"

usage() { echo "usage: $0 [check] run|test|bench|package" >&2; exit 2; }

check=
if [ "${1:-}" = check ]; then check=1; shift; fi
case "${1:-}" in
    run) want=$run_pkgs ;;
    test) want=$test_pkgs ;;
    bench) want=$bench_pkgs ;;
    package) want=$package_pkgs ;;
    *) usage ;;
esac

# Without dpkg this is no Debian machine: nothing to tell, the build says
# itself what it misses.
if ! command -v dpkg-query >/dev/null 2>&1; then
    [ -n "$check" ] && exit 0
    echo "$0: dpkg-query not found: these are Debian package names; install what they name by hand:$want" >&2
    exit 1
fi

missing=""
for p in $want; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ -n "$check" ]; then
    echo "missing Debian packages:$missing" >&2
    echo "install them with: sh tools/deps.sh $1   (or apt-get install$missing)" >&2
    exit 1
fi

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
