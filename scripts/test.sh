#!/usr/bin/env bash
# Installs the packages the build needs if they are missing, checks that every
# C++ source is formatted as .clang-format says, then builds the project and
# runs its whole test suite, checks that the plug-in builds and
# decodes against an installed copy of the runtime, runs the suite again in an
# ASan+UBSan build, in an i386 build and, built for s390x, mipsel and armhf,
# under qemu-user, and runs each fuzz target for a bounded time.
#   scripts/test.sh            everything
#   scripts/test.sh --quick    the normal build's tests, the installed-runtime check and the
#                              check that build/ installs the plug-in alone
# FUZZ_SECONDS (default 60) bounds the fuzz smoke run; JOBS (default: the
# number of cores) bounds the build and ctest; EMBEDDED_WHOLE_SUITES=1 runs
# plghost_tests on mipsel and armhf too.
# Each test binary gets a line with its counts per build; only what failed
# prints its output. The logs stay in each build folder (test-logs/).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=setup.sh
source "$ROOT/scripts/setup.sh"

quick=0
[ "${1:-}" = "--quick" ] && quick=1

# strace: a test sees the syncs around a replacement's rename (skipped without it).
packages=("${BASE_PACKAGES[@]}" clang-format strace)
[ $quick -eq 1 ] || packages+=(clang libclang-rt-14-dev)
need_packages "${packages[@]}"

# run_suite DIR KIND NAME CTEST_OPTIONS...: one ctest run, logged to
# DIR/test-logs/NAME.log; prints a line with the counts, and on failure the
# output of the failed tests (or the whole log when ctest did not finish).
run_suite() {
    local dir=$1 kind=$2 name=$3
    shift 3
    local log="$dir/test-logs/$name.log" rc=0
    ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout 600 "$@" >"$log" 2>&1 || rc=$?
    local summary
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" || true)
    if [ -z "$summary" ]; then
        printf '%-10s %-28s did not finish (ctest exit %d), log %s\n' "$kind" "$name" "$rc" "$log"
        cat "$log"
        return 1
    fi
    local failed total
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$summary")
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    printf '%-10s %-28s %5d passed %4d failed\n' "$kind" "$name" "$((total - failed))" "$failed"
    [ "$rc" -eq 0 ] && return 0
    # A test's output follows its result line; passed tests print none.
    awk '/^ *Start +[0-9]+: / { show = 0; next }
         /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { show = ($0 !~ / Passed +[0-9.]+ sec$/) }
         /^[0-9]+% tests passed/ { show = 1 }
         show' "$log"
    echo "(whole log: $log)"
    return 1
}

# run_suites DIR KIND [CTEST_OPTIONS...]: every test of the build, a run per
# test binary (the label its tests carry) and one for any test without a
# label; the options (an -E exclusion, say) go to each run.
run_suites() {
    local dir=$1 kind=$2 status=0 label
    shift 2
    rm -rf "$dir/test-logs"
    mkdir -p "$dir/test-logs"
    for label in $(ctest --test-dir "$dir" --print-labels | sed -n 's/^  //p'); do
        run_suite "$dir" "$kind" "$label" -L "^$label\$" "$@" || status=1
    done
    local unlabelled
    unlabelled=$(ctest --test-dir "$dir" -N -LE .)
    if ! grep -q '^Total Tests: 0$' <<<"$unlabelled"; then
        run_suite "$dir" "$kind" unlabelled -LE . "$@" || status=1
    fi
    return $status
}

# stage NAME: the heading of the next stage, after the time the last one took.
stage_started=$SECONDS
stage_name=
stage() {
    [ -n "$stage_name" ] && echo "   ($stage_name: $((SECONDS - stage_started)) s)"
    stage_started=$SECONDS
    stage_name=$1
    [ -n "$1" ] && echo "== $1"
    return 0
}

stage "source format"
"$ROOT/scripts/check_format.sh"

# check_plain_install BUILD: BUILD, configured as the README's user does,
# installs the plug-in into the host folder and nothing else: none of the
# stand-in runtime (libavformat.so.51 ..., include/ffmpeg) beside a real FFmpeg.
check_plain_install() {
    local build=$1 prefix installed
    prefix=$(mktemp -d "$build/plain-install.XXXXXX")
    cmake --install "$build" --prefix "$prefix" >"$build/plain-install.log" 2>&1 \
        || { cat "$build/plain-install.log" >&2; echo "install into $prefix failed" >&2; return 1; }
    installed=$(cd "$prefix" && find . ! -type d | sort)
    rm -rf "$prefix"
    if [ "$installed" != "./host/libflacdec_plugin.plg" ]; then
        echo "cmake --install $build installs more than the plug-in:" >&2
        echo "$installed" >&2
        return 1
    fi
    echo "cmake --install $build installs host/libflacdec_plugin.plg alone"
}

