#!/usr/bin/env bash
# Opens the configuration window on a real X server (Xvfb): the window must
# appear with its title, close when asked through its close box, and the
# command must then exit 0. Exit 77 (skipped) when Xvfb or xdotool is missing.
# usage: xvfb_prefs.sh CHIPLARK X11_CLOSE
set -u
chiplark=$1
x11_close=$2
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -x "$x11_close" ] || { echo "skipped: no X11 close helper"; exit 77; }

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  # SDL turns SIGTERM into a quit event that the display loop does not
  # take, so a command that hangs is stopped with SIGKILL.
  [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM INT

# Xvfb picks a free display number itself and writes it to the fd.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$work/settings"
# Under LeakSanitizer: SDL's X11 start-up leaks inside the system's D-Bus library.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/lsan.supp"

"$chiplark" prefs >"$work/out.log" 2>&1 &
app_pid=$!

window=
for _ in $(seq 100); do
  window=$(xdotool search --name '^chiplark Configuration$' 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "FAIL: no window titled \"chiplark Configuration\" appeared"
  cat "$work/out.log"
  exit 1
fi
echo "window $window: $(xdotool getwindowname "$window") $(xdotool getwindowgeometry "$window" | tr '\n' ' ')"

"$x11_close" "$window" || { echo "FAIL: could not send the close request"; exit 1; }
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "FAIL: chiplark prefs is still running after the close request"
  cat "$work/out.log"
  exit 1
fi
wait "$app_pid"
status=$?
app_pid=
[ "$status" -eq 0 ] || { echo "FAIL: chiplark prefs exited $status"; cat "$work/out.log"; exit 1; }
echo "closed on request, exit 0"
