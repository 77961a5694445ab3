// Picture: a song drawn as a person would look at it, as a PNG.
//
// One lane per channel group, each showing that group's level over time
// (peak as a light fill, RMS as a solid one, mirrored around the lane's
// middle line), a time axis in minutes and seconds, the title, and a strip
// under the lanes that marks how the song ends: where the sound stops (by
// silence), the loop's start and length, and the fade. A group that is
// muted or silent throughout keeps its lane, labelled so and left blank:
// the lanes stay in the same places for every song of a file, and a blank
// lane says plainly that the group plays nothing.
//
//   EnvelopeBuilder env(total_samples, picture_layout(w, h, lanes).plot_w);
//   env.Add(samples, n) ...;  lane.peak = env.peak(); lane.rms = env.rms();
//   picture_write_png(song, w, h, fd, &error);
//
// Drawing uses cairo with its toy text API and the DejaVu Sans face. Every
// string handed in is drawn as given: callers escape text from files first.
#ifndef CHIPLARK_HOST_PICTURE_H
#define CHIPLARK_HOST_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

// Accumulates a group's samples into one peak and one RMS value per pixel
// column, each as a fraction of 16-bit full scale (0..1).
class EnvelopeBuilder {
public:
    EnvelopeBuilder(int64_t total_samples, int columns);
    void Add(const int16_t *samples, size_t count);
    std::vector<float> peak() const;
    std::vector<float> rms() const;
    // True when any sample so far was not zero.
    bool heard() const { return heard_; }

private:
    int64_t total_, at_ = 0;
    int columns_;
    std::vector<int32_t> peak_;
    std::vector<double> sum_squares_;
    std::vector<int64_t> count_;
    bool heard_ = false;
};

struct PictureLane {
    std::string label;        // "Square 1", "VRC6"
    std::string note;         // shown under the label: "muted", "silent", or empty
    std::vector<float> peak;  // one value per plot column, 0..1; empty: a blank lane
    std::vector<float> rms;
};

// How the song ends, in seconds from its start; negative: not known.
struct PictureEnding {
    double length = 0;        // the whole drawn span, fade included
    double fade_start = -1;   // the fade-out begins
    double silence_at = -1;   // the sound has stopped (the song ended by silence)
    double loop_start = -1;   // the repeating part begins ...
    double loop_length = -1;  // ... and lasts this long
    std::string source;       // where the length came from ("silence", "loop", ...)
};

struct PictureSong {
    std::string title;   // drawn large at the top
    std::string detail;  // one smaller line under it
    std::vector<PictureLane> lanes;
    PictureEnding ending;
};

// Where things are, in pixels: the plot columns shared by every lane, and
// each lane's rows (top, height) of its plot area.
struct PictureLayout {
    int plot_x = 0, plot_w = 0;
    std::vector<int> lane_top, lane_height;
    int marks_top = 0, marks_height = 0;  // the ending strip
    int axis_top = 0;
};

// Smallest and largest pictures drawn, in pixels.
constexpr int kPictureMinWidth = 320, kPictureMaxWidth = 8192;
constexpr int kPictureMinHeight = 200, kPictureMaxHeight = 8192;
constexpr int kPictureDefaultWidth = 1200, kPictureDefaultHeight = 640;

PictureLayout picture_layout(int width, int height, size_t lanes);

// Draws the song and writes it as PNG to fd; false with a reason. Releases
// cairo's and fontconfig's process-wide caches when done: call it once, with
// no other cairo object alive.
bool picture_write_png(const PictureSong &song, int width, int height, int fd, std::string *error);

// A time in seconds as `list` shows times: "m:ss", with ".mmm" when it is
// not a whole second (rounded to the millisecond; negative counts as 0).
std::string picture_clock(double seconds);
// The line under the axis that says how the song ends: its length without
// the fade, where the sound stops or the loop lies, the fade, the source.
std::string picture_ending_legend(const PictureEnding &e);

#endif
