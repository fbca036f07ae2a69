#!/usr/bin/env bash
# The main job: build if needed, then decode the demo FLAC file (encoded by the
# build from a synthesised signal) through the plug-in to WAV and show its info.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=setup.sh
source "$ROOT/scripts/setup.sh"

need_packages "${BASE_PACKAGES[@]}"
mkdir -p "$ROOT/build"
configure_and_build "$ROOT/build"

PLGHOST="$ROOT/build/bin/plghost"
DEMO="$ROOT/build/demo/demo.flac"
OUT="$ROOT/build/demo/demo.wav"
"$PLGHOST" probe "$DEMO"
"$PLGHOST" info "$DEMO"
"$PLGHOST" decode -o "$OUT" "$DEMO"
echo "Decoded $DEMO to $OUT ($(stat -c %s "$OUT") bytes)"
