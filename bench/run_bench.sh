#!/usr/bin/env bash
# Whole-process benchmarks of plghost: wall time, CPU time and peak memory of
# whole runs, medians of interleaved repeats (bench/compare), beside libFLAC++
# alone (bench/bare_flac_decode; bench/bare_flac_segments on N threads), the
# flac tool and, when it is installed, ffmpeg (never needed: its comparisons
# are skipped without it).
#
#   bench/run_bench.sh [BUILD_DIR]      default BUILD_DIR: build (built already)
#
#   a. CPU, one thread: plghost decode -j 1 --format raw -o - against the bare
#      libFLAC++ decoder, flac -d and ffmpeg -threads 1, on a 7-minute stream
#   b. peak RSS of plghost decode on the 7- and the 56-minute stream, on one
#      thread and on N (cut into segments, through a pipe)
#   c. plghost decode -j 1 against -j 4 and -j N (N = cores, at most 8) on 8 files
#   d. one 56-minute file: plghost decode -j 8 against ffmpeg -threads 8
#   e. plghost test -j N against flac -t over the same 8 files
#   f. one 56-minute file on 8 threads and on 1, to /dev/null, to a new raw
#      PCM file, over an existing one (synced before and after the rename)
#      and over one with a second hard link (copied over it in place): what
#      writing the file costs
#   g. byte I/O: lseek, read and pread64 calls per decoded minute of plghost decode -j 1
#      of the 7-minute stream, counted by strace (skipped without it)
#   h. the MD5 check of a whole-stream decode: the 56-minute stream to
#      /dev/null on 1 and 8 threads, with the check and with --no-md5-check,
#      against flac -d (which always checks) and md5sum of the same PCM (the
#      MD5's own speed, the floor of a checked decode on many threads)
#   i. segments over a stream's wrong promises: 30-minute streams with a seek
#      table 7 s off and with a STREAMINFO maximum block size of 4096 on
#      16384-sample blocks, beside a clean one, at -j 1/4/8/16; and the clean
#      56-minute stream at -j 1 and at one thread per core
#   j. plghost test of one 56-minute file on 1 thread and on 8: test reads
#      through decode's source, so one long file is cut into segments too;
#      -j 8's median wall time must be at most half of -j 1's
#   k. segments side by side, --no-md5-check: the clean 56- and 30-minute
#      streams and the two 30-minute streams of i, to /dev/null and to a new
#      file (removed after each run, outside its times), at -j 1, 4, 8 and one
#      per core: wall, CPU, their ratios to -j 1, to the CPU limit (-j 1's
#      CPU time shared by the threads) and to the floor (libFLAC++ alone on
#      as many threads over the same segments, bench/bare_flac_segments, in
#      the same rounds), the threads started (strace, one run apart), page
#      faults and context switches; then the wrong promises into
#      a file at -j 1/4/8/16 on four CPUs (taskset) while four busy loops run
#      there. The table is also left in BUILD_DIR/bench/section-k.txt.
# c to f, i, j and k need plghost's -j and test; without them they print "skipped: ...".
#
# The inputs (16-bit stereo 44.1 kHz, music-like content) are generated once
# into BUILD_DIR/bench/data by BUILD_DIR/bench/make_bench_streams; delete that
# folder to make them again. Outputs of c and d go to a temporary folder in
# BUILD_DIR/bench that is removed at the end.
# REPEATS (default 11) sets the measured rounds, SECTIONS (default abcdefghijk) the
# sections to run; for section k alone: REPEATS=7 SECTIONS=k bench/run_bench.sh build
#
# The per-call figures of the plug-in through the host against libFLAC++ on
# the same in-memory stream come from the Google Benchmark program:
#   BUILD_DIR/bench/decode_bench [--benchmark_filter=...]
# Neither is run by scripts/test.sh: timings belong here, not in the tests.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
REPEATS=${REPEATS:-11}
SECTIONS=${SECTIONS:-abcdefghijk}

