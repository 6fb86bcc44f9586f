#!/bin/sh
# Runs every end-to-end test with its programs under valgrind's memcheck
# (MENU_VALGRIND=1), two test files at a time; fails when any of them fails.
# Usage: tools/e2e_valgrind.sh BUILD_DIR
set -u
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${E2E_VALGRIND_JOBS:-2}
logs=$(mktemp -d "${TMPDIR:-/tmp}/e2e-valgrind.XXXXXX")
trap 'rm -rf "$logs"' EXIT

export MENU_VALGRIND=1 MENU_BIN="$build/menu" MENU_FIXTURES="$here/tests/fixtures"
if ! command -v valgrind >/dev/null 2>&1; then
    echo "e2e_valgrind: valgrind is not installed (Debian package valgrind)" >&2
    exit 1
fi
if grep -q "MENU_SANITIZE:BOOL=ON" "$build/CMakeCache.txt" 2>/dev/null; then
    echo "e2e_valgrind: $build is a sanitizer build, which memcheck cannot run" >&2
    exit 1
fi

# Each test file writes its result to $logs/NAME.rc, its output to $logs/NAME.log.
ls "$here"/tests/e2e/test_*.py |
    xargs -P "$jobs" -I{} sh -c 'name=$(basename "$1" .py); python3 "$1" >"$2/$name.log" 2>&1; echo $? >"$2/$name.rc"' sh {} "$logs"

failed=0
for rc in "$logs"/*.rc; do
    name=$(basename "$rc" .rc)
    if [ "$(cat "$rc")" = 0 ]; then
        echo "e2e under memcheck: $name passed ($(tail -n 1 "$logs/$name.log"))"
    else
        echo "e2e under memcheck: $name FAILED" >&2
        cat "$logs/$name.log" >&2
        failed=1
    fi
done
[ "$(ls "$logs"/*.rc | wc -l)" = "$(ls "$here"/tests/e2e/test_*.py | wc -l)" ] || failed=1
exit $failed
