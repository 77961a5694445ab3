// Picture: envelopes per pixel column and the cairo drawing of a song.
#include "host/Picture.h"

#include "songs/text.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// 16-bit full scale: the largest sample magnitude.
static constexpr double kFullScale = 32768.0;

EnvelopeBuilder::EnvelopeBuilder(int64_t total_samples, int columns)
    : total_(std::max<int64_t>(1, total_samples)), columns_(std::max(1, columns)), peak_(size_t(columns_), 0),
      sum_squares_(size_t(columns_), 0.0), count_(size_t(columns_), 0) {}

void EnvelopeBuilder::Add(const int16_t *samples, size_t count) {
    for (size_t i = 0; i < count; i++, at_++) {
        // Samples past the announced total land in the last column.
        const int64_t c = std::min<int64_t>(at_ * columns_ / total_, columns_ - 1);
        const int32_t s = samples[i];
        const int32_t magnitude = s < 0 ? -s : s;
        peak_[size_t(c)] = std::max(peak_[size_t(c)], magnitude);
        sum_squares_[size_t(c)] += double(s) * double(s);
        count_[size_t(c)]++;
        heard_ |= s != 0;
    }
}

std::vector<float> EnvelopeBuilder::peak() const {
    std::vector<float> out(static_cast<size_t>(columns_));
    for (size_t c = 0; c < out.size(); c++)
        out[c] = float(peak_[c] / kFullScale);
    return out;
}

std::vector<float> EnvelopeBuilder::rms() const {
    std::vector<float> out(static_cast<size_t>(columns_));
    for (size_t c = 0; c < out.size(); c++)
        out[c] = count_[c] > 0 ? float(std::sqrt(sum_squares_[c] / double(count_[c])) / kFullScale) : 0.f;
    return out;
}

std::string picture_clock(double seconds) { return songs::format_time(seconds > 0 ? std::llround(seconds * 1000) : 0); }

// ---------------------------------------------------------------------------
// Layout, in pixels. The header holds the title and the detail line, the
// label column the lane names; under the lanes come the ending strip, the
// time axis and one legend line.
static constexpr int kMargin = 16;
static constexpr int kHeaderHeight = 60;
static constexpr int kLabelWidth = 104;
static constexpr int kRightMargin = 24;
static constexpr int kLaneGap = 6;
static constexpr int kMarksHeight = 14;
static constexpr int kAxisHeight = 26;
static constexpr int kLegendHeight = 24;

PictureLayout picture_layout(int width, int height, size_t lanes) {
    PictureLayout l;
    l.plot_x = kLabelWidth + kMargin;
    l.plot_w = std::max(1, width - l.plot_x - kRightMargin);
    const int bottom = kMarksHeight + 4 + kAxisHeight + kLegendHeight;
    const int area = std::max(0, height - kHeaderHeight - bottom);
    const int n = int(lanes);
    const int lane_h = n > 0 ? std::max(4, (area - kLaneGap * (n - 1)) / n) : 0;
    int y = kHeaderHeight;
    for (int i = 0; i < n; i++) {
        l.lane_top.push_back(y);
        l.lane_height.push_back(lane_h);
        y += lane_h + kLaneGap;
    }
    l.marks_top = (n > 0 ? y - kLaneGap : y) + 4;
    l.marks_height = kMarksHeight;
    l.axis_top = l.marks_top + kMarksHeight + 4;
    return l;
}

// ---------------------------------------------------------------------------
// Colours

struct Rgb {
    double r, g, b;
};

// Lane colours in mixing order (square 1, square 2, triangle, noise, PCM,
// the expansion chip): saturated hues that stay apart for colour-blind eyes
// as far as six hues can.
static constexpr Rgb kLaneColours[6] = {
    {0.89, 0.34, 0.18}, {0.93, 0.62, 0.05}, {0.16, 0.62, 0.40},
    {0.27, 0.43, 0.85}, {0.62, 0.34, 0.78}, {0.83, 0.20, 0.42},
};
static constexpr Rgb kBackground = {0.969, 0.969, 0.957};
static constexpr Rgb kLaneBackground = {0.925, 0.925, 0.910};
static constexpr Rgb kGrid = {0.855, 0.855, 0.840};
static constexpr Rgb kInk = {0.17, 0.17, 0.19};
static constexpr Rgb kDimInk = {0.45, 0.45, 0.47};
static constexpr Rgb kMarkLine = {0.38, 0.38, 0.40};
static constexpr Rgb kLoopColour = {0.16, 0.50, 0.55};
static constexpr Rgb kFadeColour = {0.50, 0.50, 0.60};

