#!/bin/sh
# Fuzzing of the configuration reader (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer, LeakSanitizer).
#
#   tools/fuzz.sh short [SECONDS]   build build-fuzz, replay the kept corpus, then fuzz 60 s
#   tools/fuzz.sh long [SECONDS]    build build-fuzz, fuzz 30 minutes in FUZZ_JOBS (4) processes,
#                                   merge what it found into tests/fuzz/corpus (minimised)
#   tools/fuzz.sh short-run BINARY  the short run with a fuzz binary already built (ctest)
#
# Exits non-zero on a finding (crash, broken limit, leak, hang); the input that
# caused it is left in build-fuzz/fuzz-artifacts/. Needs clang++ and
# libclang-rt-14-dev. FUZZ_BUILD overrides the build directory.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
fuzzdir=$root/tests/fuzz
mode=${1:-short}

build_fuzzer() {
    if ! command -v clang++ >/dev/null 2>&1; then
        echo "fuzz.sh: clang++ not found (Debian: apt-get install clang libclang-rt-14-dev)" >&2
        exit 2
    fi
    generator=
    command -v ninja >/dev/null 2>&1 && generator="-G Ninja"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        # shellcheck disable=SC2086
        cmake -S "$root" -B "$build" $generator -DCMAKE_CXX_COMPILER=clang++ \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENU_FUZZ=ON >/dev/null
    fi
    cmake --build "$build" --target fuzz_readcfg >/dev/null
    bin=$build/tests/fuzz_readcfg
}

# A fresh working corpus: the fixtures and the example, so that libFuzzer writes
# new inputs there and never into the kept corpus.
work_corpus() {
    work=$1
    rm -rf "$work"
    mkdir -p "$work"
    for f in "$root"/tests/fixtures/cfg/* "$root"/examples/menu.CFG; do
        [ -f "$f" ] && cp "$f" "$work/fixture_$(basename "$f")"
    done
    return 0
}

run() {
    seconds=$1
    work=$2
    log=$3
    jobs=$4
    mkdir -p "$build/fuzz-artifacts"
    work_corpus "$work"
    fork=
    [ "$jobs" -gt 1 ] && fork="-fork=$jobs"
    status=0
    # shellcheck disable=SC2086
    "$bin" $fork -max_total_time="$seconds" -timeout=5 -max_len=4096 -print_final_stats=1 \
        -dict="$fuzzdir/readcfg.dict" -artifact_prefix="$build/fuzz-artifacts/" \
        "$work" "$fuzzdir/corpus" "$fuzzdir/seeds" >"$log" 2>&1 || status=$?
    grep -E '^(INFO: seed corpus|#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|Done [0-9]+ runs)' "$log" || true
    grep -E 'cov:' "$log" | tail -n 1 || true
    if [ "$status" -ne 0 ]; then
        echo "fuzz.sh: finding (libFuzzer status $status), see $log and $build/fuzz-artifacts/" >&2
        grep -E 'ERROR|invariant|SUMMARY|Test unit written' "$log" >&2 || true
        exit 1
    fi
}

case $mode in
short)
    build_fuzzer
    run "${2:-60}" "$build/fuzz-short-corpus" "$build/fuzz-short.log" 1
    ;;
short-run)
    bin=$2
    build=$(dirname "$(dirname "$bin")")
    run 60 "$build/fuzz-short-corpus" "$build/fuzz-short.log" 1
    ;;
long)
    build_fuzzer
    run "${2:-1800}" "$build/fuzz-long-corpus" "$build/fuzz-long.log" "${FUZZ_JOBS:-4}"
    # Keep what the run found, minimised: only inputs that add coverage.
    merged=$build/fuzz-merged
    rm -rf "$merged"
    mkdir -p "$merged"
    "$bin" -merge=1 -max_len=4096 "$merged" "$fuzzdir/corpus" "$build/fuzz-long-corpus" \
        >"$build/fuzz-merge.log" 2>&1
    find "$fuzzdir/corpus" -type f -delete
    cp "$merged"/* "$fuzzdir/corpus/"
    echo "kept corpus: $(ls "$fuzzdir/corpus" | wc -l) files in tests/fuzz/corpus"
    ;;
*)
    echo "usage: tools/fuzz.sh short [SECONDS] | long [SECONDS] | short-run BINARY" >&2
    exit 2
    ;;
esac