PLGHOST=$BUILD/bin/plghost
COMPARE=$BUILD/bench/compare
BARE=$BUILD/bench/bare_flac_decode
BARE_SEGMENTS=$BUILD/bench/bare_flac_segments
GENERATE=$BUILD/bench/make_bench_streams
for program in "$PLGHOST" "$COMPARE" "$BARE" "$BARE_SEGMENTS" "$GENERATE"; do
    if [ ! -x "$program" ]; then
        echo "run_bench.sh: $program is missing; build first: cmake --build $BUILD -j 8" >&2
        exit 1
    fi
done

DATA=$BUILD/bench/data
if [ "$(cat "$DATA/.complete" 2>/dev/null)" != "$("$GENERATE" --version)" ]; then
    echo "Generating the input streams into $DATA (once; about a minute)"
    "$GENERATE" "$DATA"
fi
LONG7=$DATA/long-07min.flac
LONG56=$DATA/long-56min.flac
ALBUM=("$DATA"/album/0[1-8].flac)
CLEAN30=$DATA/faults/clean-30min.flac
SHIFTED30=$DATA/faults/shifted-seektable-30min.flac
SMALLBLOCK30=$DATA/faults/small-max-block-30min.flac

JOBS=$(nproc)
[ "$JOBS" -gt 8 ] && JOBS=8

OUT=$(mktemp -d "$BUILD/bench/out.XXXXXX")
trap 'rm -rf "$OUT"' EXIT

# What plghost offers. `plghost test --help` without a test command prints the
# tool's own help, so a test command is one whose help differs from that.
has_option_j() { grep -qE '(^|[[:space:],])-j([[:space:],]|$)'; }
decode_j=0
"$PLGHOST" decode --help 2>&1 | has_option_j && decode_j=1
test_command=0
test_j=0
main_help=$("$PLGHOST" --help 2>&1 || true)
if test_help=$("$PLGHOST" test --help 2>&1) && [ "$test_help" != "$main_help" ]; then
    test_command=1
    has_option_j <<<"$test_help" && test_j=1
fi
md5_option=0
unchecked=()
if "$PLGHOST" decode --help 2>&1 | grep -q -- --no-md5-check; then
    md5_option=1
    unchecked=(--no-md5-check)
fi
have_ffmpeg=0
command -v ffmpeg >/dev/null 2>&1 && have_ffmpeg=1

section() { [[ $SECTIONS == *$1* ]]; }
compare() { "$COMPARE" -r "$REPEATS" "$@"; }
skip() { printf '== %s\nskipped: %s\n\n' "$1" "$2"; }

echo "== Machine and versions"
echo "date:     $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "source:   $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)$(git -C "$ROOT" diff --quiet HEAD 2>/dev/null || echo ' (modified)')"
echo "cpu:      $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "memory:   $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "kernel:   $(uname -r)"
echo "flac:     $(flac --version)"
if [ $have_ffmpeg -eq 1 ]; then
    echo "ffmpeg:   $(ffmpeg -hide_banner -version | head -n 1)"
else
    echo "ffmpeg:   not installed (its comparisons are skipped)"
fi
echo "plghost:  decode -j $([ $decode_j -eq 1 ] && echo yes || echo no), test $([ $test_command -eq 1 ] && echo yes || echo no)"
echo "streams:  16-bit stereo 44.1 kHz; 7 min $(du -h "$LONG7" | cut -f1), 56 min $(du -h "$LONG56" | cut -f1), 8 files $(du -ch "${ALBUM[@]}" | tail -n 1 | cut -f1)"
echo

if section a; then
    ffmpeg_run=()
    [ $have_ffmpeg -eq 1 ] && ffmpeg_run=(--- "ffmpeg -threads 1" ffmpeg -v error -nostdin -threads 1 -i "$LONG7" -f s16le -)
    unchecked_a=()
    [ $md5_option -eq 1 ] && unchecked_a=(--- "plghost -j 1 --no-md5-check" "$PLGHOST" decode -j 1 --no-md5-check --format raw -o - "$LONG7")
    compare -t "a. CPU: one 7-minute stream to raw PCM on standard output, one thread" \
        --- "plghost -j 1" "$PLGHOST" decode -j 1 --format raw -o - "$LONG7" \
        "${unchecked_a[@]}" \
        --- "bare libFLAC++" "$BARE" "$LONG7" \
        --- "flac -d" flac -d -c -s --force-raw-format --endian=little --sign=signed "$LONG7" \
        "${ffmpeg_run[@]}"
    [ $have_ffmpeg -eq 1 ] || echo "ffmpeg -threads 1: skipped: ffmpeg is not installed"
    echo
