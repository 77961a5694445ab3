#!/usr/bin/env bash
# tools/check-format.sh: fails when a tracked C or C++ source differs from
# the house style in .clang-format; prints what would change.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
"$CLANG_FORMAT" --dry-run -Werror --style=file "${files[@]}"
echo "format: ${#files[@]} files as .clang-format wants them"
