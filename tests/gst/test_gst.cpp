// The GStreamer element in this process, against `chiplark export`: the
// same samples through chiplarkdec, decodebin, playbin and the nsf:// source;
// the song and option properties; seeks; two streams at once; tags, TOC and
// duration; and bad input or a failing child ending as a bus error with no
// child process and no temporary file left behind.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string g_config;   // XDG_CONFIG_HOME of this test process
std::string g_runtime;  // XDG_RUNTIME_DIR: where the child's private files go
std::string g_scratch;

const std::string kDemo = CHIPLARK_EXAMPLES "/demo.nsf";  // two songs, sound unit only
const std::string kVrc7 = CHIPLARK_EXAMPLES "/vrc7.nsf";  // one song, the FM chip
const std::string kMmc5 = CHIPLARK_EXAMPLES "/mmc5.nsf";  // one song, over 2:00 long

std::string make_folder(const char *name) {
    std::string pattern = std::string(g_scratch.empty() ? "/tmp" : g_scratch.c_str()) + "/" + name + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    EXPECT_NE(mkdtemp(buf.data()), nullptr);
    return buf.data();
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The user's options file: "LARK", the format byte and the channel byte.
void set_user_options(uint8_t format, uint8_t channels) {
    write_file(g_config + "/chiplark.options", {'L', 'A', 'R', 'K', format, channels});
}

// The raw PCM bytes of `chiplark export ENTRY` with the user's options.
std::vector<uint8_t> exported(const std::string &entry) {
    std::string out = g_scratch + "/export.wav";
    const gchar *argv[] = {CHIPLARK_BINARY, "export", entry.c_str(), "-o", out.c_str(), nullptr};
    gint status = -1;
    EXPECT_TRUE(g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                             nullptr, &status, nullptr));
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "export " << entry;
    SF_INFO info{};
    SNDFILE *file = sf_open(out.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr);
    if (file == nullptr)
        return {};
    const int width = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 ? 1 : 2;
    std::vector<uint8_t> bytes(size_t(info.frames) * size_t(width));
    sf_read_raw(file, bytes.data(), sf_count_t(bytes.size()));
    sf_close(file);
    unlink(out.c_str());
    return bytes;
}

struct Outcome {
    std::vector<uint8_t> pcm;
    std::string error;  // the first error message on the bus
    std::string caps;
    gint64 duration = -1;        // the duration query once prerolled
    GstTagList *tags = nullptr;  // every tag seen, merged
    guint toc_entries = 0;       // songs in the TOC
    ~Outcome() {
        if (tags != nullptr)
            gst_tag_list_unref(tags);
    }
};

// Takes what the bus holds: errors, tags, the TOC; true at an error or EOS.
bool drain_bus(GstElement *pipeline, Outcome *run) {
    GstBus *bus = gst_element_get_bus(pipeline);
    bool ended = false;
    while (GstMessage *msg = gst_bus_pop(bus)) {
        switch (GST_MESSAGE_TYPE(msg)) {
        case GST_MESSAGE_ERROR: {
            GError *err = nullptr;
            gst_message_parse_error(msg, &err, nullptr);
            if (run->error.empty())
                run->error = err->message;
            g_error_free(err);
            ended = true;
            break;
        }
        case GST_MESSAGE_EOS: ended = true; break;
        case GST_MESSAGE_TAG: {
            GstTagList *tags = nullptr;
            gst_message_parse_tag(msg, &tags);
            GstTagList *merged = gst_tag_list_merge(run->tags, tags, GST_TAG_MERGE_KEEP);
            if (run->tags != nullptr)
                gst_tag_list_unref(run->tags);
            run->tags = merged;
            gst_tag_list_unref(tags);
            break;
        }
        case GST_MESSAGE_TOC: {
            GstToc *toc = nullptr;
            gst_message_parse_toc(msg, &toc, nullptr);
            GList *editions = gst_toc_get_entries(toc);
            if (editions != nullptr)
                run->toc_entries =
                    g_list_length(gst_toc_entry_get_sub_entries(static_cast<GstTocEntry *>(editions->data)));
            gst_toc_unref(toc);
            break;
        }
        default: break;
        }
        gst_message_unref(msg);
    }
    gst_object_unref(bus);
    return ended;
}

