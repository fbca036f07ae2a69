#!/usr/bin/env bash
# Builds the plug-in as a host's own FFmpeg would: the project's runtime
# (headers and libraries), installed from BUILD into a staging folder, stands
# in for that FFmpeg. The plug-in built against it is dropped into the
# installed host folder, and its decode of a corpus file must equal the main
# build's.
#   scripts/foreign_host_check.sh BUILD   (BUILD built already)
# The staging install needs FLACDEC_INSTALL_HOST and FLACDEC_INSTALL_RUNTIME
# on; BUILD is configured with them on for that install only and then set
# back as it was, so that a later `cmake --install BUILD` installs what the
# user asked for (by default the plug-in alone), not the stand-in runtime.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=setup.sh
source "$ROOT/scripts/setup.sh"

build=$1
stage="$build/staging"
foreign="$build/foreign-plugin"
rm -rf "$stage" "$foreign"
cached() { sed -n "s/^$1:BOOL=//p" "$build/CMakeCache.txt"; }
install_host=$(cached FLACDEC_INSTALL_HOST)
install_runtime=$(cached FLACDEC_INSTALL_RUNTIME)
set_install_options() {
    cmake -S "$ROOT" -B "$build" -DFLACDEC_INSTALL_HOST="$1" -DFLACDEC_INSTALL_RUNTIME="$2" \
        >"$build/install-configure.log" 2>&1 \
        || { cat "$build/install-configure.log" >&2; echo "cmake configure failed for $build" >&2; return 1; }
}
trap 'set_install_options "${install_host:-OFF}" "${install_runtime:-OFF}"' EXIT
set_install_options ON ON
cmake --install "$build" --prefix "$stage" >"$build/install.log" 2>&1 \
    || { cat "$build/install.log" >&2; echo "install into $stage failed" >&2; exit 1; }
set_install_options "${install_host:-OFF}" "${install_runtime:-OFF}"
trap - EXIT

configure_and_build "$foreign" -DFLACDEC_HOST_FFMPEG="$stage"
cp "$foreign/bin/libflacdec_plugin.plg" "$stage/host/"

fixture="$ROOT/tests/corpus/subset/01 - blocksize 4096.flac"
"$build/bin/plghost" decode "$fixture" -o "$stage/expected.wav"
"$stage/host/plghost" decode "$fixture" -o "$stage/foreign.wav"
cmp "$stage/expected.wav" "$stage/foreign.wav"
echo "plug-in built against the staged runtime decodes as the main build's"