static void set_colour(cairo_t *cr, const Rgb &c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

static void set_font(cairo_t *cr, double size, bool bold, bool italic = false) {
    cairo_select_font_face(cr, "DejaVu Sans", italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

static double text_width(cairo_t *cr, const std::string &text) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    return e.x_advance;
}

// The text cut at a character boundary, with an ellipsis, to fit max_w.
static std::string fit_text(cairo_t *cr, std::string text, double max_w) {
    // No line of a picture holds more than a few hundred characters; a
    // longer text from a file is cut first, so the fitting below stays short.
    constexpr size_t kMostBytes = 1024;
    if (text.size() > kMostBytes) {
        size_t cut = kMostBytes;
        while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80)
            cut--;
        text.resize(cut);
    }
    if (text_width(cr, text) <= max_w)
        return text;
    static const std::string kEllipsis = "\xE2\x80\xA6";
    while (!text.empty()) {
        size_t cut = text.size() - 1;
        while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80)
            cut--;
        text.resize(cut);
        if (text_width(cr, text + kEllipsis) <= max_w)
            return text + kEllipsis;
    }
    return "";
}

static void show_text(cairo_t *cr, double x, double y, const std::string &text) {
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

// The step between time-axis ticks, in seconds: the first of these that
// leaves at least min_px pixels between ticks.
static double tick_step(double seconds, double plot_w, double min_px) {
    static constexpr double kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200};
    for (double step : kSteps)
        if (step * plot_w / seconds >= min_px)
            return step;
    return kSteps[std::size(kSteps) - 1] * std::ceil(seconds / 36000.0);
}

// ---------------------------------------------------------------------------
// Drawing

struct Frame {
    cairo_t *cr;
    const PictureLayout &l;
    double seconds;  // the span the plot columns cover

    double x_at(double t) const { return l.plot_x + t * l.plot_w / seconds; }
};

// Maps a level (fraction of the picture's loudest peak) to a half height:
// a square root, so that quiet groups and fade tails stay visible next to
// loud ones without flattening the loud ones' shape.
static double level_height(double level, double half) { return std::sqrt(std::clamp(level, 0.0, 1.0)) * half; }

