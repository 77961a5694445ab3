// ChildStream: one `chiplark stream` child process, seen from the element.
//
// Spawn() starts the command with an argument vector (no shell); the NSF
// file's bytes reach the child's standard input through an anonymous
// in-memory file (memfd), so nothing touches the disk and no write can
// block. ReadHeader() takes the child's text header (the protocol is laid
// out at the top of host/Stream.cpp), Read() then gives raw PCM. Every wait is bounded by a
// watchdog time and can be cut short by the wake descriptor, which the
// element signals to flush or stop. Stop() ends the child (SIGTERM, then
// SIGKILL after a second) and reaps it, so no zombie is left; the
// destructor does the same.
#ifndef CHIPLARK_GST_CHILDSTREAM_H
#define CHIPLARK_GST_CHILDSTREAM_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the child says about the stream before its PCM.
struct StreamInfo {
    int32_t rate = 0;
    int32_t bits = 0;
    int32_t songs = 0;
    int32_t song = 0;    // the song's number in the file
    int32_t track = 0;   // its position in the file's song list
    int64_t start = 0;   // first sample sent, counted from the song's start
    int64_t length = 0;  // samples of the whole song, fade included
    int64_t fade = 0;
    std::string title, album, artist, copyright;
    std::string chips;                     // the expansion chips by name; "none" for the sound unit alone
    std::vector<std::string> song_titles;  // index 0 is song 1
    std::vector<int64_t> song_lengths;
};

class ChildStream {
public:
    enum Result { kOk, kEnd, kWoken, kTimeout, kBroken };

    ChildStream() = default;
    ~ChildStream();
    ChildStream(const ChildStream &) = delete;
    ChildStream &operator=(const ChildStream &) = delete;

    // Starts argv[0] with the file's bytes on its standard input; false
    // with a reason when the command cannot be started.
    bool Spawn(const std::vector<std::string> &argv, const uint8_t *data, size_t size, std::string *error);
    // Reads header lines up to "data". Each line must come within
    // timeout_ms (progress lines count). kBroken for a malformed header.
    Result ReadHeader(StreamInfo *info, int timeout_ms, int wake_fd);
    // Reads up to size bytes of PCM: kOk with *got > 0, kEnd at the end of
    // the output, or why not.
    Result Read(uint8_t *buffer, size_t size, size_t *got, int timeout_ms, int wake_fd);
    // Ends the child if it still runs (ask first, then force) and reaps it.
    void Stop();
    // After the output ended: waits for the child's exit (killing it if it
    // lingers) and answers an empty text for a clean exit, else what went
    // wrong: the child's error line (its last line that is not a warning),
    // or how it died.
    std::string Finish();

    bool running() const { return pid_ > 0; }

private:
    // Waits until the output can be read; kOk when it can.
    Result Wait(int timeout_ms, int wake_fd);
    // Waits up to ms for the child to exit; true when it was reaped.
    bool Reap(int ms);
    std::string ErrorLine();

    pid_t pid_ = -1;
    int status_ = 0;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::vector<uint8_t> pending_;  // PCM read along with the header
};

#endif