fi

if section b; then
    jobs_b=()
    [ $decode_j -eq 1 ] && jobs_b=(-j 1)
    rows_b=(--- "7 minutes ${jobs_b[*]}" "$PLGHOST" decode "${jobs_b[@]}" --format raw -o - "$LONG7"
            --- "56 minutes ${jobs_b[*]}" "$PLGHOST" decode "${jobs_b[@]}" --format raw -o - "$LONG56")
    [ $decode_j -eq 1 ] && rows_b+=(--- "7 minutes -j $JOBS" "$PLGHOST" decode -j "$JOBS" --format raw -o - "$LONG7"
                                    --- "56 minutes -j $JOBS" "$PLGHOST" decode -j "$JOBS" --format raw -o - "$LONG56")
    compare --null -t "b. Peak memory: plghost decode --format raw -o - of the 7- and the 56-minute stream" \
        "${rows_b[@]}"
    echo
fi

if section c; then
    title="c. plghost decode -j 1 against -j 4 and -j $JOBS: 8 files of about 4 minutes to WAV files"
    if [ $decode_j -eq 1 ]; then
        # -y: every round writes the same outputs again. --null: the lines
        # on standard output name the output folders, which differ.
        compare --null -t "$title" \
            --- "-j 1" "$PLGHOST" decode -y -j 1 -o "$OUT/j1/" "${ALBUM[@]}" \
            --- "-j 4" "$PLGHOST" decode -y -j 4 -o "$OUT/j4/" "${ALBUM[@]}" \
            --- "-j $JOBS" "$PLGHOST" decode -y -j "$JOBS" -o "$OUT/jN/" "${ALBUM[@]}"
        if diff -r "$OUT/j1" "$OUT/jN" >/dev/null && diff -r "$OUT/j1" "$OUT/j4" >/dev/null; then
            echo "outputs: -j 1, -j 4 and -j $JOBS wrote the same $(find "$OUT/j1" -type f | wc -l) files"
        else
            echo "outputs: -j 1, -j 4 and -j $JOBS DIFFER" >&2
            exit 1
        fi
        rm -rf "$OUT/j1" "$OUT/j4" "$OUT/jN"
        echo
    else
        skip "$title" "plghost has no -j"
    fi
fi

if section d; then
    title="d. One 56-minute file to a raw PCM file on 8 threads: plghost decode -j 8 against ffmpeg -threads 8"
    if [ $decode_j -eq 0 ]; then
        skip "$title" "plghost has no -j"
    elif [ $have_ffmpeg -eq 0 ]; then
        skip "$title" "ffmpeg is not installed"
    else
        compare -t "$title" \
            --- "plghost -j 8" "$PLGHOST" decode -y -j 8 --format raw -o "$OUT/plghost.raw" "$LONG56" \
            --- "ffmpeg -threads 8" ffmpeg -v error -nostdin -y -threads 8 -i "$LONG56" -f s16le "$OUT/ffmpeg.raw"
        if cmp -s "$OUT/plghost.raw" "$OUT/ffmpeg.raw"; then
            echo "outputs: identical, $(stat -c %s "$OUT/plghost.raw") bytes"
        else
            echo "outputs: plghost's and ffmpeg's raw files DIFFER" >&2
            exit 1
        fi
        rm -f "$OUT/plghost.raw" "$OUT/ffmpeg.raw"
        echo
    fi
fi

if section e; then
    title="e. MD5 check of 8 files: plghost test -j $JOBS against flac -t on one file after another"
    if [ $test_command -eq 1 ]; then
        test_jobs=()
        if [ $test_j -eq 1 ]; then
            test_jobs=(-j "$JOBS")
        else
            title="$title (plghost test has no -j: run without it)"
        fi
        compare --null -t "$title" \
            --- "plghost test ${test_jobs[*]}" "$PLGHOST" test "${test_jobs[@]}" "${ALBUM[@]}" \
            --- "flac -t" flac -s -t "${ALBUM[@]}"
        echo
    else
        skip "$title" "plghost has no test command"
    fi