static void draw_envelope(const Frame &f, const std::vector<float> &values, double scale, int top, int height) {
    cairo_t *cr = f.cr;
    const double mid = top + height / 2.0;
    const double half = height / 2.0 - 1.0;
    const size_t n = std::min(values.size(), size_t(f.l.plot_w));
    cairo_new_path(cr);
    cairo_move_to(cr, f.l.plot_x, mid);
    for (size_t c = 0; c < n; c++) {
        double h = level_height(values[c] / scale, half);
        cairo_line_to(cr, f.l.plot_x + double(c), mid - h);
        cairo_line_to(cr, f.l.plot_x + double(c) + 1.0, mid - h);
    }
    for (size_t c = n; c-- > 0;) {
        double h = level_height(values[c] / scale, half);
        cairo_line_to(cr, f.l.plot_x + double(c) + 1.0, mid + h);
        cairo_line_to(cr, f.l.plot_x + double(c), mid + h);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
}

static void draw_lanes(const Frame &f, const PictureSong &song, double step) {
    cairo_t *cr = f.cr;
    const PictureLayout &l = f.l;
    double loudest = 0;
    for (const PictureLane &lane : song.lanes)
        for (float v : lane.peak)
            loudest = std::max(loudest, double(v));
    if (loudest <= 0)
        loudest = 1;
    for (size_t i = 0; i < song.lanes.size(); i++) {
        const PictureLane &lane = song.lanes[i];
        const int top = l.lane_top[i], h = l.lane_height[i];
        set_colour(cr, kLaneBackground);
        cairo_rectangle(cr, l.plot_x, top, l.plot_w, h);
        cairo_fill(cr);
        // Grid: a line per tick and the lane's middle line.
        set_colour(cr, kGrid);
        cairo_set_line_width(cr, 1.0);
        for (double t = step; t < f.seconds; t += step) {
            double x = std::floor(f.x_at(t)) + 0.5;
            cairo_move_to(cr, x, top);
            cairo_line_to(cr, x, top + h);
        }
        cairo_move_to(cr, l.plot_x, std::floor(top + h / 2.0) + 0.5);
        cairo_line_to(cr, l.plot_x + l.plot_w, std::floor(top + h / 2.0) + 0.5);
        cairo_stroke(cr);

        const Rgb &colour = kLaneColours[std::min<size_t>(i, 5)];
        if (!lane.peak.empty()) {
            set_colour(cr, colour, 0.38);
            draw_envelope(f, lane.peak, loudest, top, h);
            set_colour(cr, colour);
            draw_envelope(f, lane.rms, loudest, top, h);
        }

        // The label column: a colour swatch, the name, and the note under it.
        const bool two_lines = !lane.note.empty() && h >= 34;
        const double text_mid = top + h / 2.0;
        const double name_y = two_lines ? text_mid - 2 : text_mid + 4.5;
        set_colour(cr, colour, lane.peak.empty() ? 0.35 : 1.0);
        cairo_rectangle(cr, kMargin, name_y - 9, 9, 9);
        cairo_fill(cr);
        set_font(cr, 12.5, true);
        set_colour(cr, lane.peak.empty() ? kDimInk : kInk);
        show_text(cr, kMargin + 15, name_y, fit_text(cr, lane.label, kLabelWidth - 19));
        if (two_lines) {
            set_font(cr, 11, false, true);
            set_colour(cr, kDimInk);
            show_text(cr, kMargin + 15, name_y + 15, fit_text(cr, lane.note, kLabelWidth - 19));
        }
    }
}

// Dashed neutral lines across every lane at the ending's marks, and the
// strip under the lanes: the loop as a bar, the fade as a wedge that
// narrows to the end, the silence as a hatched span.
static void draw_ending(const Frame &f, const PictureSong &song) {
    cairo_t *cr = f.cr;
    const PictureLayout &l = f.l;
    const PictureEnding &e = song.ending;
    const int lanes_top = l.lane_top.empty() ? l.marks_top : l.lane_top.front();
    const double y0 = l.marks_top, y1 = l.marks_top + l.marks_height;

    std::vector<double> marks;
    if (e.loop_start >= 0 && e.loop_length > 0) {
        marks.push_back(e.loop_start);
        marks.push_back(e.loop_start + e.loop_length);
    }
    if (e.silence_at >= 0)
        marks.push_back(e.silence_at);
    if (e.fade_start >= 0)
        marks.push_back(e.fade_start);
    set_colour(cr, kMarkLine, 0.8);
    cairo_set_line_width(cr, 1.0);
    const double dash[] = {3.0, 3.0};
    cairo_set_dash(cr, dash, 2, 0);
    for (double t : marks) {
        if (t <= 0 || t >= f.seconds)
            continue;
        double x = std::floor(f.x_at(t)) + 0.5;
        cairo_move_to(cr, x, lanes_top);
        cairo_line_to(cr, x, y1);
    }
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);

    // The strip's base line.
    set_colour(cr, kGrid);
    cairo_rectangle(cr, l.plot_x, y0 + l.marks_height / 2.0 - 0.5, l.plot_w, 1);
    cairo_fill(cr);

    if (e.loop_start >= 0 && e.loop_length > 0) {
        // The first pass solid, the passes that follow it lighter, up to
        // where the fade begins (or the end).
        const double stop = e.fade_start >= 0 ? e.fade_start : f.seconds;
        int pass = 0;
        for (double t = e.loop_start; t < stop - 1e-6 && pass < 1000; t += e.loop_length, pass++) {
            double x0 = f.x_at(t) + (pass > 0 ? 1.0 : 0.0);
            double x1 = f.x_at(std::min(stop, t + e.loop_length));
            set_colour(cr, kLoopColour, pass == 0 ? 1.0 : 0.4);
            cairo_rectangle(cr, x0, y0 + 2, std::max(1.0, x1 - x0), l.marks_height - 4);
            cairo_fill(cr);
            if (pass == 0) {
                set_font(cr, 9.5, true);
                std::string text = "loop " + picture_clock(e.loop_length);
                if (text_width(cr, text) + 8 > x1 - x0)
                    text = "loop";
                if (text_width(cr, text) + 8 <= x1 - x0) {
                    set_colour(cr, {1, 1, 1});
                    show_text(cr, x0 + 4, y1 - 3.5, text);
                }
            }
        }
    }
    if (e.silence_at >= 0 && e.silence_at < f.seconds) {
        // A hatched bar over the stretch after the sound has stopped.
        double x0 = f.x_at(e.silence_at), x1 = f.x_at(f.seconds);
        cairo_save(cr);
        cairo_rectangle(cr, x0, y0 + 2, x1 - x0, l.marks_height - 4);
        cairo_clip(cr);
        set_colour(cr, kGrid);
        cairo_paint(cr);
        set_colour(cr, kMarkLine, 0.7);
        for (double x = x0 - l.marks_height; x < x1; x += 5) {
            cairo_move_to(cr, x, y1);
            cairo_line_to(cr, x + l.marks_height, y0);
        }
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    if (e.fade_start >= 0 && e.fade_start < f.seconds) {
        // A ramp that falls from full height to a sliver: the level fading.
        double x0 = f.x_at(e.fade_start), x1 = f.x_at(f.seconds);
        set_colour(cr, kFadeColour);
        cairo_move_to(cr, x0, y0 + 2);
        cairo_line_to(cr, x1, y1 - 4);
        cairo_line_to(cr, x1, y1 - 2);
        cairo_line_to(cr, x0, y1 - 2);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
}

static void draw_axis(const Frame &f, double step, int width) {
    cairo_t *cr = f.cr;
    const PictureLayout &l = f.l;
    const double y = l.axis_top + 0.5;
    set_colour(cr, kDimInk);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, l.plot_x, y);
    cairo_line_to(cr, l.plot_x + l.plot_w, y);
    set_font(cr, 11, false);
    double last_right = -1e9;
    for (double t = 0; t <= f.seconds + 1e-9; t += step) {
        double x = std::floor(f.x_at(t)) + 0.5;
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x, y + 5);
        std::string text = picture_clock(t);
        double w = text_width(cr, text);
        double left = std::clamp(x - w / 2, 0.0, double(width) - w - 2);
        if (left > last_right + 8) {
            show_text(cr, left, y + 18, text);
            last_right = left + w;
        }
    }
    cairo_stroke(cr);
}

