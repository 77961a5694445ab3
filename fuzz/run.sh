#!/usr/bin/env bash
# fuzz/run.sh [SCALE]: builds the fuzz targets with clang in build-fuzz,
# gathers a seed corpus (the test-support songs, build/examples/*.nsf and
# ../shared/nsf/*.nsf when present) and runs each target for its time:
#   fuzz_nsf_load 30 s, fuzz_nsf_play 60 s, fuzz_plugin_address 15 s,
#   fuzz_plugin_options 15 s, fuzz_sound 20 s, fuzz_cpu 20 s, fuzz_nsfe 15 s,
#   fuzz_m3u 15 s, each multiplied by SCALE (default 1; at least 1 s).
# Findings land in build-fuzz/findings/ and make the script fail.
set -euo pipefail
SCALE=${1:-1}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-fuzz
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
TARGETS="fuzz_nsf_load:30 fuzz_nsf_play:60 fuzz_plugin_address:15 fuzz_plugin_options:15 fuzz_sound:20 fuzz_cpu:20 fuzz_nsfe:15 fuzz_m3u:15"

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCHIPLARK_FUZZ=ON -DCHIPLARK_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target fuzz_write_seeds \
  $(for t in $TARGETS; do echo "${t%%:*}"; done)

SEEDS=$BUILD/seeds
mkdir -p "$SEEDS" "$BUILD/findings"
"$BUILD/fuzz/fuzz_write_seeds" "$SEEDS"
for f in "$ROOT"/build/examples/*.nsf "$ROOT"/../shared/nsf/*.nsf; do
  [ -f "$f" ] && cp "$f" "$SEEDS/"
done

status=0
for t in $TARGETS; do
  target=${t%%:*}
  seconds=$(awk -v s="${t##*:}" -v k="$SCALE" 'BEGIN { v = int(s * k); print (v < 1 ? 1 : v) }')
  corpus=$BUILD/corpus-$target
  mkdir -p "$corpus"
  # The song fuzzers start from the NSF seeds; the text fuzzers from nothing.
  seeds=""
  case $target in fuzz_nsf_*|fuzz_nsfe) seeds=$SEEDS ;; esac
  echo "== $target for ${seconds}s"
  "$BUILD/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
      -artifact_prefix="$BUILD/findings/$target-" -print_final_stats=1 \
      "$corpus" $seeds 2>&1 | grep -E "^(==|#[0-9]+ *DONE|stat::number_of_executed_units|SUMMARY|ERROR|Done)" || true
  if ls "$BUILD/findings/$target-"* >/dev/null 2>&1; then
    echo "$target: findings in $BUILD/findings/"; status=1
  fi
done
exit $status