fi

if section f; then
    title="f. One 56-minute file to raw PCM on 8 threads and on 1: to /dev/null, to a new file, over the file of the round before (-y), and over a file with a second link (-y, in place)"
    # Without the MD5 check, whose one thread would set the pace (section h).
    [ $md5_option -eq 1 ] && title="$title, --no-md5-check"
    if [ $decode_j -eq 1 ]; then
        # A new name each round (removed at the end), so that the run pays for
        # writing its file only; -y over the last round's file adds what the
        # kernel spends freeing the old one.
        new_file() { echo "exec \"$PLGHOST\" decode -j $1 ${unchecked[*]} --format raw -o \"\$(mktemp -u -p \"$OUT\" new.XXXXXX.raw)\" \"$LONG56\""; }
        # The second link stays through every round: each one is written
        # whole in TMPDIR (here the same disk) and copied over the old file.
        : >"$OUT/linked.raw"
        ln -f "$OUT/linked.raw" "$OUT/linked-too.raw"
        compare --null -t "$title" \
            --- "-j 8 /dev/null" "$PLGHOST" decode -j 8 "${unchecked[@]}" --format raw -o /dev/null "$LONG56" \
            --- "-j 8 new file" bash -c "$(new_file 8)" \
            --- "-j 8 -y file" "$PLGHOST" decode -y -j 8 "${unchecked[@]}" --format raw -o "$OUT/j8.raw" "$LONG56" \
            --- "-j 8 -y linked" env TMPDIR="$OUT" "$PLGHOST" decode -y -j 8 "${unchecked[@]}" --format raw -o "$OUT/linked.raw" "$LONG56" \
            --- "-j 1 /dev/null" "$PLGHOST" decode -j 1 "${unchecked[@]}" --format raw -o /dev/null "$LONG56" \
            --- "-j 1 new file" bash -c "$(new_file 1)" \
            --- "-j 1 -y file" "$PLGHOST" decode -y -j 1 "${unchecked[@]}" --format raw -o "$OUT/j1.raw" "$LONG56"
        if cmp -s "$OUT/j8.raw" "$OUT/j1.raw"; then
            echo "outputs: -j 8 and -j 1 wrote the same $(stat -c %s "$OUT/j1.raw") bytes"
        else
            echo "outputs: -j 8 and -j 1 DIFFER" >&2
            exit 1
        fi
        if ! cmp -s "$OUT/j8.raw" "$OUT/linked-too.raw"; then
            echo "outputs: the file copied in place DIFFERS from -j 8's" >&2
            exit 1
        fi
        rm -f "$OUT"/j8.raw "$OUT"/j1.raw "$OUT"/new.*.raw "$OUT"/linked.raw "$OUT"/linked-too.raw
        echo
    else
        skip "$title" "plghost has no -j"
    fi
fi

if section g; then
    title="g. Byte I/O: system calls per decoded minute, plghost decode -j 1 of the 7-minute stream"
    if command -v strace >/dev/null 2>&1; then
        # Counted from the start of the process: loading the plug-ins adds a
        # few dozen reads and lseeks, whatever the length of the stream. A
        # regular file's sessions read the one shared descriptor at offsets
        # (pread64).
        strace -f -qq -c -e trace=lseek,read,pread64 -o "$OUT/strace.txt" \
            "$PLGHOST" decode -j 1 --format raw -o - "$LONG7" >/dev/null
        seconds=$("$PLGHOST" info "$LONG7" | sed -n 's/^duration *\([0-9.]*\) s.*/\1/p')
        printf '== %s\n' "$title"
        awk -v seconds="$seconds" '
            $NF == "lseek" || $NF == "read" || $NF == "pread64" {
                calls = $4; errors = (NF == 6) ? $5 : 0
                printf "%-7s %8d calls (%d failed) in %s s: %.1f per minute\n", $NF, calls, errors, seconds, calls * 60 / seconds
            }' "$OUT/strace.txt"
        echo
    else
        skip "$title" "strace is not installed"
    fi
