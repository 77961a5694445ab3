// Terminal: the player's keyboard and status line on an interactive terminal.
//
// Keys: the terminal's input is switched out of line mode (no echo, every
// byte delivered at once, nothing waited for), and bytes are decoded into
// player keys. Arrow keys arrive as escape sequences (ESC [ C, or ESC O C
// when the terminal is in application-cursor mode, with optional modifier
// parameters such as ESC [ 1 ; 2 C); every other sequence is swallowed whole
// so that nothing of it reaches the player as a key. Ctrl-C, Ctrl-\ and
// Ctrl-Z still reach the process as signals (the terminal keeps ISIG).
//
// Restoring: the terminal modes saved when keys were opened are put back by
// Restore(), by the destructor, at exit(), and by TerminalRestoreFromSignal()
// which a signal handler may call (it uses only tcsetattr and write). Ctrl-Z
// hands the terminal back in its own modes while the player is stopped and
// takes it again on SIGCONT; Ctrl-\ puts it back before the default quit.
//
// Status line: one line redrawn in place (carriage return, text, erase to
// the end of the line); the cursor is hidden while it is shown. Only ever
// used on a terminal.
//
// One Terminal at a time: the saved modes are process state, as the
// terminal itself is.
#ifndef CHIPLARK_HOST_TERMINAL_H
#define CHIPLARK_HOST_TERMINAL_H

#include <cstdint>
#include <string>
#include <vector>

enum class Key : uint8_t {
    None,
    PauseResume,  // space
    Next,         // n
    Previous,     // p
    SeekBack,     // left arrow
    SeekForward,  // right arrow
    VolumeUp,     // + (or =, the same key without shift)
    VolumeDown,   // -
    Quit,         // q
};

// Turns terminal input bytes into keys, one byte at a time. Escape
// sequences may be split across reads: the decoder keeps its state between
// calls until Reset().
class KeyDecoder {
public:
    // The key completed by this byte, or Key::None.
    Key Feed(uint8_t byte);
    // True while the bytes so far are the start of an escape sequence.
    bool InSequence() const { return state_ != State::Ground; }
    // Forgets a partial sequence (a lone ESC press).
    void Reset() { state_ = State::Ground; }

private:
    enum class State : uint8_t { Ground, Escape, Csi, Ss3 };
    State state_ = State::Ground;
};

class Terminal {
public:
    Terminal() = default;
    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // Takes the keyboard when standard input is a terminal and this process
    // is in its foreground; false (and nothing changed) otherwise.
    bool OpenKeys();
    bool keys_open() const { return keys_open_; }
    // The keys typed since the last call, in order; empty without keys.
    std::vector<Key> ReadKeys();

    // True when standard output is a terminal: the status line may be drawn.
    static bool StatusPossible();
    // The terminal's width in columns (80 when it cannot be asked).
    static int Columns();
    // Draws the status line in place of the previous one. The caller fits
    // the text to Columns() - 1: a character in the last column makes some
    // terminals wrap at once, and a wrapped line is not redrawn in place.
    void DrawStatus(const std::string &text);
    // Ends the status line (a newline), so the next output starts below it.
    void EndStatus();

    // Puts the terminal back as it was: the saved modes, the cursor, the
    // status line ended. Safe to call more than once.
    void Restore();

private:
    bool keys_open_ = false;
    KeyDecoder decoder_;
    uint64_t sequence_started_ms_ = 0;
};

// For signal handlers: puts the saved terminal modes back, shows the
// cursor and ends the status line, using only async-signal-safe calls. Does nothing when no
// Terminal holds the keyboard or the status line.
void TerminalRestoreFromSignal();

// Cuts text to at most `columns` characters (UTF-8 sequences counted as one
// and never split).
std::string FitColumns(const std::string &text, int columns);

#endif
