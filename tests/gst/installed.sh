#!/bin/sh
# The plug-in as a user meets it: installed with `cmake --install` into a
# scratch prefix, found through GST_PLUGIN_PATH alone (no CHIPLARK_COMMAND:
# the element finds bin/chiplark under its own prefix), and driven by
# GStreamer's own tools.
#
#   installed.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
demo=$build/examples/demo.nsf
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
plugins=$(dirname "$(find "$scratch/prefix" -name libgstchiplark.so)")
mkdir "$scratch/home"

run() { env -i PATH=/usr/bin:/bin HOME="$scratch/home" GST_PLUGIN_PATH="$plugins" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
has() { grep -F -q -- "$2" "$1" || { echo "--- $1:" >&2; cat "$1" >&2; fail "no '$2' in $1"; }; }

# gst-inspect lists the element, its class, rank and properties.
run gst-inspect-1.0 chiplarkdec >"$scratch/inspect.txt" 2>&1 || fail "gst-inspect-1.0 chiplarkdec"
for word in "primary" "Codec/Decoder/Audio" "audio/x-nsf" "audio/x-nsfe" \
            "song " "rate " "filter " "mute "; do
  has "$scratch/inspect.txt" "$word"
done
run gst-inspect-1.0 chiplarksrc >"$scratch/src.txt" 2>&1 || fail "gst-inspect-1.0 chiplarksrc"
has "$scratch/src.txt" "nsf"

# The samples of a WAV file as raw bytes, read back by GStreamer's parser.
raw() { run gst-launch-1.0 -q filesrc location="$1" ! wavparse ! filesink location="$2" ||
          fail "reading $1"; }

# The installed command's export, against three pipelines users build.
run "$scratch/prefix/bin/chiplark" export "nsf://$demo?2" -o "$scratch/export.wav" >/dev/null
raw "$scratch/export.wav" "$scratch/export.raw"
run gst-launch-1.0 -q filesrc location="$demo" ! chiplarkdec song=2 ! wavenc \
  ! filesink location="$scratch/dec.wav" || fail "filesrc ! chiplarkdec"
run gst-launch-1.0 -q playbin "uri=nsf://$demo?2" \
  audio-sink="wavenc ! filesink location=$scratch/playbin.wav" || fail "playbin nsf://"
run "$scratch/prefix/bin/chiplark" export "$demo" -o "$scratch/export1.wav" >/dev/null
raw "$scratch/export1.wav" "$scratch/export1.raw"
run gst-launch-1.0 -q filesrc location="$demo" ! decodebin ! wavenc \
  ! filesink location="$scratch/decodebin.wav" || fail "filesrc ! decodebin"
[ "$(wc -c <"$scratch/export.raw")" -gt 1000000 ] || fail "chiplark export wrote too little"
for out in dec playbin; do
  raw "$scratch/$out.wav" "$scratch/$out.raw"
  cmp -s "$scratch/export.raw" "$scratch/$out.raw" || fail "$out: not the samples of chiplark export"
done
raw "$scratch/decodebin.wav" "$scratch/decodebin.raw"
cmp -s "$scratch/export1.raw" "$scratch/decodebin.raw" || fail "decodebin: not the samples of chiplark export"

# gst-play with one song's address, then with an M3U of every song.
sink="fakesink sync=false"
run gst-play-1.0 --no-interactive --audiosink="$sink" "nsf://$demo?2" >"$scratch/play.txt" 2>&1 ||
  fail "gst-play-1.0 nsf://"
has "$scratch/play.txt" "Now playing nsf://$demo?2"
if grep -q ERROR "$scratch/play.txt"; then cat "$scratch/play.txt" >&2; fail "gst-play-1.0 nsf://"; fi
run "$scratch/prefix/bin/chiplark" list --playlist "$demo" >"$scratch/songs.m3u"
run gst-play-1.0 --no-interactive --audiosink="$sink" --playlist "$scratch/songs.m3u" \
  >"$scratch/playlist.txt" 2>&1 || fail "gst-play-1.0 --playlist"
# gst-play takes every line for an entry, comments too: those fail on their
# own, the songs must play, in order.
grep -F "Now playing nsf://" "$scratch/playlist.txt" >"$scratch/played.txt" || true
printf 'Now playing nsf://%s?1\nNow playing nsf://%s?2\n' "$demo" "$demo" >"$scratch/wanted.txt"
cmp -s "$scratch/played.txt" "$scratch/wanted.txt" || { cat "$scratch/playlist.txt" >&2; fail "--playlist order"; }
if grep ERROR "$scratch/playlist.txt" | grep -q -F "nsf"; then
  cat "$scratch/playlist.txt" >&2; fail "a song of the playlist failed"
fi

# gst-discoverer sees the length with its fade (export's samples at 44100
# Hz, 16 bits), and the tags.
ns=$(( $(wc -c <"$scratch/export1.raw") / 2 * 1000000000 / 44100 ))
duration=$(printf '%d:%02d:%02d.%09d' $((ns / 3600000000000)) $((ns / 60000000000 % 60)) \
  $((ns / 1000000000 % 60)) $((ns % 1000000000)))
run gst-discoverer-1.0 -v "$demo" >"$scratch/discover.txt" 2>&1 || fail "gst-discoverer-1.0"
for line in "Duration: $duration" "Seekable: yes" "title: chiplark demo [1/2]" \
            "album: chiplark demo" "artist: the chiplark developers" "audio codec: NSF" \
            "track number: 1" "track count: 2" "comment: sound chips: APU"; do
  has "$scratch/discover.txt" "$line"
done
echo "installed plug-in: all checks passed"