fi

if section h; then
    title="h. MD5 check of a whole-stream decode: one 56-minute file to /dev/null, with the check and without"
    if [ $decode_j -eq 0 ]; then
        skip "$title" "plghost has no -j"
    elif [ $md5_option -eq 0 ]; then
        skip "$title" "plghost decode has no --no-md5-check"
    else
        # The PCM once in a file, so that md5sum reads it from the page cache.
        # flac writes to standard output (-c), which compare sends to
        # /dev/null: given an output file, flac gives it the input's mode and
        # times, and as root that makes /dev/null unwritable to everyone else.
        "$PLGHOST" decode -j 8 --format raw -o "$OUT/md5.raw" "$LONG56"
        compare --null -t "$title" \
            --- "-j 1 checked" "$PLGHOST" decode -j 1 --format raw -o /dev/null "$LONG56" \
            --- "-j 1 --no-md5-check" "$PLGHOST" decode -j 1 --no-md5-check --format raw -o /dev/null "$LONG56" \
            --- "-j 8 checked" "$PLGHOST" decode -j 8 --format raw -o /dev/null "$LONG56" \
            --- "-j 8 --no-md5-check" "$PLGHOST" decode -j 8 --no-md5-check --format raw -o /dev/null "$LONG56" \
            --- "flac -d (checks)" flac -d -c -s --force-raw-format --endian=little --sign=signed "$LONG56" \
            --- "md5sum of the PCM" md5sum "$OUT/md5.raw"
        rm -f "$OUT/md5.raw"
        echo
    fi
fi

if section i; then
    title="i. Segments over wrong promises: 30-minute streams to /dev/null at -j 1/4/8/16"
    if [ $decode_j -eq 1 ]; then
        for stream in "$CLEAN30" "$SHIFTED30" "$SMALLBLOCK30"; do
            rows=()
            for jobs in 1 4 8 16; do
                rows+=(--- "$(basename "$stream" .flac) -j $jobs" "$PLGHOST" decode -j "$jobs" --format raw -o /dev/null "$stream")
            done
            compare --null -t "$title: $(basename "$stream")" "${rows[@]}"
            for jobs in 4 16; do
                if ! cmp -s <("$PLGHOST" decode -j 1 --format raw -o - "$stream") \
                    <("$PLGHOST" decode -j "$jobs" --format raw -o - "$stream"); then
                    echo "outputs: -j 1 and -j $jobs of $(basename "$stream") DIFFER" >&2
                    exit 1
                fi
            done
            echo "outputs: -j 1, -j 4 and -j 16 of $(basename "$stream") are the same"
            echo
        done
        cores=$(nproc)
        compare --null -t "i. The clean 56-minute stream on one thread and on one thread per core ($cores)" \
            --- "-j 1" "$PLGHOST" decode -j 1 --format raw -o /dev/null "$LONG56" \
            --- "-j $cores" "$PLGHOST" decode -j "$cores" --format raw -o /dev/null "$LONG56"
        echo
    else
        skip "$title" "plghost has no -j"
    fi
fi

if section j; then
    title="j. plghost test of one 56-minute file: -j 1 against -j 8"
    if [ $test_j -eq 1 ]; then
        compare --null -t "$title" \
            --- "test -j 1" "$PLGHOST" test -j 1 "$LONG56" \
            --- "test -j 8" "$PLGHOST" test -j 8 "$LONG56"
        # The claim itself, from the medians of a run of its own.
        compare --null --json --- one "$PLGHOST" test -j 1 "$LONG56" --- eight "$PLGHOST" test -j 8 "$LONG56" \
            >"$OUT/test-j.json"
        if ! python3 - "$OUT/test-j.json" <<'PY'
import json, sys
runs = {c["label"]: c["wall_s"]["median"] for c in json.load(open(sys.argv[1]))["commands"]}
ratio = runs["eight"] / runs["one"]
print("test -j 8 median wall %.3f s against -j 1's %.3f s: %.2f of it (at most 0.5: %s)"
      % (runs["eight"], runs["one"], ratio, "yes" if ratio <= 0.5 else "NO"))
