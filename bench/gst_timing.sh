#!/usr/bin/env bash
# bench/gst_timing.sh [BUILD]: what the GStreamer element costs against the
# command it runs.
#   1. `gst-launch-1.0 filesrc ! chiplarkdec ! fakesink` of a whole song
#      against `chiplark export` of the same song (7 runs each,
#      best wall time including start-up, and CPU time). Budget: at most 10%
#      over export.
#   2. bench_gst: time to the first buffer, a seek to 2:00, a whole song
#      in-process.
# Exits non-zero when the budget is exceeded. BUILD defaults to ./build.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
JOBS=${JOBS:-6}
cmake --build "$BUILD" -j "$JOBS" --target chiplark chiplark_plugin gstchiplark examples bench_gst >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export XDG_CONFIG_HOME=$WORK/config   # default options: 44100 Hz, 16 bit
export GST_PLUGIN_PATH=$BUILD/gst CHIPLARK_COMMAND=$BUILD/host/chiplark
export GST_REGISTRY=$WORK/registry.bin
mkdir -p "$XDG_CONFIG_HOME"
gst-inspect-1.0 chiplarkdec >/dev/null   # the registry scan, outside the timings

status=0
python3 - "$BUILD" "$WORK" <<'PY' || status=$?
import resource, shutil, statistics, subprocess, sys, time
build, work = sys.argv[1], sys.argv[2]

# Wall time (best and median of 7: the machine may be shared) and CPU time
# of the process with its children (the element's child included).
def timed(args, runs=7):
    walls, cpus = [], []
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        t = time.perf_counter()
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        walls.append(time.perf_counter() - t)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpus.append(after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)
    return min(walls), statistics.median(walls), statistics.median(cpus)

# The example tunes end after one to two minutes, a render of about 0.1 s,
# where start-up weighs most; "vrc7-10min" is the VRC7 tune given a length
# of 10:00 by a playlist beside a copy, to show the cost per second of sound.
shutil.copy(f"{build}/examples/vrc7.nsf", f"{work}/vrc7-10min.nsf")
with open(f"{work}/vrc7-10min.m3u", "w") as m3u:
    m3u.write("vrc7-10min.nsf::NSF,1,Ten minutes,10:00,,5\n")

worst = 0.0
for tune in ("vrc7", "demo", "mmc5", "vrc7-10min"):
    path = f"{work}/{tune}.nsf" if tune.endswith("min") else f"{build}/examples/{tune}.nsf"
    e = timed([f"{build}/host/chiplark", "export", path, "-o", f"{work}/{tune}.wav", "--force"])
    g = timed(["gst-launch-1.0", "-q", "filesrc", f"location={path}", "!", "chiplarkdec", "!",
               "fakesink"])
    ratio = g[0] / e[0]
    worst = max(worst, ratio)
    print(f"{tune}, whole song: chiplark export best {e[0]*1000:.1f} ms (median {e[1]*1000:.1f}, "
          f"CPU {e[2]*1000:.1f}); gst-launch to fakesink best {g[0]*1000:.1f} ms "
          f"(median {g[1]*1000:.1f}, CPU {g[2]*1000:.1f}): {(ratio-1)*100:+.1f}% (budget +10%)")
sys.exit(0 if worst <= 1.10 else 1)
PY
"$BUILD/bench/bench_gst" --benchmark_min_time=0.5
exit $status
