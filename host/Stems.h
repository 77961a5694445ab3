// Stems: a song's channel groups, each rendered alone.
//
// The sound unit mixes six channel groups (square 1, square 2, triangle,
// noise, the delta-modulation samples and the cartridge's expansion chip)
// by plain addition before the output stage doubles and clamps the sum.
// Rendering a song once per group, with only that group enabled in the
// options file, therefore gives parts that add back up to the whole song
// wherever the whole is not clamped.
//
// Each group is rendered in a child process of its own. The emulation core
// keeps state across songs in one process (the noise shift register and the
// filter's previous sample are never reset), so a second render in the same
// process would not start where the first did; a freshly forked child of a
// process that has not rendered anything starts from power-on state every
// time. The child reads a private options file that names only its group,
// renders the asked length, hands its result back over a pipe and exits.
//
//   GroupRenderer groups;                      // private options folder
//   groups.Open(user_options(), &error);
//   groups.Run(host, entry, kChannelGroups[2].bit, seconds, fade, work, &reply, &error);
//
// The delta-modulation channel is the one group that is not independent
// of the others: each sample byte it fetches steals a CPU cycle from the
// tune, which moves the cycle stamps of every later register write. With
// the PCM group muted, the other groups' writes land up to a sample
// earlier than in the whole song. So while the PCM group is heard, every
// other stem is rendered together with it and the PCM render is taken
// away again: the tune then runs exactly as in the whole song.
//
// export_stems() writes one file per group the song uses into a folder:
// "NN - Title - Square 1.wav", ... Every stem has the length of the whole
// song, sample for sample, and the stems add up to the whole song exactly
// at 16 bits without the output filter, wherever the whole is not clamped.
// The output filter's rounding and the fade's rounding are per render, so
// with those the sum may be off by one LSB per render taken part.
#ifndef CHIPLARK_HOST_STEMS_H
#define CHIPLARK_HOST_STEMS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/HostPlugin.h"

class Render;

// One channel group: its command-line name, its label in pictures and file
// names, and its bit in the options file's channel byte.
struct ChannelGroup {
    const char *key;
    const char *label;
    uint8_t bit;
};

// The six groups in the sound unit's mixing order.
inline constexpr ChannelGroup kChannelGroups[6] = {
    {"square1", "Square 1", 0x80}, {"square2", "Square 2", 0x40},
    {"triangle", "Triangle", 0x20}, {"noise", "Noise", 0x10},
    {"pcm", "PCM", 0x08},           {"external", "External", 0x04},
};
inline constexpr int kExternalGroup = 5;

// The two option bytes of the options file (format byte, channel byte).
struct OptionBytes {
    uint8_t format = 0xA0;    // 44100 Hz, 16-bit, no filter
    uint8_t channels = 0xFC;  // all six groups heard
};

// The user's saved options, read without changing the file; the defaults
// when there is no valid file.
OptionBytes user_options();

// Reads a comma-separated list of group names ("square1,noise") into a
// channel-byte mask; false with a message naming the unknown name.
bool parse_groups(const std::string &text, uint8_t *mask, std::string *error);

// What a song's file header says about it.
struct SongFile {
    std::string path;   // the file of the entry
    int song = 0;       // the song number the entry plays
    std::string title;  // the header's title, as stored (not yet escaped)
    uint8_t chips = 0;  // the header's expansion chip byte
};

// Reads the header of an entry's file; false with a reason.
bool read_song_file(const std::string &entry, SongFile *song, std::string *error);

// The chips a header's expansion byte names, joined with "+" ("VRC6",
// "VRC7+MMC5"); empty for none.
std::string chip_names(uint8_t chips);

// Text from a file made safe for a terminal, a picture or a file name's
// neighbourhood: control bytes become \xNN, invalid UTF-8 becomes U+FFFD.
std::string escape_text(const std::string &raw);

// Renders a song with only some channel groups heard, in a child process. The child calls
// `work` with a started Render and a descriptor to reply on; whatever it
// writes there reaches *reply. A false from `work` fails the run with the
// child's message in *error.
class GroupRenderer {
public:
    using Work = std::function<bool(Render &render, int reply_fd, std::string *error)>;

    GroupRenderer() = default;
    ~GroupRenderer();
    GroupRenderer(const GroupRenderer &) = delete;
    GroupRenderer &operator=(const GroupRenderer &) = delete;

    // Makes the private options folder; `base` gives rate, width and
    // filter, and the groups the user hears.
    bool Open(const OptionBytes &base, std::string *error);
    const OptionBytes &base() const { return base_; }
    // True when the user's options let the group be heard at all.
    bool heard(int group) const { return (base_.channels & kChannelGroups[group].bit) != 0; }

    // `channels` is the channel byte: the groups heard in this render.
    bool Run(HostPlugin &host, const std::string &entry, uint8_t channels, double seconds,
             double fade, const Work &work, std::vector<uint8_t> *reply, std::string *error);

private:
    std::string folder_;
    OptionBytes base_;
};

// Writes one WAV per channel group the song uses into `folder`, named
// "NN - Title - Group.wav" (NN the song number). A group the user muted or
// that stays silent throughout gets no file. Existing files are kept and
// the run refused unless `force`. Answers the exit code, having printed
// any error.
int export_stems(HostPlugin &host, const std::string &entry, const std::string &folder,
                 const OptionBytes &options, double seconds, double fade, bool force);

// `chiplark picture`: draws the entry's channel groups, each rendered
// alone, into a PNG of width x height. Answers the exit code, having
// printed any error.
int picture_entry(HostPlugin &host, const std::string &entry, const std::string &output,
                  const OptionBytes &options, double seconds, double fade, int width, int height,
                  bool force);

#endif
