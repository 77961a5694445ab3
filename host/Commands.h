// Commands: the work behind `chiplark play` and `chiplark export`.
//
// Both drive the plugin as the desktop player does: InitPlaying on the
// entry, then GetAudio once per frame, each call handing back one video
// frame of mono PCM in the format InitPlaying reported (16-bit signed in
// machine order, or 8-bit unsigned centred on 128, at the options' rate).
// Every function prints its own one-line message naming the entry on
// failure and returns the process exit code.
#ifndef CHIPLARK_HOST_COMMANDS_H
#define CHIPLARK_HOST_COMMANDS_H

#include <string>
#include <vector>

#include "host/HostPlugin.h"

// Defaults of both commands: the length of a rendered song and of its fade-out.
constexpr double kDefaultSeconds = 150.0;
constexpr double kDefaultFadeSeconds = 5.0;

// Renders each entry to the output beside it (WAV, or FLAC when the name
// ends in ".flac"). Each file is written under a temporary name in its own
// folder and renamed once all are complete; on any failure or on SIGINT no
// output and no temporary file is left (the signal exits of Cleanup.h).
int export_entries(HostPlugin &host, const std::vector<std::string> &entries,
                   const std::vector<std::string> &outputs, double seconds, double fade,
                   bool progress);

// Plays the entry on the default audio device for `seconds` (0: until
// Ctrl-C, which exits 130), with a status line. Answers kExitNoAudio
// without a device, having said so: the demo then exports instead, and the
// play command exits 1.
int play_entry(HostPlugin &host, const std::string &entry, double seconds, double fade);
constexpr int kExitNoAudio = 3;

#endif