// Takes samples from the sink until end-of-stream or an error (60 s at most).
void collect(GstElement *pipeline, GstAppSink *sink, Outcome *run) {
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (g_get_monotonic_time() < deadline) {
        GstSample *sample = gst_app_sink_try_pull_sample(sink, 20 * GST_MSECOND);
        if (sample != nullptr) {
            if (run->caps.empty()) {
                gchar *caps = gst_caps_to_string(gst_sample_get_caps(sample));
                run->caps = caps;
                g_free(caps);
            }
            GstMapInfo map;
            GstBuffer *buffer = gst_sample_get_buffer(sample);
            gst_buffer_map(buffer, &map, GST_MAP_READ);
            run->pcm.insert(run->pcm.end(), map.data, map.data + map.size);
            gst_buffer_unmap(buffer, &map);
            gst_sample_unref(sample);
            continue;
        }
        if (drain_bus(pipeline, run) || gst_app_sink_is_eos(sink))
            break;
    }
    drain_bus(pipeline, run);
}

GstAppSink *new_sink() {
    GstElement *sink = gst_element_factory_make("appsink", "out");
    g_object_set(sink, "sync", FALSE, nullptr);
    return GST_APP_SINK(sink);
}

// Prerolls; on success also answers the duration query.
bool preroll(GstElement *pipeline, Outcome *run) {
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    GstStateChangeReturn r = gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND);
    drain_bus(pipeline, run);
    if (r == GST_STATE_CHANGE_FAILURE && !run->error.empty())
        return false;
    if (r == GST_STATE_CHANGE_FAILURE) {
        // A bin fails its state change as soon as a child posts an error,
        // which may be before the message reaches the pipeline's bus.
        GstBus *bus = gst_element_get_bus(pipeline);
        GstMessage *msg = gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, GST_MESSAGE_ERROR);
        if (msg != nullptr) {
            GError *err = nullptr;
            gst_message_parse_error(msg, &err, nullptr);
            if (run->error.empty())
                run->error = err->message;
            g_error_free(err);
            gst_message_unref(msg);
        }
        gst_object_unref(bus);
        return false;
    }
    gst_element_query_duration(pipeline, GST_FORMAT_TIME, &run->duration);
    return true;
}

