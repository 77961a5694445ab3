#!/usr/bin/env python3
"""`chiplark play` as a user meets it: under a pseudo-terminal with keys, with
signals, through a pipe, and remote-controlled over a private session bus.

usage: test_play.py CHIPLARK DEMO_NSF [unittest arguments]

Audio goes to SDL's disk driver writing /dev/null, which plays in real time.
"""
import array
import fcntl
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

CHIPLARK = DEMO = None

# The status line: "[2/5] 0:12 / 2:30  vol 80%  paused  Title".
STATUS = re.compile(r"\[(\d+)/(\d+)\] (\d+):(\d\d)(?: / \d+:\d\d)?  vol (\d+)%(  paused|  stopped)?")
ESCAPES = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def base_env(tmp):
    env = dict(os.environ)
    env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="/dev/null",
               XDG_CONFIG_HOME=os.path.join(tmp, "config"), XDG_RUNTIME_DIR=tmp)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("NO_COLOR", None)
    # Under ThreadSanitizer: GLib's own thread ordering is invisible to it.
    supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tsan.supp")
    env["TSAN_OPTIONS"] = ":".join(filter(None, [env.get("TSAN_OPTIONS"), "suppressions=" + supp]))
    return env


class TerminalRun:
    """chiplark with a pseudo-terminal as its controlling terminal and
    standard input, output and error, like a shell's foreground job."""

    def __init__(self, args, env, command=None):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, b"\x18\x00\x78\x00\x00\x00\x00\x00")  # 24x120
        self.modes_before = termios.tcgetattr(self.slave)

        def take_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # Ctrl-\ dumps no core here

        self.proc = subprocess.Popen(command or [CHIPLARK, "play"] + args, stdin=self.slave,
                                     stdout=self.slave, stderr=self.slave, env=env,
                                     start_new_session=True, preexec_fn=take_terminal)
        self.output = b""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.output += data

    def text(self):
        with self.lock:
            return self.output.decode("utf-8", "replace")

    def status(self):
        """The latest status line drawn, as a match, or None."""
        matches = list(STATUS.finditer(ESCAPES.sub("", self.text())))
        return matches[-1] if matches else None

    def wait_status(self, test, what, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            s = self.status()
            if s is not None and test(s):
                return s
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError("no status line with %s; output: %r" % (what, self.text()[-400:]))

    def wait_text(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.text():
                return
            time.sleep(0.05)
        raise AssertionError("no %r in the output: %r" % (text, self.text()[-400:]))

    def send(self, keys):
        os.write(self.master, keys)

    def finish(self, timeout=10.0):
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise
        self.modes_after = termios.tcgetattr(self.slave)
        os.close(self.slave)
        self.reader.join(2)
        os.close(self.master)
        return rc

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def crafted_title(folder, title):
    """The demo tune with another title: the header's 32-byte field at $0E."""
    with open(DEMO, "rb") as f:
        data = bytearray(f.read())
    data[0x0E:0x2E] = title.ljust(32, b"\0")[:32]
    path = os.path.join(folder, "crafted.nsf")
    with open(path, "wb") as f:
        f.write(data)
    return path


def read_text(path):
    with open(path) as f:
        return f.read()


def seconds(status):
    return int(status.group(3)) * 60 + int(status.group(4))


class PlayTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="chiplark-play-")
        self.env = base_env(self.tmp)
        self.runs = []

    def tearDown(self):
        for r in self.runs:
            r.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def terminal(self, args, env=None):
        r = TerminalRun(args, env or self.env)
        self.runs.append(r)
        return r


class Keys(PlayTest):
    def test_keys_change_song_pause_seek_volume_and_quit(self):
        t = self.terminal(["--all", DEMO, "--seconds", "60", "--fade", "0"])
        t.wait_status(lambda s: s.group(1) == "1" and s.group(2) == "2", "song 1 of 2")

        t.send(b"n")
        t.wait_status(lambda s: s.group(1) == "2", "song 2")
        t.send(b"p")
        t.wait_status(lambda s: s.group(1) == "1", "song 1 again")

        # Arrow keys as terminals send them, in normal and in application
        # cursor mode; the seek is rendered, not waited for.
        t.send(b"\x1b[C")
        t.wait_status(lambda s: seconds(s) >= 10, "a seek of 10 s", timeout=5)
        t.send(b"\x1bOC")
        t.wait_status(lambda s: seconds(s) >= 20, "a second seek", timeout=5)
        t.send(b"\x1b[D")
        t.wait_status(lambda s: 10 <= seconds(s) < 20, "a seek back", timeout=5)

        t.send(b" ")
        paused = t.wait_status(lambda s: s.group(6) == "  paused", "paused")
        time.sleep(1.5)
        self.assertEqual(seconds(t.status()), seconds(paused), "time went on while paused")
        t.send(b" ")
        t.wait_status(lambda s: s.group(6) is None and seconds(s) > seconds(paused), "playing again")

        t.send(b"--")
        t.wait_status(lambda s: s.group(5) == "80", "volume 80%")
        t.send(b"+++")
        t.wait_status(lambda s: s.group(5) == "100", "volume back at its top")

        t.send(b"q")
        self.assertEqual(t.finish(), 0, t.text())
        self.assertEqual(t.modes_after, t.modes_before)
        # Nothing typed was echoed, no part of an escape sequence printed.
        text = ESCAPES.sub("", t.text())
        self.assertNotIn("[C", text)
        self.assertNotIn("OC", text)
        self.assertNotIn("\x1b", text)
        # The cursor is shown again and the status line ended.
        self.assertTrue(t.text().endswith("\x1b[?25h") or "\x1b[?25h" in t.text()[-20:], repr(t.text()[-40:]))

    def test_volume_scales_the_samples_from_the_moment_it_changes(self):
        # 16-bit signed samples scale toward 0, 8-bit unsigned ones toward 128,
        # both rounded toward the centre.
        cases = [
            ("16-bit", [], "h", 0, 44100),
            ("8-bit", ["--bits", "8", "--rate", "22050"], "B", 128, 22050),
        ]
        for name, options, code, centre, rate in cases:
            with self.subTest(name):
                self.check_volume(options, code, centre, rate)

    def check_volume(self, options, code, centre, rate):
        stream = os.path.join(self.tmp, "device.raw")
        song = os.path.join(self.tmp, "song.raw")
        subprocess.run([CHIPLARK, "export", DEMO, "-o", song, "--seconds", "5", "--fade", "0", "--force"] + options,
                       capture_output=True, env=self.env, timeout=20, check=True)
        t = self.terminal([DEMO, "--seconds", "5", "--fade", "0"] + options, dict(self.env, SDL_DISKAUDIOFILE=stream))
        t.wait_status(lambda s: seconds(s) >= 1, "a second played")
        t.send(b"-----")
        t.wait_status(lambda s: s.group(5) == "50", "volume 50%")
        self.assertEqual(t.finish(timeout=10), 0, t.text())
        with open(song, "rb") as f:
            want = array.array(code, f.read())
        with open(stream, "rb") as f:
            got = array.array(code, f.read())
        start = got.tobytes().find(want[:2000].tobytes()) // want.itemsize
        self.assertGreaterEqual(start, 0)

        def scaled(sample, volume):  # as the player scales: rounded toward the centre
            offset = sample - centre
            return centre + (abs(offset) * volume // 100) * (1 if offset >= 0 else -1)

        # Every sample the song's own, at 100% and then at lower volumes
        # that never go back up, and the last second at 50%: the part that
        # was queued when the key came is played once, at the new volume.
        volume = 100
        for i, sample in enumerate(want):
            while volume >= 50 and got[start + i] != scaled(sample, volume):
                volume -= 10
            self.assertGreaterEqual(volume, 50, "sample %d is not the song's at any volume" % i)
        self.assertEqual(volume, 50)
        self.assertEqual(got[start + len(want) - rate:start + len(want)],
                         array.array(code, (scaled(x, 50) for x in want[-rate:])))

    def test_song_end_moves_on_without_a_key(self):
        t = self.terminal(["--all", DEMO, "--seconds", "1", "--fade", "0"])
        t.wait_status(lambda s: s.group(1) == "2", "song 2 after song 1 ended")
        self.assertEqual(t.finish(), 0, t.text())
        self.assertEqual(t.modes_after, t.modes_before)

    def test_a_length_found_while_rendering_reaches_the_status_line(self):
        # Nothing gives the demo's length up front: it is found from its
        # loop, which a seek renders through at full speed.
        t = self.terminal([DEMO])
        t.wait_status(lambda s: s.group(0).count(":") == 1, "a status without a length")
        t.send(b"\x1b[C" * 6)
        t.wait_status(lambda s: s.group(0).count(":") == 2, "the length found", timeout=5)
        t.send(b"q")
        self.assertEqual(t.finish(), 0, t.text())

    def test_title_bytes_are_escaped_and_no_color_is_respected(self):
        crafted = crafted_title(self.tmp, b"Bad\x1b]0;pwned\x07Title")
        for no_color, styled in (("", True), ("1", False)):
            with self.subTest(NO_COLOR=no_color):
                t = self.terminal([crafted, "--seconds", "60", "--fade", "0"], dict(self.env, NO_COLOR=no_color))
                t.wait_text("Bad\\x1b]0;pwned\\x07Title")
                t.send(b"q")
                self.assertEqual(t.finish(), 0)
                self.assertNotIn("\x1b]", t.text())
                self.assertNotIn("\x07", t.text())
                self.assertEqual("\x1b[1m" in t.text(), styled)


class Signals(PlayTest):
    def test_signals_restore_the_terminal_and_give_128_plus_n(self):
        cases = [
            ("Ctrl-C typed", lambda t: t.send(b"\x03"), 130),
            ("SIGTERM", lambda t: t.proc.send_signal(signal.SIGTERM), 128 + signal.SIGTERM),
            ("SIGHUP", lambda t: t.proc.send_signal(signal.SIGHUP), 128 + signal.SIGHUP),
            # Ctrl-\ keeps its default action, a quit by the signal itself.
            ("Ctrl-\\ typed", lambda t: t.send(b"\x1c"), -signal.SIGQUIT),
        ]
        for name, stop, rc in cases:
            with self.subTest(name):
                t = self.terminal([DEMO, "--seconds", "60", "--fade", "0"])
                t.wait_status(lambda s: True, "a status line")
                stop(t)
                self.assertEqual(t.finish(), rc, t.text())
                self.assertEqual(t.modes_after, t.modes_before)
                self.assertIn("\x1b[?25h", t.text())

    def test_ctrl_z_gives_the_terminal_back_while_stopped(self):
        # A stop needs a shell: the kernel ignores Ctrl-Z in a process group
        # with no parent to take the terminal. bash with job control takes
        # it, waits, and brings the player back with fg.
        script = ('set -m; "$@"; echo "[stopped $?]"; sleep 1; echo "[fg]"; fg; echo "[rc $?]"')
        t = TerminalRun([], self.env, ["bash", "-c", script, "bash", CHIPLARK, "play", DEMO,
                                       "--seconds", "60", "--fade", "0"])
        self.runs.append(t)
        t.wait_status(lambda s: True, "a status line")
        t.send(b"\x1a")
        t.wait_text("[stopped 148]")
        self.assertEqual(termios.tcgetattr(t.slave), t.modes_before)
        self.assertIn("\x1b[?25h", t.text())
        t.wait_text("[fg]")
        time.sleep(0.5)
        self.assertEqual(termios.tcgetattr(t.slave)[3] & termios.ECHO, 0, "keys echo after fg")
        t.send(b"q")
        t.wait_text("[rc 0]")
        self.assertEqual(t.finish(), 0, t.text())
        self.assertEqual(t.modes_after, t.modes_before)


class Pipe(PlayTest):
    def test_without_a_terminal_one_plain_line_per_song(self):
        crafted = crafted_title(self.tmp, b"Crafted\x1b[2J")
        r = subprocess.run([CHIPLARK, "play", "--all", DEMO, crafted, "--seconds", "0.5", "--fade", "0"],
                           stdin=subprocess.DEVNULL, capture_output=True, env=self.env, timeout=20)
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        self.assertNotIn("\x1b", out + r.stderr.decode())
        self.assertNotIn("\r", out)
        lines = out.splitlines()
        self.assertEqual(len(lines), 4, out)
        self.assertRegex(lines[0], r"^1/4 chiplark demo")
        self.assertRegex(lines[1], r"^2/4 chiplark demo")
        self.assertRegex(lines[2], r"^3/4 Crafted\\x1b\[2J")

    def test_songs_follow_each_other_without_a_gap(self):
        # What the device was given must be the songs back to back, sample
        # for sample as `export --all` renders them in one process (the sound
        # unit's noise generator runs on from song to song, so a song
        # rendered alone differs); a drain between songs would put the
        # device's silence in between.
        stream = os.path.join(self.tmp, "device.raw")
        env = dict(self.env, SDL_DISKAUDIOFILE=stream)
        r = subprocess.run([CHIPLARK, "play", "--all", DEMO, "--seconds", "1", "--fade", "0"],
                           stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=20)
        self.assertEqual(r.returncode, 0, r.stderr)
        folder = os.path.join(self.tmp, "songs") + "/"
        os.mkdir(folder)
        subprocess.run([CHIPLARK, "export", "--all", DEMO, "-o", folder, "--format", "raw", "--seconds", "1",
                        "--fade", "0"], capture_output=True, env=self.env, timeout=20, check=True)
        songs = b""
        for name in sorted(os.listdir(folder)):
            with open(folder + name, "rb") as f:
                songs += f.read()
        with open(stream, "rb") as f:
            played = f.read()
        self.assertEqual(len(songs), 2 * 2 * 44100)
        start = played.find(songs[:4000])
        self.assertGreaterEqual(start, 0, "the first song is not in the device's stream")
        self.assertTrue(played[start:start + len(songs)] == songs, "the songs are not back to back")

    def test_a_bad_entry_is_reported_and_the_rest_still_plays(self):
        missing = os.path.join(self.tmp, "missing.nsf")
        r = subprocess.run([CHIPLARK, "play", missing, DEMO, "--seconds", "0.3", "--fade", "0"],
                           stdin=subprocess.DEVNULL, capture_output=True, env=self.env, timeout=20)
        self.assertEqual(r.returncode, 1)
        self.assertIn(missing, r.stderr.decode())
        self.assertEqual(len(r.stderr.decode().splitlines()), 1, r.stderr)
        self.assertIn("1/1 chiplark demo", r.stdout.decode())

    def test_shuffle_and_repeat(self):
        # Two passes over two songs: --repeat goes round, --seconds bounds each.
        p = subprocess.Popen([CHIPLARK, "play", "--all", "--repeat", "--shuffle", DEMO,
                              "--seconds", "0.3", "--fade", "0"], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        lines = [p.stdout.readline().decode() for _ in range(4)]
        p.send_signal(signal.SIGINT)
        p.communicate(timeout=5)
        self.assertEqual(p.returncode, 130)
        songs = [l.split()[2:] for l in lines]
        self.assertEqual(len({tuple(s) for s in songs[:2]}), 2, lines)   # both songs in each pass
        self.assertEqual(len({tuple(s) for s in songs[2:]}), 2, lines)


class ListScan(PlayTest):
    def test_the_scan_bar_counts_every_file_and_is_cleared_before_each_line(self):
        r = TerminalRun([], self.env, command=[CHIPLARK, "list", "--scan", DEMO, DEMO])
        self.runs.append(r)
        self.assertEqual(r.finish(), 0, r.text())
        out = r.text()
        self.assertIn("song 4 of 4", out)
        self.assertIn("scanning [###############.....] song 4 of 4", out)
        rows = [m.start() for m in re.finditer("nsf://", out)]
        self.assertEqual(len(rows), 4, out)
        for at in rows:
            self.assertEqual(out[at - 4:at], "\r\x1b[K", out)
        self.assertNotIn("scanning", out[rows[-1]:])


class Mpris(PlayTest):
    NAME = "org.mpris.MediaPlayer2.chiplark"

    def setUp(self):
        super().setUp()
        for tool in ("dbus-daemon", "gdbus"):
            if shutil.which(tool) is None:
                self.skipTest(tool + " is not installed")
        out = subprocess.run(["dbus-daemon", "--session", "--print-address=1", "--print-pid=1",
                              "--fork", "--nosyslog"], capture_output=True, check=True,
                             timeout=10).stdout.decode().split()
        self.bus, self.bus_pid = out[0], int(out[1])
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus

    def tearDown(self):
        super().tearDown()
        os.kill(self.bus_pid, signal.SIGTERM)

    def gdbus(self, *args, check=True):
        r = subprocess.run(["gdbus", "call", "--session", "--dest", self.NAME, "--object-path",
                            "/org/mpris/MediaPlayer2"] + list(args), capture_output=True,
                           env=self.env, timeout=10)
        if check:
            self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode()

    def get(self, prop, check=True):
        return self.gdbus("--method", "org.freedesktop.DBus.Properties.Get",
                          "org.mpris.MediaPlayer2.Player", prop, check=check)

    def wait_for(self, prop, pattern, timeout=10.0):
        """The property once it matches; the player may still be starting."""
        deadline = time.monotonic() + timeout
        value = ""
        while time.monotonic() < deadline:
            value = self.get(prop, check=False)
            if re.search(pattern, value):
                return value
            time.sleep(0.05)
        self.fail("%s never matched %r: %s" % (prop, pattern, value))

    def player(self, method, *args):
        return self.gdbus("--method", "org.mpris.MediaPlayer2.Player." + method, *args)

    def test_pause_skip_seek_and_metadata_over_the_bus(self):
        p = subprocess.Popen([CHIPLARK, "play", "--all", DEMO, "--seconds", "60", "--fade", "0"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=self.env)
        try:
            meta = self.wait_for("Metadata", r"'xesam:title': <'chiplark demo \[1/2\]'>")
            self.assertIn("'mpris:trackid': <objectpath '/org/chiplark/track/0'>", meta)
            self.assertIn("'mpris:length': <int64 60000000>", meta)
            self.assertIn("'xesam:album': <'chiplark demo'>", meta)
            self.assertIn("'xesam:artist': <['the chiplark developers']>", meta)
            self.wait_for("PlaybackStatus", "Playing")
            # Applets learn of changes from signals, not by asking.
            signals = os.path.join(self.tmp, "signals")
            with open(signals, "w") as log:
                monitor = subprocess.Popen(["gdbus", "monitor", "--session", "--dest", self.NAME], stdout=log,
                                           stderr=subprocess.DEVNULL, env=self.env)
            self.addCleanup(monitor.wait)
            self.addCleanup(monitor.kill)
            deadline = time.monotonic() + 5
            while "is owned by" not in read_text(signals) and time.monotonic() < deadline:
                time.sleep(0.05)

            self.player("Pause")
            self.wait_for("PlaybackStatus", "Paused")
            at = int(re.search(r"int64 (\d+)", self.get("Position")).group(1))
            time.sleep(0.6)
            self.assertEqual(int(re.search(r"int64 (\d+)", self.get("Position")).group(1)), at)
            self.player("PlayPause")
            self.wait_for("PlaybackStatus", "Playing")

            self.player("SetPosition", "/org/chiplark/track/0", "30000000")
            pos = int(re.search(r"int64 (\d+)", self.wait_for("Position", r"int64 3\d{7}")).group(1))
            self.assertLess(pos, 32000000)

            self.player("Next")
            self.wait_for("Metadata", r"'xesam:title': <'chiplark demo \[2/2\]'>")
            self.assertIn("true", self.get("CanGoPrevious"))
            self.assertIn("false", self.get("CanGoNext"))
            self.player("Previous")
            self.wait_for("Metadata", r"track/0")

            self.gdbus("--method", "org.mpris.MediaPlayer2.Quit")
            out, err = p.communicate(timeout=5)
            self.assertEqual(p.returncode, 0, err)
            self.assertEqual(err, b"")
            seen = read_text(signals)
            for signal_text in ("{'PlaybackStatus': <'Paused'>}", "{'PlaybackStatus': <'Playing'>}",
                                "Player.Seeked (int64 30000000,)", "'xesam:title': <'chiplark demo [2/2]'>"):
                self.assertIn(signal_text, seen)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()

    def test_metadata_from_the_file_is_cleaned_as_for_the_terminal(self):
        crafted = crafted_title(self.tmp, b"Crafted\x1b[2J\xff")
        p = subprocess.Popen([CHIPLARK, "play", crafted, "--seconds", "60", "--fade", "0"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=self.env)
        try:
            meta = self.wait_for("Metadata", r"xesam:album")
            # gdbus prints the backslash that safe_text wrote doubled.
            self.assertNotIn("\x1b", meta)
            self.assertIn("'xesam:album': <'Crafted\\\\x1b[2J\ufffd'>", meta)
            self.assertIn("'xesam:title': <'Crafted\\\\x1b[2J\ufffd [1/2]'>", meta)
        finally:
            p.kill()
            p.wait()

    def test_a_second_player_takes_a_name_of_its_own(self):
        players = [subprocess.Popen([CHIPLARK, "play", DEMO, "--seconds", "60", "--fade", "0"],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    env=self.env)]
        try:
            self.wait_for("PlaybackStatus", "Playing")
            players.append(subprocess.Popen([CHIPLARK, "play", DEMO, "--seconds", "60", "--fade", "0"],
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.PIPE, env=self.env))
            self.NAME = "org.mpris.MediaPlayer2.chiplark.instance%d" % players[1].pid
            self.wait_for("PlaybackStatus", "Playing")
            for name in ("org.mpris.MediaPlayer2.chiplark", self.NAME):
                self.NAME = name
                self.gdbus("--method", "org.mpris.MediaPlayer2.Quit")
            for p in players:
                _, err = p.communicate(timeout=10)
                self.assertEqual((p.returncode, err), (0, b""))
        finally:
            for p in players:
                if p.poll() is None:
                    p.kill()
                    p.wait()

    def test_no_session_bus_no_word(self):
        env = dict(self.env)
        env.pop("DBUS_SESSION_BUS_ADDRESS")
        r = subprocess.run([CHIPLARK, "play", DEMO, "--seconds", "0.3", "--fade", "0"], stdin=subprocess.DEVNULL,
                           capture_output=True, env=env, timeout=20)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stderr, b"")


if __name__ == "__main__":
    CHIPLARK, DEMO = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
