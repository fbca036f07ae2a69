#!/usr/bin/env bash
# Builds the plug-in and its host if needed, then runs plghost on the demo FLAC
# file (which the build encodes from a synthesised signal): the probe scores,
# the stream's parameters and tags, and a decode through the plug-in to WAV.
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
# The WAV is this script's own output: a run after the first replaces it.
"$PLGHOST" decode -y -o "$OUT" "$DEMO"
echo "Decoded $DEMO to $OUT ($(stat -c %s "$OUT") bytes)"