// Runs "SOURCE ! appsink" (description with the sink left out) to its end.
void run_launch(const std::string &description, Outcome *run) {
    GError *err = nullptr;
    GstElement *pipeline = gst_parse_launch((description + " ! appsink name=out sync=false").c_str(), &err);
    ASSERT_NE(pipeline, nullptr) << (err ? err->message : "");
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    if (preroll(pipeline, run)) {
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        collect(pipeline, GST_APP_SINK(sink), run);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
}

void run_playbin(const std::string &uri, Outcome *run) {
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    ASSERT_NE(playbin, nullptr);
    GstAppSink *sink = new_sink();
    gst_object_ref(sink);
    g_object_set(playbin, "uri", uri.c_str(), "audio-sink", sink, nullptr);
    if (preroll(playbin, run)) {
        gst_element_set_state(playbin, GST_STATE_PLAYING);
        collect(playbin, sink, run);
    }
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(playbin);
}

// Processes whose parent is this one: children that were never reaped or
// never ended.
int children() {
    int count = 0;
    DIR *proc = opendir("/proc");
    while (dirent *e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        // Plain read(): a process may end while it is read (ESRCH).
        char buf[1024];
        int fd = open((std::string("/proc/") + e->d_name + "/stat").c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        ssize_t n = read(fd, buf, sizeof buf - 1);
        close(fd);
        if (n <= 0)
            continue;
        std::string text(buf, size_t(n));
        size_t paren = text.rfind(')');
        if (paren == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(text.c_str() + paren + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid())
            count++;
    }
    closedir(proc);
    return count;
}

bool folder_empty(const std::string &path) {
    DIR *dir = opendir(path.c_str());
    int entries = 0;
    while (dirent *e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            entries++;
    closedir(dir);
    return entries == 0;
}

std::string location(const std::string &path) { return "filesrc location=\"" + path + "\""; }

// The same tune as an NSFe file: INFO (addresses, region, chip, song count,
// 0-based start song), BANK, DATA (the program after the 128-byte header),
// NEND; each chunk a 32-bit little-endian size, a four-letter name, data.
std::vector<uint8_t> nsfe_of(const std::vector<uint8_t> &nsf) {
    std::vector<uint8_t> out = {'N', 'S', 'F', 'E'};
    auto chunk = [&out](const char *name, const std::vector<uint8_t> &data) {
        const uint32_t size = uint32_t(data.size());
        for (int i = 0; i < 4; i++)
            out.push_back(uint8_t(size >> (8 * i)));
        out.insert(out.end(), name, name + 4);
        out.insert(out.end(), data.begin(), data.end());
    };
    chunk("INFO", {nsf[0x08], nsf[0x09], nsf[0x0A], nsf[0x0B], nsf[0x0C], nsf[0x0D], nsf[0x7A], nsf[0x7B], nsf[0x06],
                   uint8_t(nsf[0x07] - 1)});
    chunk("BANK", std::vector<uint8_t>(nsf.begin() + 0x70, nsf.begin() + 0x78));
    chunk("DATA", std::vector<uint8_t>(nsf.begin() + 0x80, nsf.end()));
    chunk("NEND", {});
    return out;
}

class GstElementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_scratch = make_folder("chiplark-gst-test");
        g_config = make_folder("config");
        g_runtime = make_folder("runtime");
        g_setenv("XDG_CONFIG_HOME", g_config.c_str(), TRUE);
        g_setenv("XDG_RUNTIME_DIR", g_runtime.c_str(), TRUE);
        g_setenv("GST_PLUGIN_PATH", CHIPLARK_GST_PLUGIN_DIR, TRUE);
        g_setenv("GST_REGISTRY", CHIPLARK_GST_REGISTRY, TRUE);
        g_setenv("CHIPLARK_COMMAND", CHIPLARK_BINARY, TRUE);
#ifdef CHIPLARK_GST_SCAN_IN_PROCESS
        // The plug-in is built with sanitizers: GStreamer's own scanner
        // program is not, and could not load it.
        g_setenv("GST_REGISTRY_FORK", "no", TRUE);
#endif
        g_unsetenv("CHIPLARK_STREAM_FAULT");
        gst_init(nullptr, nullptr);
    }
    static void TearDownTestSuite() {
        const gchar *argv[] = {"rm", "-rf", g_scratch.c_str(), nullptr};
        g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
    }
    void SetUp() override { set_user_options(0xA0, 0xFC); }
    void TearDown() override {
        EXPECT_EQ(children(), 0) << "a chiplark child outlived its element";
        EXPECT_TRUE(folder_empty(g_runtime)) << "a temporary file was left in " << g_runtime;
    }
};

// Every road users take, and the nsf:// address, give export's samples.
TEST_F(GstElementTest, PipelinesGiveTheSamplesOfExport) {
    const std::vector<uint8_t> song1 = exported(kDemo);
    const std::vector<uint8_t> song2 = exported("nsf://" + kDemo + "?2");
    ASSERT_GT(song1.size(), 44100u * 2 * 10);
    ASSERT_NE(song1, song2);
    // An NSFe file reaches the element through the plug-in's typefinder.
    const std::string nsfe = g_scratch + "/demo.nsfe";
    write_file(nsfe, nsfe_of(read_file(kDemo)));
    const std::vector<uint8_t> nsfe_song = exported(nsfe);
    ASSERT_FALSE(nsfe_song.empty());
    struct Case {
        const char *what;
        bool playbin;
        std::string source;
        const std::vector<uint8_t> &expected;
    } cases[] = {
        {"chiplarkdec", false, location(kDemo) + " ! chiplarkdec", song1},
        {"decodebin", false, location(kDemo) + " ! decodebin", song1},
        {"playbin", true, "file://" + kDemo, song1},
        {"song property", false, location(kDemo) + " ! chiplarkdec song=2", song2},
        {"nsf:// through playbin", true, "nsf://" + kDemo + "?2", song2},
        {"NSFe through decodebin", false, location(nsfe) + " ! decodebin", nsfe_song},
    };
    for (const Case &c : cases) {
        Outcome run;
        if (c.playbin)
            run_playbin(c.source, &run);
        else
            run_launch(c.source, &run);
        EXPECT_EQ(run.error, "") << c.what;
        EXPECT_NE(run.caps.find("S16LE"), std::string::npos) << c.what << ": " << run.caps;
        EXPECT_EQ(run.pcm.size(), c.expected.size()) << c.what;
        EXPECT_TRUE(run.pcm == c.expected) << c.what << ": samples differ";
    }
}

// The rate, bits, filter and mute properties give what export gives with
// those options saved; the user's own file is never touched.
TEST_F(GstElementTest, PropertiesOverrideTheUsersOptions) {
    struct Case {
        const char *properties;
        uint8_t format, channels;  // the same choice as a saved options file
        const char *caps;
    } cases[] = {
        // rate code 1 (22050 Hz), 8-bit
        {"rate=22050 bits=8", 0x40, 0xFC, "U8"},
        // 48000 Hz, 16-bit, low pass; triangle (bit 5) and the chip (bit 2) muted
        {"rate=48000 filter=lowpass mute=triangle,external", 0xF0, 0xD8, "rate=(int)48000"},
        // weighted filter by its number, as older pipelines name it; square 1 muted
        {"filter=2 mute=square1", 0xA8, 0x7C, "S16LE"},
    };
    for (const Case &c : cases) {
        set_user_options(c.format, c.channels);
        const std::vector<uint8_t> expected = exported(kVrc7);
        set_user_options(0xA0, 0xFC);
        Outcome run;
        run_launch(location(kVrc7) + " ! chiplarkdec " + c.properties, &run);
        EXPECT_EQ(run.error, "") << c.properties;
        EXPECT_NE(run.caps.find(c.caps), std::string::npos) << c.properties << ": " << run.caps;
        EXPECT_TRUE(run.pcm == expected) << c.properties << ": samples differ";
        EXPECT_EQ(read_file(g_config + "/chiplark.options"), (std::vector<uint8_t>{'L', 'A', 'R', 'K', 0xA0, 0xFC}))
            << c.properties << " changed the user's options file";
    }
}

// A flushing seek, before playing and while playing, gives exactly the
// samples of an unbroken render from the first sample at the position.
// The MMC5 tune is given 3:00 and a 5 s fade by the playlist beside a copy
// of it, which the element's child reads as export does.
TEST_F(GstElementTest, SeeksAreExactToTheSample) {
    const std::string tune = g_scratch + "/three-minutes.nsf";
    write_file(tune, read_file(kMmc5));
    const std::string m3u = "three-minutes.nsf::NSF,1,Three minutes,3:00,,5\n";
    write_file(g_scratch + "/three-minutes.m3u", std::vector<uint8_t>(m3u.begin(), m3u.end()));
    const std::vector<uint8_t> unbroken = exported(tune);
    const gint64 end = gint64(gst_util_uint64_scale(unbroken.size() / 2, GST_SECOND, 44100));
    ASSERT_EQ(end, 185 * GST_SECOND);
    struct Case {
        const char *what;
        gint64 position;
        bool while_playing;
    } cases[] = {
        {"to 2:00 and a third of a sample, prerolled", 120 * GST_SECOND + 7560, false},
        {"back to 0:01 while playing", 1 * GST_SECOND, true},
        {"to the very end", end, false},
    };
    for (const Case &c : cases) {
        GstElement *pipeline =
            gst_parse_launch((location(tune) + " ! chiplarkdec ! appsink name=out sync=false").c_str(), nullptr);
        GstAppSink *sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline), "out"));
        Outcome run;
        ASSERT_TRUE(preroll(pipeline, &run)) << c.what;
        if (c.while_playing) {
            gst_element_set_state(pipeline, GST_STATE_PLAYING);
            for (int i = 0; i < 5; i++)
                gst_sample_unref(gst_app_sink_pull_sample(sink));
        }
        ASSERT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), c.position))
            << c.what;
        gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        collect(pipeline, sink, &run);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipeline);

        const size_t first = size_t(gst_util_uint64_scale_ceil(guint64(c.position), 44100, GST_SECOND));
        ASSERT_LE(first * 2, unbroken.size()) << c.what;
        EXPECT_EQ(run.error, "") << c.what;
        EXPECT_EQ(run.pcm.size(), unbroken.size() - first * 2) << c.what;
        EXPECT_TRUE(std::equal(run.pcm.begin(), run.pcm.end(), unbroken.begin() + ptrdiff_t(first * 2)))
            << c.what << ": samples differ";
    }
}