// The length is the one `list` shows: up to where the fade begins.
std::string picture_ending_legend(const PictureEnding &e) {
    const bool fades = e.fade_start >= 0 && e.fade_start < e.length;
    std::string text = "length " + picture_clock(fades ? e.fade_start : e.length);
    if (e.silence_at >= 0)
        text += "  \xC2\xB7  sound stops at " + picture_clock(e.silence_at);
    if (e.loop_start >= 0 && e.loop_length > 0)
        text += "  \xC2\xB7  loop of " + picture_clock(e.loop_length) + " from " + picture_clock(e.loop_start);
    if (fades)
        text += "  \xC2\xB7  fade " + picture_clock(e.length - e.fade_start);
    if (!e.source.empty())
        text += "  \xC2\xB7  " + e.source;
    return text;
}

static void draw(cairo_t *cr, const PictureSong &song, int width, int height) {
    const PictureLayout l = picture_layout(width, height, song.lanes.size());
    const double seconds = song.ending.length > 0 ? song.ending.length : 1.0;
    const Frame f{cr, l, seconds};
    const double step = tick_step(seconds, l.plot_w, 64);

    set_colour(cr, kBackground);
    cairo_paint(cr);

    set_font(cr, 20, true);
    set_colour(cr, kInk);
    show_text(cr, kMargin, 30, fit_text(cr, song.title, width - 2 * kMargin));
    set_font(cr, 12, false);
    set_colour(cr, kDimInk);
    show_text(cr, kMargin, 49, fit_text(cr, song.detail, width - 2 * kMargin));

    draw_lanes(f, song, step);
    draw_ending(f, song);
    draw_axis(f, step, width);

    set_font(cr, 11.5, false);
    set_colour(cr, kInk);
    show_text(cr, l.plot_x, l.axis_top + kAxisHeight + 14,
              fit_text(cr, picture_ending_legend(song.ending), width - l.plot_x - kMargin));
}

static cairo_status_t write_to_fd(void *closure, const unsigned char *data, unsigned int length) {
    const int fd = *static_cast<int *>(closure);
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return CAIRO_STATUS_WRITE_ERROR;
        data += n;
        length -= unsigned(n);
    }
    return CAIRO_STATUS_SUCCESS;
}

bool picture_write_png(const PictureSong &song, int width, int height, int fd, std::string *error) {
    if (width < kPictureMinWidth || width > kPictureMaxWidth || height < kPictureMinHeight ||
        height > kPictureMaxHeight) {
        *error = "a picture is " + std::to_string(kPictureMinWidth) + " to " + std::to_string(kPictureMaxWidth) +
                 " pixels wide and " + std::to_string(kPictureMinHeight) + " to " + std::to_string(kPictureMaxHeight) +
                 " high";
        return false;
    }
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        *error = std::string("cannot make the picture: ") + cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t *cr = cairo_create(surface);
    draw(cr, song, width, height);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_write_to_png_stream(surface, write_to_fd, &fd);
    cairo_surface_destroy(surface);
    // cairo keeps its font caches, and fontconfig its configuration, for
    // the life of the process. A run draws one picture: both are given
    // back here, so that nothing is left allocated at exit.
    cairo_debug_reset_static_data();
    FcFini();
    if (status != CAIRO_STATUS_SUCCESS) {
        *error = std::string("cannot write the picture: ") + cairo_status_to_string(status);
        return false;
    }
    return true;
}
