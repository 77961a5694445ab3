// Stems: a song's channel groups, each rendered alone.
//
// The sound unit mixes six channel groups (square 1, square 2, triangle,
// noise, the delta-modulation samples and the cartridge's expansion chip)
// by plain addition before the output stage doubles and clamps the sum.
// Rendering a song once per group, with only that group heard, therefore
// gives parts that add back up to the whole song wherever the whole is not
// clamped.
//
// Each group is rendered in a child process of its own. The emulation core
// keeps state across songs in one process (the noise shift register and the
// filter's previous sample are never reset), so a second render in the same
// process would not start where the first did; a freshly forked child of a
// process that has not rendered anything starts from power-on state every
// time. The parent rewrites the run's private options file with the
// child's groups (PrivateOptions::SetChannels) before the fork; the child
// reads it at InitPlaying, renders, hands its result back over a pipe and
// leaves with _exit, so the run's exit handlers stay the parent's.
//
// The delta-modulation channel is the one group that is not independent
// of the others: each sample byte it fetches steals a CPU cycle from the
// tune, which moves the cycle stamps of every later register write. With
// the PCM group muted, the other groups' writes land up to a sample
// earlier than in the whole song. So while the PCM group is heard, every
// other stem is rendered together with it and the PCM render is taken
// away again: the tune then runs exactly as in the whole song.
//
// Every stem has the length of the whole song, sample for sample, and the
// stems add up to the whole song exactly at 16 bits without the output
// filter or a fade, wherever the whole is not clamped. The filter's
// rounding, the 8-bit output's dropped low byte and the fade's rounding
// happen once per render, so with those the sum may be off by about one
// LSB per render taking part.
#ifndef CHIPLARK_HOST_STEMS_H
#define CHIPLARK_HOST_STEMS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/HostPlugin.h"
#include "host/RunOptions.h"

class Render;

// Labels of the six channel groups in pictures and file names, in the
// options record's order.
inline constexpr const char *kGroupLabels[kChannelGroups] = {"Square 1", "Square 2", "Triangle",
                                                            "Noise",    "PCM",      "External"};
inline constexpr int kPcmGroup = 4;
inline constexpr int kExternalGroup = 5;
constexpr ChannelMask group_bit(int group) { return ChannelMask(1u << group); }

// What a song's file header says about it.
struct SongFile {
    std::string path;   // the file of the entry
    int song = 0;       // the song number the entry plays
    int songs = 0;      // the file's song count
    std::string title;  // the header's title, as stored (not yet made safe)
    uint8_t chips = 0;  // the header's expansion chip byte
};

// Reads the header of an entry's file; false with a reason.
bool read_song_file(const std::string &entry, SongFile *song, std::string *error);

// The chips a header's expansion byte names, joined with "+" ("VRC6",
// "VRC7+MMC5"); empty for none.
std::string chip_names(uint8_t chips);

// Renders an entry with some channel groups heard, in a child process.
// The child calls `work` with a started Render and a descriptor to reply
// on; whatever it writes there reaches *reply. A false from `work` fails
// the run with the child's message in *error.
using GroupWork = std::function<bool(Render &render, int reply_fd, std::string *error)>;
bool render_groups(HostPlugin &host, PrivateOptions &options, const std::string &entry,
                   ChannelMask heard, double seconds, double fade, const GroupWork &work,
                   std::vector<uint8_t> *reply, std::string *error);

// Writes one WAV per channel group the song uses into `folder`, named
// "NN - Title - Group.wav" (NN the song number). A group the run's options
// mute, or that stays silent throughout, gets no file. Existing files are
// kept and the run refused unless `force`. Answers the exit code, having
// reported any error.
int export_stems(HostPlugin &host, PrivateOptions &options, const std::string &entry,
                 const std::string &folder, double seconds, double fade, bool force);

#endif