// Streams at once, each with its own child, give what each gives alone.
TEST_F(GstElementTest, StreamsAtOnceEqualEachAlone) {
    const std::vector<uint8_t> demo = exported("nsf://" + kDemo + "?2");
    const std::vector<uint8_t> vrc7 = exported(kVrc7);
    Outcome a, b;
    std::thread one([&] { run_launch(location(kDemo) + " ! chiplarkdec song=2", &a); });
    std::thread two([&] { run_launch(location(kVrc7) + " ! decodebin", &b); });
    one.join();
    two.join();
    EXPECT_EQ(a.error + b.error, "");
    EXPECT_TRUE(a.pcm == demo) << "song 2 of the demo differs when played beside another";
    EXPECT_TRUE(b.pcm == vrc7) << "the VRC7 tune differs when played beside another";
}

// What players show: tags, one TOC entry per song, length + fade as duration.
// Prerolls FILE through decodebin, keeping what the bus carried.
void preroll_file(const std::string &file, Outcome *run) {
    GstElement *pipeline = gst_parse_launch((location(file) + " ! decodebin ! fakesink sync=false").c_str(), nullptr);
    EXPECT_TRUE(preroll(pipeline, run)) << file << ": " << run->error;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    drain_bus(pipeline, run);
    gst_object_unref(pipeline);
}

