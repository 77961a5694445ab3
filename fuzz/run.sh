#!/usr/bin/env bash
# fuzz/run.sh DURATION: builds both fuzz targets with clang in build-fuzz,
# gathers a seed corpus (the test-support songs, build/examples/*.nsf and
# ../shared/nsf/*.nsf when present) and runs each target for DURATION
# seconds (default 60). Findings land in build-fuzz/findings/.
set -euo pipefail
DURATION=${1:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-fuzz
JOBS=${JOBS:-8}

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCHIPLARK_FUZZ=ON -DCHIPLARK_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target fuzz_nsf_load fuzz_nsf_play fuzz_write_seeds

SEEDS=$BUILD/seeds
mkdir -p "$SEEDS" "$BUILD/findings" "$ROOT/fuzz-corpus-load" "$ROOT/fuzz-corpus-play"
"$BUILD/fuzz/fuzz_write_seeds" "$SEEDS"
for f in "$ROOT"/build/examples/*.nsf "$ROOT"/../shared/nsf/*.nsf; do
  [ -f "$f" ] && cp "$f" "$SEEDS/"
done

status=0
for target in load play; do
  echo "== fuzz_nsf_$target for ${DURATION}s"
  "$BUILD/fuzz/fuzz_nsf_$target" -max_total_time="$DURATION" -max_len=65536 -timeout=10 \
      -artifact_prefix="$BUILD/findings/$target-" -print_final_stats=1 \
      "$ROOT/fuzz-corpus-$target" "$SEEDS" || status=1
done
exit $status
