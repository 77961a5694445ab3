#!/usr/bin/env bash
# tools/format.sh: rewrites every tracked C and C++ source in the house style
# of .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
"$CLANG_FORMAT" -i --style=file "${files[@]}"
