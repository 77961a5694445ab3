// Terminal: key mode, key decoding, the status line, and putting it all back.
#include "host/Terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// A lone ESC press is told from the start of a sequence by the silence
// after it: terminals send a whole sequence in one write, so 50 ms without
// its next byte means the user pressed Escape alone.
static constexpr uint64_t kLoneEscapeMs = 50;

// Process state shared with the signal handlers: the modes to restore, the
// key modes to take again after a stop, and whether the cursor is hidden.
// A handler runs on whichever thread the signal lands on (the audio thread,
// the bus's, a looper's), so the flags are lock-free atomics; the modes are
// written before g_modes_saved is set and only read after it is seen set.
static struct termios g_saved_modes;
static struct termios g_key_modes;
static std::atomic<int> g_modes_saved{0};
static std::atomic<int> g_cursor_hidden{0};
static std::atomic<int> g_status_shown{0};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers use these");
static struct sigaction g_old_tstp, g_old_cont, g_old_quit;

static constexpr char kShowCursor[] = "\033[?25h";
static constexpr char kHideCursor[] = "\033[?25l";

static void write_all(int fd, const char *text, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= size_t(n);
    }
}

static bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void TerminalRestoreFromSignal() {
    int saved_errno = errno;
    // In the background the shell has the terminal in its own modes, and
    // changing them would stop this process (SIGTTOU).
    if (g_modes_saved && in_foreground())
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
    if (g_cursor_hidden)
        write_all(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
    // Whatever is printed next (the shell's prompt, a last message) starts
    // on a line of its own.
    if (g_status_shown) {
        write_all(STDOUT_FILENO, "\n", 1);
        g_status_shown = 0;
    }
    errno = saved_errno;
}

// Back in the foreground (after a stop, or `fg`): key mode and the hidden
// cursor again. A background process leaves the terminal alone: changing
// its modes would stop it with SIGTTOU.
static void on_continue(int) {
    int saved_errno = errno;
    if (in_foreground()) {
        if (g_modes_saved)
            tcsetattr(STDIN_FILENO, TCSANOW, &g_key_modes);
        if (g_cursor_hidden)
            write_all(STDOUT_FILENO, kHideCursor, sizeof kHideCursor - 1);
    }
    errno = saved_errno;
}

// Ctrl-Z: the shell gets its terminal back in its own modes while the
// player is stopped; the stop itself is the default action, raised again
// with the handler out of the way.
static void on_stop(int signal_number) {
    int saved_errno = errno;
    TerminalRestoreFromSignal();
    struct sigaction here, dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal_number, &dfl, &here);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    raise(signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);  // stops here until SIGCONT
    sigaction(signal_number, &here, nullptr);
    on_continue(SIGCONT);
    errno = saved_errno;
}

// Ctrl-\ (SIGQUIT): the terminal back first, then the default action (the
// process ends, with a core dump where those are enabled).
static void on_quit(int signal_number) {
    TerminalRestoreFromSignal();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal_number, &dfl, nullptr);
    raise(signal_number);
}

static void restore_at_exit() { TerminalRestoreFromSignal(); }

static void restore_handlers() {
    sigaction(SIGTSTP, &g_old_tstp, nullptr);
    sigaction(SIGCONT, &g_old_cont, nullptr);
    sigaction(SIGQUIT, &g_old_quit, nullptr);
}

static uint64_t now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// The last byte of a cursor-key sequence: C is right, D is left (A and B,
// up and down, are not the player's).
static Key arrow_key(uint8_t final_byte) {
    if (final_byte == 'C')
        return Key::SeekForward;
    if (final_byte == 'D')
        return Key::SeekBack;
    return Key::None;
}