std::string tag_text(const Outcome &run, const char *tag) {
    gchar *value = nullptr;
    std::string out = run.tags != nullptr && gst_tag_list_get_string(run.tags, tag, &value) ? value : "";
    g_free(value);
    return out;
}

TEST_F(GstElementTest, TagsTocAndDuration) {
    Outcome run;
    preroll_file(kDemo, &run);

    // The song's length and fade, as export renders it.
    const size_t samples = exported(kDemo).size() / 2;
    EXPECT_EQ(run.duration, gint64(gst_util_uint64_scale(samples, GST_SECOND, 44100)));
    EXPECT_EQ(run.toc_entries, 2u);
    ASSERT_NE(run.tags, nullptr);
    auto text = [&](const char *tag) { return tag_text(run, tag); };
    EXPECT_EQ(text(GST_TAG_TITLE), "chiplark demo [1/2]");
    EXPECT_EQ(text(GST_TAG_ALBUM), "chiplark demo");
    EXPECT_EQ(text(GST_TAG_ARTIST), "the chiplark developers");
    EXPECT_EQ(text(GST_TAG_AUDIO_CODEC), "NSF");
    EXPECT_EQ(text(GST_TAG_COMMENT), "sound chips: APU");
    guint number = 0, count = 0;
    EXPECT_TRUE(gst_tag_list_get_uint(run.tags, GST_TAG_TRACK_NUMBER, &number));
    EXPECT_TRUE(gst_tag_list_get_uint(run.tags, GST_TAG_TRACK_COUNT, &count));
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(count, 2u);
}

// Tags from a header holding a backslash, ESC, DEL, a line break and a byte
// that is not UTF-8 read as the command line prints them: valid UTF-8 with
// U+FFFD for the stray byte and control characters as \xNN.
TEST_F(GstElementTest, TagsAreTheCommandLinesText) {
    std::vector<uint8_t> nsf = read_file(kDemo);
    const std::string title = "T\\i\x1bt\xffle\x7f";
    const std::string artist = "\xff"
                               "author\n";
    std::fill(nsf.begin() + 0x0E, nsf.begin() + 0x4E, 0);  // the title and artist fields
    std::copy(title.begin(), title.end(), nsf.begin() + 0x0E);
    std::copy(artist.begin(), artist.end(), nsf.begin() + 0x2E);
    const std::string file = g_scratch + "/odd-text.nsf";
    write_file(file, nsf);
    Outcome run;
    preroll_file(file, &run);
    EXPECT_EQ(tag_text(run, GST_TAG_TITLE), "T\\i\\x1bt\xEF\xBF\xBDle\\x7f [1/2]");
    const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
    EXPECT_EQ(tag_text(run, GST_TAG_ARTIST), replacement + "author\\x0a");
}