stage "normal build"
# As a user configures it: the install options at their defaults (off),
# whatever an earlier run left in the cache.
configure_and_build "$ROOT/build" -DFLACDEC_INSTALL_HOST=OFF -DFLACDEC_INSTALL_RUNTIME=OFF
run_suites "$ROOT/build" normal

stage "plug-in built against an installed runtime"
"$ROOT/scripts/foreign_host_check.sh" "$ROOT/build"
check_plain_install "$ROOT/build"
if [ $quick -eq 1 ]; then
    stage ""
    exit 0
fi

stage "ASan+UBSan build"
configure_and_build "$ROOT/build-asan" -DFLACDEC_SANITIZE=ON -DFLACDEC_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    run_suites "$ROOT/build-asan" asan+ubsan

# cross_suite ARCH: the whole suite built with cmake/toolchains/ARCH.cmake in
# build-ARCH, after ARCH_packages has what the build needs, and run there.
cross_suite() {
    local arch=$1 dir="$ROOT/build-$1"
    "${arch}_packages"
    configure_and_build "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/$arch.cmake" -DFLACDEC_BENCH=OFF
    run_suites "$dir" "$arch"
}

stage "i386 build"
cross_suite i386

# ulimit -v bounds the address space of qemu itself, which reserves far
# more for its guest than plghost uses: no limit that one plghost thread
# lives with can be set from outside the emulator.
QEMU_ADDRESS_SPACE_BOUND='PlghostSegmentTrustLimits[.].*/AddressSpace|PlghostMemoryLimit[.]'

# The whole suite built for big-endian 64-bit s390x and run under qemu-user,
# against s390x libraries unpacked inside the build folder.
s390x_stage() {
    local dir="$ROOT/build-s390x"
    s390x_sysroot "$dir/sysroot"
    s390x_binfmt
    configure_and_build "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/s390x.cmake" \
        -DFLACDEC_S390X_SYSROOT="$dir/sysroot/root"
    echo "   skipped under qemu-user: $QEMU_ADDRESS_SPACE_BOUND (ulimit -v bounds the emulator, not plghost)"
    run_suites "$dir" s390x -E "$QEMU_ADDRESS_SPACE_BOUND"
}

stage "s390x build (under qemu-user)"
s390x_stage

# Everything built for 32-bit little-endian MIPS and 32-bit ARM, the
# embedded hosts of the generation, against libraries unpacked inside the
# build folder, and run under qemu-user: every suite but plghost_tests, which
# starts plghost some 350 times, each a new emulator, for about five minutes
# of two cores per machine, too much for CI beside s390x's whole suite.
# EMBEDDED_WHOLE_SUITES=1 runs it too, its emulator-bound cases left out.
embedded_stage() {
    local arch=$1 dir="$ROOT/build-$1" label status=0
    cross_sysroot "$arch" "$dir/sysroot"
    cross_binfmt "$arch"
    configure_and_build "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/$arch.cmake" \
        -DFLACDEC_SYSROOT="$dir/sysroot/root" -DFLACDEC_BENCH=OFF
    if [ "${EMBEDDED_WHOLE_SUITES:-0}" = 1 ]; then
        local emulator_bound=$QEMU_ADDRESS_SPACE_BOUND
        echo "   skipped under qemu-user: $emulator_bound (ulimit -v bounds the emulator, not plghost)"
        if [ "$arch" = mipsel ]; then
            # A test reads a killed plghost's status through the host's bash,
            # which sees the emulator die of the host's number for the
            # signal: SIGXFSZ is 25 there and 31 on MIPS.
            emulator_bound+='|PlghostFileSizeLimit[.]'
            echo "   skipped under qemu-user: PlghostFileSizeLimit[.] (the host's bash reports x86's SIGXFSZ, 25, not MIPS's 31)"
        fi
        run_suites "$dir" "$arch" -E "$emulator_bound"
        return
    fi
    rm -rf "$dir/test-logs"
    mkdir -p "$dir/test-logs"
    echo "   left out under qemu-user: plghost_tests (CI time; EMBEDDED_WHOLE_SUITES=1 runs it)"
    for label in $(ctest --test-dir "$dir" --print-labels | sed -n 's/^  //p'); do
        [ "$label" = plghost_tests ] && continue
        run_suite "$dir" "$arch" "$label" -L "^$label\$" || status=1
    done
    return $status
}

stage "mipsel build (under qemu-user)"
embedded_stage mipsel

stage "armhf build (under qemu-user)"
embedded_stage armhf

stage "fuzz smoke run"
configure_and_build "$ROOT/build-fuzz" -DFLACDEC_FUZZ=ON -DBUILD_TESTING=OFF -DFLACDEC_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
"$ROOT/fuzz/run_fuzz.sh" "$ROOT/build-fuzz" "${FUZZ_SECONDS:-60}"
stage ""
echo "== all tests passed"