Key KeyDecoder::Feed(uint8_t byte) {
    switch (state_) {
    case State::Ground:
        switch (byte) {
        case 0x1B: state_ = State::Escape; return Key::None;
        case ' ': return Key::PauseResume;
        case 'n':
        case 'N': return Key::Next;
        case 'p':
        case 'P': return Key::Previous;
        case 'q':
        case 'Q': return Key::Quit;
        case '+':
        case '=': return Key::VolumeUp;
        case '-':
        case '_': return Key::VolumeDown;
        default: return Key::None;
        }
    case State::Escape:
        if (byte == '[')
            state_ = State::Csi;
        else if (byte == 'O')
            state_ = State::Ss3;
        else if (byte != 0x1B)       // ESC ESC: the first was a lone press
            state_ = State::Ground;  // Alt+key: swallowed
        return Key::None;
    case State::Csi:
        // Parameter bytes (0-9 ; < = > ?) and intermediates (space to /)
        // continue the sequence; a byte from @ to ~ ends it.
        if (byte >= 0x20 && byte <= 0x3F)
            return Key::None;
        if (byte == 0x1B) {
            state_ = State::Escape;
            return Key::None;
        }
        state_ = State::Ground;
        return arrow_key(byte);
    case State::Ss3: state_ = State::Ground; return arrow_key(byte);
    }
    return Key::None;
}

Terminal::~Terminal() { Restore(); }

bool Terminal::OpenKeys() {
    if (keys_open_)
        return true;
    if (!isatty(STDIN_FILENO) || !in_foreground())
        return false;
    struct termios modes;
    if (tcgetattr(STDIN_FILENO, &modes) != 0)
        return false;
    g_saved_modes = modes;
    // No line editing and no echo; reads return at once with what is there.
    // ISIG stays: Ctrl-C and Ctrl-Z are signals, handled as such.
    modes.c_lflag &= tcflag_t(~(ICANON | ECHO | ECHONL | IEXTEN));
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    g_key_modes = modes;
    g_modes_saved = 1;
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
        std::atexit(restore_at_exit);
        at_exit_registered = true;
    }
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &sa, &g_old_tstp);
    sa.sa_handler = on_continue;
    sigaction(SIGCONT, &sa, &g_old_cont);
    sa.sa_handler = on_quit;
    sigaction(SIGQUIT, &sa, &g_old_quit);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &g_key_modes) != 0) {
        g_modes_saved = 0;
        restore_handlers();
        return false;
    }
    keys_open_ = true;
    return true;
}

std::vector<Key> Terminal::ReadKeys() {
    std::vector<Key> keys;
    // In the background a read would stop the process (SIGTTIN).
    if (!keys_open_ || !in_foreground())
        return keys;
    uint8_t bytes[64];
    bool got = false;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got = true;
        for (ssize_t i = 0; i < n; i++) {
            Key key = decoder_.Feed(bytes[i]);
            if (key != Key::None)
                keys.push_back(key);
        }
    }
    if (decoder_.InSequence()) {
        uint64_t now = now_ms();
        if (got)
            sequence_started_ms_ = now;
        else if (now - sequence_started_ms_ >= kLoneEscapeMs)
            decoder_.Reset();
    }
    return keys;
}

bool Terminal::StatusPossible() { return isatty(STDOUT_FILENO) != 0; }

std::string FitColumns(const std::string &text, int columns) {
    if (columns <= 0)
        return "";
    int count = 0;
    for (size_t i = 0; i < text.size(); i++) {
        // A character starts at every byte that is not a UTF-8 continuation.
        if ((uint8_t(text[i]) & 0xC0) != 0x80) {
            if (count == columns)
                return text.substr(0, i);
            count++;
        }
    }
    return text;
}

int Terminal::Columns() {
    struct winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void Terminal::DrawStatus(const std::string &text) {
    std::string line;
    if (!g_cursor_hidden) {
        line += kHideCursor;
        g_cursor_hidden = 1;
    }
    line += "\r" + text + "\033[K";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    g_status_shown = 1;
}

void Terminal::EndStatus() {
    if (!g_status_shown)
        return;
    std::fputs("\n", stdout);
    std::fflush(stdout);
    g_status_shown = 0;
}

void Terminal::Restore() {
    EndStatus();
    if (g_cursor_hidden) {
        std::fputs(kShowCursor, stdout);
        std::fflush(stdout);
        g_cursor_hidden = 0;
    }
    if (keys_open_) {
        // Keys typed but not read are dropped rather than left for the shell.
        if (in_foreground())
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_modes);
        g_modes_saved = 0;
        restore_handlers();
        keys_open_ = false;
        decoder_.Reset();
    }
}
