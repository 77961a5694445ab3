// Stems: a song's channel groups, each rendered alone.
//
// The sound unit mixes six channel groups (square 1, square 2, triangle,
// noise, the delta-modulation samples and the cartridge's expansion chip)
// by plain addition before the output stage doubles and clamps the sum.
// Rendering a song once per group, with only that group heard, therefore
// gives parts that add back up to the whole song wherever the whole is not
// clamped.
//
// Every render runs in a child process of its own. The emulation core
// keeps state across songs in one process (the noise shift register and the
// filter's previous sample are never reset), so a second render in the same
// process would not start where the first did; a freshly forked child of a
// process that has not rendered anything starts from power-on state every
// time. The parent rewrites the run's private options file with the
// child's groups (PrivateOptions::SetChannels) before the fork; the child
// reads it at InitPlaying, renders, hands its result back over a pipe and
// leaves with _exit. The run's exit handlers and signal exits (Cleanup)
// stay the parent's: a signal ends a child plainly, and a child dies with
// its parent.
//
// Calling order:
//   decide_ending(...)        the whole song, every group the run hears,
//                             rendered as export renders it: its ending
//   run_group(..., work)      once per group: `work` gets a GroupRender of
//                             exactly the whole song's length and fade
//
// The delta-modulation channel is the one group that is not independent
// of the others: each sample byte it fetches steals a CPU cycle from the
// tune, which moves the cycle stamps of every later register write. With
// the PCM group muted, the other groups' writes land up to a sample
// earlier than in the whole song. So while the PCM group is heard, every
// other stem is rendered together with it and the PCM render is taken
// away again: the tune then runs exactly as in the whole song.
//
// The stems add up to the whole song exactly at 16 bits without the output
// filter or a fade, wherever the whole is not clamped. The filter's
// rounding, the 8-bit output's dropped low byte and the fade's rounding
// happen once per render, so with those the sum may be off by up to about
// one LSB (8-bit: one unit, low pass: two LSB) per render taking part.
#ifndef CHIPLARK_HOST_STEMS_H
#define CHIPLARK_HOST_STEMS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/Entry.h"
#include "host/HostPlugin.h"
#include "host/Render.h"
#include "host/RunOptions.h"

// Labels of the six channel groups in pictures and file names, in the
// options record's order.
inline constexpr const char *kGroupLabels[kChannelGroups] = {"Square 1", "Square 2", "Triangle",
                                                             "Noise",    "PCM",      "External"};
inline constexpr int kPcmGroup = 4;
inline constexpr int kExternalGroup = 5;
constexpr ChannelMask group_bit(int group) { return ChannelMask(1u << group); }

// The label of a group's lane or stem: the external group is named after
// the file's chips ("VRC6", "VRC7+MMC5").
std::string group_label(int group, uint8_t chips);

// One group's render in a child: the add-on's audio cut at the whole
// song's end, with the whole song's fade applied as Render applies it.
class GroupRender {
public:
    bool Start(InputPlugin *plugin, const Entry &entry, const songs::Ending &ending, std::string *error);
    int32_t rate() const { return render_.rate(); }
    int32_t bits() const { return render_.bits(); }
    int64_t total() const { return ending_.total(); }
    bool finished() const { return done_ >= ending_.total() || render_.finished(); }
    // The next block, 16-bit (8-bit output widened after its fade); empty
    // once finished.
    const std::vector<int16_t> &Next16();

private:
    Render render_;
    songs::Ending ending_;
    int64_t done_ = 0;
    std::vector<uint8_t> raw_;
    std::vector<int16_t> wide_;
};

// The whole song's ending as `export` decides it: rendered with every group
// the run hears, in a child. *rate gets the sample rate.
bool decide_ending(HostPlugin &host, PrivateOptions &options, const Entry &entry, const RenderSettings &settings,
                   songs::Ending *ending, int32_t *rate, std::string *error);

// Renders the entry with only the `heard` groups in a child, handing
// `work` a started GroupRender and a descriptor to reply on; whatever it
// writes there reaches *reply. A false from `work` fails the run with its
// message in *error.
using GroupWork = std::function<bool(GroupRender &render, int reply_fd, std::string *error)>;
bool run_group(HostPlugin &host, PrivateOptions &options, const Entry &entry, ChannelMask heard,
               const songs::Ending &ending, const GroupWork &work, std::vector<uint8_t> *reply, std::string *error);

// Writes one file per channel group the song uses into `folder`, named
// "NN - Title - Group.EXT" (NN the song's position, EXT from `format`,
// WAV when empty). A group the run's options mute, or that stays silent
// throughout, gets no file. Every target is checked before the first
// render; existing files are kept and the run refused unless `force`.
// Answers the exit code, having reported any error.
int export_stems(HostPlugin &host, PrivateOptions &options, const Entry &entry, const RenderSettings &settings,
                 const std::string &folder, const std::string &format, bool force);

#endif
