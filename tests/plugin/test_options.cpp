// The options record and its six-byte file, through Init (load), InitPlaying
// (reload) and Cleanup (save), in a private settings folder.
#include "plugin_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Record {
    int32_t rate, bits, filter;
    std::array<uint8_t, 6> enabled;
};

Record read(const opstate_t *o) {
    Record r{opt_get(o->rate), opt_get(o->bits), opt_get(o->filter), {}};
    for (int i = 0; i < 6; i++)
        r.enabled[size_t(i)] = opt_get(o->enabled[i]);
    return r;
}

void expect_defaults(const opstate_t *o) {
    Record r = read(o);
    EXPECT_EQ(r.rate, 44100);
    EXPECT_EQ(r.bits, 16);
    EXPECT_EQ(opt_get(o->channels), 1);
    EXPECT_EQ(r.filter, 0);
    for (uint8_t flag : r.enabled)
        EXPECT_EQ(flag, 1);
}

const Bytes kDefaultFile = {'L', 'A', 'R', 'K', 0xA0, 0xFC};

}  // namespace

TEST_F(PluginTest, InitWithoutAFileWritesTheDefaultFile) {
    // SetUp ran Init in an empty settings folder.
    EXPECT_EQ(options_bytes(), kDefaultFile);
    expect_defaults(plugin_->options);
}

TEST_F(PluginTest, SavedRecordsReadBack) {
    struct Case {
        int32_t rate, bits, filter;
        std::array<uint8_t, 6> enabled;
        uint8_t format_byte, channel_byte;
        int32_t rate_back, bits_back, filter_back;
    } cases[] = {
        {48000, 16, 0, {1, 1, 1, 1, 1, 1}, 0xE0, 0xFC, 48000, 16, 0},
        {11025, 8, 1, {1, 0, 1, 0, 1, 0}, 0x10, 0xA8, 11025, 8, 1},
        {22050, 16, 2, {0, 1, 0, 1, 0, 1}, 0x68, 0x54, 22050, 16, 2},
        // A rate that is not offered is saved as 44100; a width other than
        // 16 as 8; a filter other than 1 or 2 as none; a flag of 2 as off.
        {12345, 12, 5, {2, 1, 1, 1, 1, 2}, 0x80, 0x78, 44100, 8, 0},
        {44100, 16, -1, {0, 0, 0, 0, 0, 0}, 0xA0, 0x00, 44100, 16, 0},
    };
    for (const Case &c : cases) {
        opt_set(plugin_->options->rate, c.rate);
        opt_set(plugin_->options->bits, c.bits);
        opt_set(plugin_->options->filter, c.filter);
        for (int i = 0; i < 6; i++)
            opt_set(plugin_->options->enabled[i], c.enabled[size_t(i)]);
        Stop();  // Cleanup saves
        EXPECT_EQ(options_bytes(), (Bytes{'L', 'A', 'R', 'K', c.format_byte, c.channel_byte})) << c.rate;
        Start();  // Init loads
        Record r = read(plugin_->options);
        EXPECT_EQ(r.rate, c.rate_back);
        EXPECT_EQ(r.bits, c.bits_back);
        EXPECT_EQ(r.filter, c.filter_back);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(r.enabled[size_t(i)], c.enabled[size_t(i)] == 1 ? 1 : 0) << c.rate << " " << i;
    }
}

TEST_F(PluginTest, LoadingDecodesBitFieldsAndIgnoresSpareBits) {
    struct Case {
        uint8_t format_byte, channel_byte;
        int32_t rate, bits, filter;
        std::array<uint8_t, 6> enabled;
    } cases[] = {
        {0x18, 0x00, 11025, 8, 0, {0, 0, 0, 0, 0, 0}},  // bits 4 and 3 both: no filter
        {0x47, 0x83, 22050, 8, 0, {1, 0, 0, 0, 0, 0}},  // spare bits set
        {0xB0, 0x04, 44100, 16, 1, {0, 0, 0, 0, 0, 1}},
        {0xE8, 0xFF, 48000, 16, 2, {1, 1, 1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        Stop();  // Cleanup saves; the file under test is written after it
        write_options({'L', 'A', 'R', 'K', c.format_byte, c.channel_byte});
        Start();
        Record r = read(plugin_->options);
        EXPECT_EQ(r.rate, c.rate) << int(c.format_byte);
        EXPECT_EQ(r.bits, c.bits) << int(c.format_byte);
        EXPECT_EQ(r.filter, c.filter) << int(c.format_byte);
        EXPECT_EQ(r.enabled, c.enabled) << int(c.channel_byte);
    }
}

TEST_F(PluginTest, InvalidFilesAreReplacedByTheDefaults) {
    struct Case {
        const char *what;
        Bytes file;
        Bytes after;
    } cases[] = {
        // The default file is written over the old bytes without emptying
        // the file first, so bytes past the sixth stay.
        {"wrong magic", {'K', 'R', 'A', 'L', 0xE0, 0x00, 'x', 'y'}, {'L', 'A', 'R', 'K', 0xA0, 0xFC, 'x', 'y'}},
        {"empty", {}, kDefaultFile},
        {"magic only", {'L', 'A', 'R', 'K'}, kDefaultFile},
        {"one option byte", {'L', 'A', 'R', 'K', 0x40}, kDefaultFile},
    };
    for (const Case &c : cases) {
        Stop();
        write_options(c.file);
        Start();
        EXPECT_EQ(options_bytes(), c.after) << c.what;
        expect_defaults(plugin_->options);
    }
}

TEST_F(PluginTest, PlaybackReloadsTheFileAndKeepsChannels) {
    opt_set(plugin_->options->channels, 1);
    write_options({'L', 'A', 'R', 'K', 0x60, 0x80});  // 22050 Hz, 16 bits, square 1 only
    std::string path = put("opt.nsf", nsftest::simple_song(nsftest::NsfHeader{}, {}, {}));
    PlayerInfoStruct info{};
    ASSERT_TRUE(plugin_->InitPlaying(path.c_str(), &info));
    EXPECT_EQ(info.sample_rate, 22050);
    Record r = read(plugin_->options);
    EXPECT_EQ(r.rate, 22050);
    EXPECT_EQ(r.enabled, (std::array<uint8_t, 6>{1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(opt_get(plugin_->options->channels), 1);
}

TEST_F(PluginTest, CleanupWithoutPlaybackStillWritesTheFile) {
    std::filesystem::remove(options_file());
    Stop();
    EXPECT_EQ(options_bytes(), kDefaultFile);
}

TEST_F(PluginTest, UnwritableSettingsFolderLeavesTheDefaults) {
    // The settings "folder" is a file: nothing can be created, nothing fails.
    Stop();
    std::string blocked = nsftest::temp_dir() + "/blocked";
    ASSERT_TRUE(nsftest::write_file(blocked, {1}));
    setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
    Start();
    expect_defaults(plugin_->options);
    Stop();
    setenv("XDG_CONFIG_HOME", settings_.c_str(), 1);
    Start();
}