sys.exit(0 if ratio <= 0.5 else 1)
PY
        then
            echo "test -j 8 is not at most half of -j 1's wall time" >&2
            exit 1
        fi
        echo
    else
        skip "$title" "plghost test has no -j"
    fi
fi

# The threads a command starts: its clone calls, counted by strace in a run
# of its own (a thread start costs strace's stop, so none of the timed runs
# is traced). "-" without strace.
threads_started() {
    if ! command -v strace >/dev/null 2>&1; then
        echo "-"
        return
    fi
    strace -f -qq -c -e trace=clone,clone3 -o "$OUT/clones.txt" "$@" >/dev/null 2>&1 || true
    awk '$NF == "clone" || $NF == "clone3" { calls += $4 } END { print calls + 0 }' "$OUT/clones.txt"
    rm -f "$OUT"/k-*.raw
}

# "LABEL THREADS" for each command of compare's "--- LABEL ARGV..." list.
k_threads() {
    local label= word
    local command=()
    for word in "$@" ---; do
        if [ "$word" = --- ]; then
            [ -n "$label" ] && echo "$label $(threads_started "${command[@]}")"
            label=
            command=()
        elif [ -z "$label" ]; then
            label=$word
        else
            command+=("$word")
        fi
    done
}

# The side-by-side table of section k from compare's JSON and the thread
# counts (LABEL COUNT per line); labels are STREAM|OUTPUT|JOBS.
k_table() {
    python3 - "$1" "$2" "$3" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))
threads = dict(line.rsplit(" ", 1) for line in open(sys.argv[2]).read().splitlines())
cpus = int(sys.argv[3])
rows = {}
for c in runs["commands"]:
    stream, output, jobs = c["label"].split("|")
    rows[(stream, output, int(jobs))] = c
print("%d interleaved rounds after %d warm-up; %d CPUs, %s; load average %s" % (
    runs["repeats"], runs["warmup"], runs["nproc"], runs["cpu_model"], runs["load_average"]))
print("%-22s %-9s %3s  %-17s %6s  %6s %6s %6s %6s  %7s  %7s %7s  %6s" % (
    "stream", "output", "-j", "wall s med [min]", "CPU s", "wall×1", "CPU×1", "limit×", "floor×",
    "threads", "faults", "ctx sw", "RSS"))
for (stream, output, jobs), c in rows.items():
    one = rows[(stream, output, 1)]
    wall, cpu = c["wall_s"]["median"], c["cpu_s"]["median"]
    # The CPU limit: -j 1's CPU time shared by the threads the CPUs can run.
    limit = one["cpu_s"]["median"] / min(jobs, cpus)
    floor = rows.get((stream, "libFLAC", jobs))
    print("%-22s %-9s %3d  %6.3f [%6.3f]  %6.3f  %6.2f %6.2f %6.2f %6s  %7s  %7.0f %7.0f  %6.1f" % (
        stream, output, jobs, wall, c["wall_s"]["min"], cpu, wall / one["wall_s"]["median"],
        cpu / one["cpu_s"]["median"], wall / limit,
        "%.2f" % (wall / floor["wall_s"]["median"]) if floor and floor is not c else "-",
        threads.get(c["label"], "-"), c["page_faults"]["median"], c["context_switches"]["median"],
        c["max_rss_mib"]["median"]))
print("wall×1, CPU×1: against -j 1 of the same stream and output; limit×: the wall time against")
print("-j 1's CPU time shared by min(-j, %d) threads; floor×: against libFLAC++ alone on the same" % cpus)
print("segments and threads (output libFLAC: bare_flac_segments, which decodes and drops the PCM);")
print("threads: started, counted apart; RSS: peak MiB")
PY
}

