#!/usr/bin/env bash
# Runs each fuzz target once over its inputs in fuzz/regression/TARGET, then for
# a bounded time over the build's seed corpus and the public FLAC files in
# tests/corpus (for fuzz_session, fuzz_pipeline and fuzz_protocols: the same
# files behind scripts or options, made by the build), and prints its
# figures. Fails on any crash, leak or timeout the fuzzer reports.
#   fuzz/run_fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:?usage: run_fuzz.sh BUILD_DIR [SECONDS]}
SECONDS_PER_TARGET=${2:-60}
CORPUS_SHARED="$ROOT/tests/corpus"

# The byte-level targets keep inputs short; fuzz_session takes whole files,
# so that its seeks land in real streams: its limit is its largest seed.
# fuzz_pipeline and fuzz_protocols decode whole inputs, several times each:
# their long seeds are a few kilobytes, and the corpus files are cut.
largest_file() { find "$@" -type f -printf '%s\n' | sort -n | tail -n 1; }

status=0
for target in fuzz_demuxer fuzz_byte_source fuzz_session fuzz_pipeline fuzz_protocols; do
    binary="$BUILD/fuzz/$target"
    work="$BUILD/fuzz/$target.corpus"
    mkdir -p "$work"
    if [ "$target" = fuzz_session ]; then
        seeds=("$BUILD/fuzz/session_seeds")
        max_len=$(largest_file "${seeds[@]}")
    elif [ "$target" = fuzz_pipeline ]; then
        seeds=("$BUILD/fuzz/pipeline_seeds")
        max_len=65536
    elif [ "$target" = fuzz_protocols ]; then
        seeds=("$BUILD/fuzz/protocol_seeds")
        max_len=65536
    else
        seeds=("$BUILD/fuzz/seeds")
        [ -d "$CORPUS_SHARED" ] && seeds+=("$CORPUS_SHARED/subset" "$CORPUS_SHARED/faulty")
        max_len=65536
    fi
    log="$BUILD/fuzz/$target.log"
    # Inputs that once failed run once each first.
    regression="$ROOT/fuzz/regression/$target"
    if [ -d "$regression" ] && ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$binary" -timeout=20 -rss_limit_mb=2048 "$regression"/* >"$log" 2>&1; then
        echo "$target FAILED on $regression; last lines of $log:" >&2
        tail -n 60 "$log" >&2
        status=1
        continue
    fi
    echo "-- $target for ${SECONDS_PER_TARGET}s"
    if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$binary" "$work" "${seeds[@]}" -max_total_time="$SECONDS_PER_TARGET" -timeout=20 \
        -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 \
        -artifact_prefix="$BUILD/fuzz/$target-" >"$log" 2>&1; then
        grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+.*DONE" "$log" || true
    else
        echo "$target FAILED; last lines of $log:" >&2
        tail -n 60 "$log" >&2
        status=1
    fi
done
exit $status
