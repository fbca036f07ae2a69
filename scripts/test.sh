#!/usr/bin/env bash
# Installs the packages the build needs if they are missing, then builds the
# project and runs its whole test suite, checks that the plug-in builds and
# decodes against an installed copy of the runtime, runs the suite again in an
# ASan+UBSan build, and runs each fuzz target for a bounded time.
#   scripts/test.sh            everything
#   scripts/test.sh --quick    the normal build's tests and the installed-runtime check
# FUZZ_SECONDS (default 60) bounds the fuzz smoke run.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=setup.sh
source "$ROOT/scripts/setup.sh"

quick=0
[ "${1:-}" = "--quick" ] && quick=1

packages=("${BASE_PACKAGES[@]}")
[ $quick -eq 1 ] || packages+=(clang libclang-rt-14-dev)
need_packages "${packages[@]}"

run_ctest() {
    ctest --test-dir "$1" --output-on-failure -j "$JOBS" --timeout 600
}

echo "== normal build"
configure_and_build "$ROOT/build" -DFLACDEC_INSTALL_HOST=ON
run_ctest "$ROOT/build"

echo "== plug-in built against an installed runtime"
"$ROOT/scripts/foreign_host_check.sh" "$ROOT/build"
[ $quick -eq 1 ] && exit 0

echo "== ASan+UBSan build"
configure_and_build "$ROOT/build-asan" -DFLACDEC_SANITIZE=ON -DFLACDEC_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    run_ctest "$ROOT/build-asan"

echo "== fuzz smoke run"
configure_and_build "$ROOT/build-fuzz" -DFLACDEC_FUZZ=ON -DBUILD_TESTING=OFF -DFLACDEC_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
"$ROOT/fuzz/run_fuzz.sh" "$ROOT/build-fuzz" "${FUZZ_SECONDS:-60}"
echo "== all tests passed"
