#!/usr/bin/env bash
# bench/host_timing.sh [BUILD]: what the chiplark command costs on top of
# the core.
#   1. `chiplark export` of 60 s of the demo tune (median of 5 runs, wall
#      time including start-up, add-on loading and the WAV write), against
#      the core pipeline's own time for 60 s of the same tune, taken from
#      bench_pipeline's x_realtime counter. Budget: at most 10% over it.
#   2. `chiplark list` of a 76-song file (median of 5 runs). Budget: 50 ms.
# Exits non-zero when a budget is exceeded. BUILD defaults to ./build.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
JOBS=${JOBS:-8}
cmake --build "$BUILD" -j "$JOBS" --target chiplark chiplark_plugin examples bench_pipeline >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export XDG_CONFIG_HOME=$WORK/config   # default options: 44100 Hz, 16 bit
mkdir -p "$XDG_CONFIG_HOME"

python3 - "$BUILD" "$WORK" <<'PY'
import json, statistics, struct, subprocess, sys, time
build, work = sys.argv[1], sys.argv[2]
chiplark = f"{build}/host/chiplark"
demo = f"{build}/examples/demo.nsf"

def median_wall(args, runs=5):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - t)
    return statistics.median(times)

out = subprocess.run([f"{build}/bench/bench_pipeline", "--benchmark_filter=play_tune/demo$",
                      "--benchmark_format=json", "--benchmark_min_time=1"],
                     check=True, capture_output=True, text=True).stdout
bench = json.loads(out)["benchmarks"][0]
core = 60.0 / bench["x_realtime"]
export = median_wall([chiplark, "export", demo, "-o", f"{work}/demo.wav", "--seconds", "60"])
ratio = export / core
print(f"core pipeline, 60 s of demo: {core*1000:.1f} ms (bench_pipeline x_realtime {bench['x_realtime']:.0f})")
print(f"chiplark export, 60 s of demo: {export*1000:.1f} ms ({(ratio-1)*100:+.1f}% over the core; budget +10%)")

# A 76-song file: init and play routines that just return.
header = bytearray(0x80)
header[0:5] = b"NESM\x1a"
header[5], header[6], header[7] = 1, 76, 1
struct.pack_into("<HHH", header, 8, 0x8000, 0x8000, 0x8000)
header[0x0E:0x0E + 9] = b"76 songs\0"
struct.pack_into("<H", header, 0x6E, 16639)
with open(f"{work}/many.nsf", "wb") as f:
    f.write(bytes(header) + b"\x60")
lines = subprocess.run([chiplark, "list", f"{work}/many.nsf"], check=True,
                       capture_output=True, text=True).stdout.count("\n")
assert lines == 76, lines
listing = median_wall([chiplark, "list", f"{work}/many.nsf"])
print(f"chiplark list, 76 songs: {listing*1000:.1f} ms (budget 50 ms)")
sys.exit(0 if ratio <= 1.10 and listing < 0.050 else 1)
PY
