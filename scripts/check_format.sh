#!/usr/bin/env bash
# Fails, naming the files, when a tracked C++ source differs from what
# clang-format makes of it under the tree's .clang-format. Tables that read
# better wide opt out between "// clang-format off" and "// clang-format on".
#   scripts/check_format.sh [CLANG_FORMAT]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
FORMAT=${1:-clang-format}
cd "$ROOT"
differ=()
while IFS= read -r -d '' file; do
    "$FORMAT" --style=file "$file" | cmp -s - "$file" || differ+=("$file")
done < <(git ls-files -z '*.cpp' '*.h')
if [ ${#differ[@]} -gt 0 ]; then
    echo "these files differ from $FORMAT's output (run: $FORMAT -i FILE):" >&2
    printf '  %s\n' "${differ[@]}" >&2
    exit 1
fi
echo "$(git ls-files '*.cpp' '*.h' | wc -l) C++ files formatted as .clang-format says"
