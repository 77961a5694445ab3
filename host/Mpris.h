// Mpris: the player's remote control on the desktop session bus, the
// standard media-player interfaces org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player at /org/mpris/MediaPlayer2, under the bus
// name org.mpris.MediaPlayer2.chiplark (or .chiplark.instance<pid> when
// another chiplark holds that name). Media keys, panel applets and
// `playerctl` talk to it.
//
// Calling order, all on the player's thread:
//   Start()                 connects to the session bus; false (and silent)
//                           when there is none
//   Poll()                  each turn of the player loop: dispatches the
//                           bus calls waiting, never blocks, and hands back
//                           the commands they asked for, in order
//   SetTrack, SetStatus,    as the heard playback changes; each emits
//   SetVolume, Seeked       PropertiesChanged (or the Seeked signal)
// Property reads are answered inside Poll(); Position asks the function
// given to Start, so it is the position heard at that moment.
//
// The bus is reached only through the address in DBUS_SESSION_BUS_ADDRESS
// or the user's $XDG_RUNTIME_DIR/bus socket: no session bus is ever
// started for the player. Times are microseconds, as MPRIS counts them.
// Text going onto the bus is made valid UTF-8 first (the bus refuses
// anything else).
#ifndef CHIPLARK_HOST_MPRIS_H
#define CHIPLARK_HOST_MPRIS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class MprisStatus : uint8_t { Playing, Paused, Stopped };

struct MprisTrack {
    int32_t id = 0;  // the track's place in the queue, unique per run
    std::string title, artist, album;
    std::string path;          // the file, for xesam:url
    int32_t track_number = 0;  // the song's number in its file
    int64_t length_us = 0;     // 0 when the length is unknown
};

struct MprisCommand {
    enum class Kind : uint8_t { PlayPause, Play, Pause, Stop, Next, Previous, Seek, SetPosition, SetVolume, Quit };
    Kind kind;
    int64_t us = 0;       // Seek: the offset; SetPosition: the position
    double volume = 0.0;  // SetVolume: 0 to 1
};

class Mpris {
public:
    Mpris();
    ~Mpris();
    Mpris(const Mpris &) = delete;
    Mpris &operator=(const Mpris &) = delete;

    // Connects and asks for the bus name. False when no session bus can be
    // reached; nothing is printed either way.
    bool Start(std::function<int64_t()> position_us);
    bool active() const;

    std::vector<MprisCommand> Poll();

    // The track now heard, and whether Next and Previous may be used.
    void SetTrack(const MprisTrack &track, bool can_next, bool can_previous);
    void SetStatus(MprisStatus status);
    void SetVolume(double volume);
    // The position jumped (a seek, a restart): the Seeked signal.
    void Seeked(int64_t position_us);

    struct State;

private:
    std::unique_ptr<State> state_;
};

#endif