// Bad files and failing children: one error on the bus naming the file, the
// stream ends, and (checked in TearDown) no child and no temporary file.
TEST_F(GstElementTest, FailuresEndAsBusErrors) {
    const std::vector<uint8_t> demo = read_file(kDemo);
    const std::string truncated = g_scratch + "/truncated.nsf";
    const std::string text = g_scratch + "/text.nsf";
    write_file(truncated, std::vector<uint8_t>(demo.begin(), demo.begin() + 100));
    write_file(text, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'N', 'S', 'F', '\n'});
    struct Case {
        const char *what;
        std::string file;
        const char *fault;    // the child's test-only fault hook
        const char *command;  // CHIPLARK_COMMAND
        const char *message;  // expected in the error text
    } cases[] = {
        {"truncated", truncated, nullptr, CHIPLARK_BINARY, "truncated"},
        {"not an NSF", text, nullptr, CHIPLARK_BINARY, "not an NSF"},
        {"child crashes", kDemo, "crash", CHIPLARK_BINARY, "crashed"},
        {"child hangs", kDemo, "hang", CHIPLARK_BINARY, "stopped producing sound"},
        {"no command", kDemo, nullptr, "/nonexistent/chiplark", "cannot start the chiplark command"},
    };
    for (const Case &c : cases) {
        if (c.fault != nullptr)
            g_setenv("CHIPLARK_STREAM_FAULT", c.fault, TRUE);
        g_setenv("CHIPLARK_COMMAND", c.command, TRUE);
        Outcome run;
        run_launch(location(c.file) + " ! chiplarkdec timeout=1", &run);
        g_unsetenv("CHIPLARK_STREAM_FAULT");
        g_setenv("CHIPLARK_COMMAND", CHIPLARK_BINARY, TRUE);
        EXPECT_NE(run.error.find(c.file), std::string::npos) << c.what << ": " << run.error;
        EXPECT_NE(run.error.find(c.message), std::string::npos) << c.what << ": " << run.error;
        EXPECT_EQ(children(), 0) << c.what;
    }
}

// A song number that is not plain digits from 1, or one beyond the file's
// songs, is an error naming the address; no other song plays instead.
TEST_F(GstElementTest, BadSongNumbersInAddressesAreErrors) {
    struct Case {
        const char *number;
        const char *message;
    } cases[] = {
        {"0", "not a whole number from 1"},   {"2x", "not a whole number from 1"}, {"abc", "not a whole number from 1"},
        {"256", "not a whole number from 1"}, {"3", "beyond the file's 2 songs"},
    };
    for (const Case &c : cases) {
        const std::string address = "nsf://" + kDemo + "?" + c.number;
        Outcome run;
        run_playbin(address, &run);
        EXPECT_NE(run.error.find(address), std::string::npos) << address << ": " << run.error;
        EXPECT_NE(run.error.find(c.message), std::string::npos) << address << ": " << run.error;
        EXPECT_TRUE(run.pcm.empty()) << address << " played";
    }
}

// Stopping a pipeline mid-song ends its child at once.
TEST_F(GstElementTest, StoppingEndsTheChild) {
    GstElement *pipeline =
        gst_parse_launch((location(kVrc7) + " ! chiplarkdec ! appsink name=out sync=true").c_str(), nullptr);
    GstAppSink *sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline), "out"));
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    gst_sample_unref(gst_app_sink_pull_sample(sink));
    EXPECT_EQ(children(), 1);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    EXPECT_EQ(children(), 0);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
}

}  // namespace

// With --scan-registry, only brings GStreamer's registry up to date (the
// set-up step of the sanitizer builds, where the plug-ins are loaded in
// this process rather than by GStreamer's scanner program).
int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--scan-registry") == 0) {
        g_setenv("GST_PLUGIN_PATH", CHIPLARK_GST_PLUGIN_DIR, TRUE);
        g_setenv("GST_REGISTRY", CHIPLARK_GST_REGISTRY, TRUE);
        g_setenv("GST_REGISTRY_FORK", "no", TRUE);
        gst_init(nullptr, nullptr);
        return gst_registry_check_feature_version(gst_registry_get(), "chiplarkdec", 1, 0, 0) ? 0 : 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
