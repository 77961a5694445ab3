// Play: the `play` command's queue of songs, played in real time.
#ifndef CHIPLARK_HOST_PLAY_H
#define CHIPLARK_HOST_PLAY_H

#include <string>
#include <vector>

#include "host/HostPlugin.h"
#include "host/Render.h"

struct CommandContext;

struct PlayRequest {
    std::vector<std::string> entries;  // file paths and song addresses, in order
    bool all = false;                  // every song of each file, in list order
    bool shuffle = false;              // the queue in a random order
    bool repeat = false;               // the queue again after its last song
    std::string playlist;              // --playlist FILE ("" for the one beside each file)
    RenderSettings settings;           // each song's ending (endless: until stopped)
};

// Plays the queue on the default audio device: keys and a status line on a
// terminal, one line per song otherwise, the MPRIS interface on a session
// bus. Exit code: 0 when played (or quit with q); when an entry could not
// be played (the others still play), 1, or 2 for a usage error such as a
// song number beyond the file's; kExitNoAudio without a device (said in one
// line); 128 + N on signal N.
int play_queue(CommandContext &context, HostPlugin &host, const PlayRequest &request);

#endif