if section k; then
    title="k. Segments side by side: streams, /dev/null and a new file, -j 1/4/8/cores, --no-md5-check"
    if [ $decode_j -eq 0 ] || [ $md5_option -eq 0 ]; then
        skip "$title" "plghost has no -j or no --no-md5-check"
    else
        cores=$(nproc)
        k_streams=("$LONG56" "$CLEAN30" "$SHIFTED30" "$SMALLBLOCK30")
        # One command line per stream, output and -j (compare's "--- LABEL
        # ARGV..."), each after the words of k_prefix.
        k_prefix=()
        k_rows() {
            local jobs_list=$1 outputs=$2 stream output jobs target
            shift 2
            for stream in "$@"; do
                for output in $outputs; do
                    for jobs in $jobs_list; do
                        target=/dev/null
                        [ "$output" = file ] && target=$OUT/k-$jobs.raw
                        printf '%s\n' --- "$(basename "$stream" .flac)|$output|$jobs" "${k_prefix[@]}" \
                            "$PLGHOST" decode -j "$jobs" --no-md5-check --format raw -o "$target" "$stream"
                    done
                done
            done
        }
        k_jobs=$(printf '%s\n' 1 4 8 "$cores" | sort -nu | tr '\n' ' ')
        mapfile -t rows < <(k_rows "$k_jobs" "/dev/null file" "${k_streams[@]}")
        for stream in "$LONG56" "$CLEAN30"; do
            for jobs in $k_jobs; do
                rows+=(--- "$(basename "$stream" .flac)|libFLAC|$jobs" "$BARE_SEGMENTS" "$jobs" "$stream")
            done
        done
        "$COMPARE" -r "$REPEATS" --null --json -a "rm -f $OUT/k-*.raw" "${rows[@]}" >"$OUT/k.json"
        k_threads "${rows[@]}" >"$OUT/k-threads.txt"
        {
            printf '== %s\n' "$title"
            k_table "$OUT/k.json" "$OUT/k-threads.txt" "$cores"
            for jobs in $k_jobs; do
                for stream in "${k_streams[@]}"; do
                    if ! cmp -s <("$PLGHOST" decode -j 1 --format raw -o - "$stream") \
                        <("$PLGHOST" decode -j "$jobs" --format raw -o - "$stream"); then
                        echo "outputs: -j 1 and -j $jobs of $(basename "$stream") DIFFER" >&2
                        exit 1
                    fi
                done
            done
            echo "outputs: -j $k_jobs of every stream are the same"
            for stream in "$LONG56" "$CLEAN30"; do
                sums=$(for jobs in $k_jobs; do "$BARE_SEGMENTS" "$jobs" "$stream" --check; done | sort -u | wc -l)
                if [ "$sums" -ne 1 ]; then
                    echo "floor: the segments of $(basename "$stream") decode otherwise at some -j" >&2
                    exit 1
                fi
            done
            echo "floor: the PCM's sum is the same at -j $k_jobs"
            echo
        } | tee "$BUILD/bench/section-k.txt"

        title="k. The wrong promises into a new file on four CPUs (taskset -c 0-3) beside four busy loops there"
        if [ "$cores" -lt 8 ] || ! command -v taskset >/dev/null 2>&1; then
            skip "$title" "needs taskset and 8 CPUs"
        else
            busy=()
            for cpu in 0 1 2 3; do
                taskset -c "$cpu" bash -c 'while :; do :; done' &
                busy+=($!)
            done
            trap 'kill "${busy[@]}" 2>/dev/null; rm -rf "$OUT"' EXIT
            k_prefix=(taskset -c 0-3)
            mapfile -t rows < <(k_rows "1 4 8 16" file "$CLEAN30" "$SHIFTED30" "$SMALLBLOCK30")
            "$COMPARE" -r "$REPEATS" --null --json -a "rm -f $OUT/k-*.raw" "${rows[@]}" >"$OUT/k-busy.json"
            k_threads "${rows[@]}" >"$OUT/k-busy-threads.txt"
            kill "${busy[@]}" 2>/dev/null
            wait "${busy[@]}" 2>/dev/null || true
            trap 'rm -rf "$OUT"' EXIT
            {
                printf '== %s\n' "$title"
                k_table "$OUT/k-busy.json" "$OUT/k-busy-threads.txt" 4
                echo
            } | tee -a "$BUILD/bench/section-k.txt"
        fi
    fi
fi
