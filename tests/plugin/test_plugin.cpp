// The add-on through its host interface: creation, MIME type, recognition,
// titles and new entries, playback format and song selection.
#include "plugin_fixture.h"

#include <MimeType.h>

#include <cstring>

using nsftest::Asm;
using nsftest::NsfHeader;

namespace {

// A song whose init routine turns square 1 on (a steady tone) only when it
// is called for song `loud`; every other song stays silent.
std::vector<uint8_t> tone_for_song(int loud, uint8_t total, uint8_t first = 1) {
    NsfHeader h;
    h.song_total = total;
    h.first_song = first;
    h.title = "Tone";
    Asm init(0x8000);
    // The init routine is entered with the song number less one in A, so loud = 2 compares with 1.
    // For other songs the branch skips every register write, the enable at $4015 included, so they
    // stay silent.
    init.cmp_imm(uint8_t(loud - 1))
        .bne("quiet")
        .lda_imm(0x01)
        .sta_abs(0x4015)
        .lda_imm(0xBF)
        .sta_abs(0x4000)  // duty 2, constant volume 15
        .lda_imm(0xFD)
        .sta_abs(0x4002)  // period $0FD: about 440 Hz
        .lda_imm(0x00)
        .sta_abs(0x4003)
        .label("quiet");
    // The play routine is empty: init alone sets the tone, and bit 5 of the $BF written to $4000
    // halts the length counter, so the note does not run out during the frames a test listens to.
    return nsftest::simple_song(h, init.bytes(), {});
}

// Peak-to-peak of a few 16-bit frames: 0 for silence.
int32_t swing(ChiplarkPlugin *p, int frames = 6) {
    // The limits start crossed, so a run that delivers no samples leaves hi below lo and gives 0.
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int f = 0; f < frames; f++) {
        char *buf = nullptr;
        // The loop below goes by the returned byte count, because GetAudio delivers one frame
        // whatever size is asked for. The samples are read as 16-bit, the width in the default
        // options.
        int32 bytes = p->GetAudio(&buf, 4096);
        for (int32 i = 0; i + 1 < bytes; i += 2) {
            int16_t s;
            // Copying the bytes avoids reading an int16_t through a char pointer that may not be
            // aligned for it.
            std::memcpy(&s, buf + i, 2);
            lo = std::min<int32_t>(lo, s);
            hi = std::max<int32_t>(hi, s);
        }
    }
    return hi >= lo ? hi - lo : 0;
}

}  // namespace

// SetUp has already run Init but not InitPlaying, hence the null song and sample buffer.
TEST_F(PluginTest, ConstructionSetsNamesAndLeavesTheHostFieldsAlone) {
    EXPECT_STREQ(plugin_->plugin_name, "Chiplark 1.92");
    // Just the 23 characters up to the blank after "by" are compared, so the rest of the text may
    // change.
    EXPECT_EQ(std::strncmp(plugin_->plugin_info, "Chiplark NSF Player by ", 23), 0);
    EXPECT_EQ(plugin_->host_flag, 0);
    EXPECT_EQ(plugin_->song, nullptr);
    EXPECT_EQ(plugin_->sample_buffer, nullptr);
    EXPECT_TRUE(plugin_->About(true));
    EXPECT_TRUE(plugin_->Prefs(true));
    EXPECT_TRUE(plugin_->Edit("/nowhere.nsf", true));
    EXPECT_TRUE(plugin_->CanCrossFade(nullptr, nullptr));
    EXPECT_EQ(plugin_->GetUserData(), nullptr);
}

TEST_F(PluginTest, DeclaresExactlyOneMimeType) {
    BMimeType type;
    ASSERT_TRUE(plugin_->GetMimeType(&type, 0));
    EXPECT_STREQ(type.Type(), "audio/x-nsf");
    char description[B_MIME_TYPE_LENGTH];
    ASSERT_EQ(type.GetLongDescription(description), B_OK);
    EXPECT_STREQ(description, "Nintendo Sound File");

    // Index 1 is past the single type. Presetting another type shows that the refusal leaves the
    // caller's object as it was.
    BMimeType other("text/plain");
    EXPECT_FALSE(plugin_->GetMimeType(&other, 1));
    EXPECT_STREQ(other.Type(), "text/plain");
}

// Recognition goes by the name alone; none of these files is created. A plain path needs the
// extension after its last '.'. An address needs the prefix, a '?' and a path part with that
// extension, but its number may be empty.
TEST_F(PluginTest, RecognisesNsfFilesAndSongAddresses) {
    struct Case {
        const char *path;
        bool ours;
    } cases[] = {
        {"/music/song.nsf", true},
        {"/music/SONG.NSF", true},
        {"/music/song.nsf2", false},
        {"/music/songnsf", false},
        {"/a.b/song", false},  // text after the last '.' is "b/song"
        {"nsf:///music/song.nsf?2", true},
        {"NSF:///music/song.nsf?2", true},
        {"Nsf:///music/a?b.nsf?12", true},
        {"nsf:///music/song.nsf", false},  // no '?'
        {"nsf:///music/song.txt?1", false},
        {"nsf:///music/song.nsf?", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(plugin_->IsOur(c.path), c.ours) << c.path;
}

// The header names song 3 of 5 as the first, so the asking entry becomes song 3 and songs 1, 2, 4
// and 5 are posted in ascending order. Those below 3 carry the asking entry's id, 7; those above
// carry none.
TEST_F(PluginTest, WholeFilePostsTheOtherSongsAroundTheAskingEntry) {
    std::string path = put("five.nsf", tone_for_song(1, 5, 3));
    PlayerInfoStruct info{};
    info.song_id = 7;
    ASSERT_TRUE(plugin_->GetSongInfo(path.c_str(), &info));
    EXPECT_STREQ(info.title, "Tone [3/5]");
    std::vector<Posted> got = collector_->Drain();
    ASSERT_EQ(got.size(), 4u);
    const int songs[] = {1, 2, 4, 5};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(got[i].file_name, "nsf://" + path + "?" + std::to_string(songs[i]));
        EXPECT_EQ(got[i].has_song_id, songs[i] < 3);
        if (got[i].has_song_id) {
            EXPECT_EQ(got[i].song_id, 7);
        }
    }
    // The record was only read for its header: nothing is left playing.
    EXPECT_EQ(plugin_->song, nullptr);
}

TEST_F(PluginTest, OneSongFileHasItsBareTitleAndNoNewEntries) {
    std::string path = put("one.nsf", tone_for_song(1, 1));
    PlayerInfoStruct info{};
    ASSERT_TRUE(plugin_->GetSongInfo(path.c_str(), &info));
    EXPECT_STREQ(info.title, "Tone");
    // The number 9 lies beyond the only song, yet the address is accepted with the bare title.
    // With twelve songs, ?13 is refused.
    PlayerInfoStruct by_address{};
    ASSERT_TRUE(plugin_->GetSongInfo(("nsf://" + path + "?9").c_str(), &by_address));
    EXPECT_STREQ(by_address.title, "Tone");
    EXPECT_TRUE(collector_->Drain().empty());
}

// Only a number above the song count is refused: 0 and negative numbers pass and appear in the
// title as read. Leading blanks and trailing text are tolerated, so "? 4x" means 4, and text
// without digits means 0.
TEST_F(PluginTest, SongAddressTitlesAndRefusals) {
    // The '?' in the folder name matters to the entry without a number: splitting at the last '?'
    // then leaves a path ending in "/odd", which names no song file.
    std::string path = put("odd?dir/twelve.nsf", tone_for_song(1, 12));
    std::string text = put("text.nsf", std::vector<uint8_t>(200, 'x'));
    struct Case {
        std::string entry;
        bool ok;
        const char *title;
    } cases[] = {
        {"nsf://" + path + "?5", true, "Tone [5/12]"},
        {"NSF://" + path + "?12", true, "Tone [12/12]"},
        {"nsf://" + path + "?0", true, "Tone [0/12]"},
        {"nsf://" + path + "?-3", true, "Tone [-3/12]"},
        {"nsf://" + path + "? 4x", true, "Tone [4/12]"},
        {"nsf://" + path + "?abc", true, "Tone [0/12]"},
        {"nsf://" + path + "?13", false, nullptr},
        {"nsf://" + path, false, nullptr},
        {"nsf://" + nsftest::temp_dir() + "/missing.nsf?1", false, nullptr},
        {"nsf://" + text + "?1", false, nullptr},
        {nsftest::temp_dir() + "/missing.nsf", false, nullptr},
        {text, false, nullptr},
    };
    for (const Case &c : cases) {
        PlayerInfoStruct info{};
        // A preset title shows whether a refused call wrote to the caller's record.
        std::strcpy(info.title, "untouched");
        EXPECT_EQ(plugin_->GetSongInfo(c.entry.c_str(), &info), c.ok) << c.entry;
        EXPECT_STREQ(info.title, c.ok ? c.title : "untouched") << c.entry;
    }
    EXPECT_TRUE(collector_->Drain().empty());  // addresses post nothing
}

// The title field fills bytes $0E to $2D, so a reader must stop after 32 bytes by itself. Reading
// on to a NUL would add the author's 'A' to the title.
TEST_F(PluginTest, TitleOfThirtyTwoCharactersWithoutTerminator) {
    NsfHeader h;
    h.song_total = 2;
    h.title = std::string(32, 'T');
    std::vector<uint8_t> image = nsftest::simple_song(h, {}, {});
    ASSERT_EQ(image[0x0E + 31], 'T');  // no NUL inside the field
    image[0x2E] = 'A';                 // the author text follows directly
    std::string path = put("long.nsf", image);
    PlayerInfoStruct info{};
    ASSERT_TRUE(plugin_->GetSongInfo(path.c_str(), &info));
    EXPECT_EQ(std::string(info.title), std::string(32, 'T') + " [1/2]");
}

TEST_F(PluginTest, LongPathsAndTitlesStayInsideTheirBounds) {
    // A path far longer than any fixed buffer: the addresses come in full.
    std::string folder = "deep/" + std::string(200, 'd') + "/" + std::string(200, 'e');
    // The folder uses two names of 200 characters because common file systems limit a single name
    // to 255 bytes.
    NsfHeader h;
    h.song_total = 2;
    h.title = std::string(32, 'W');
    std::string path = put(folder + "/two.nsf", nsftest::simple_song(h, {}, {}));
    PlayerInfoStruct info{};
    std::memset(info.title, '#', sizeof info.title);
    // The widest title an address can ask for: the number saturates at the
    // largest long and is cut to the title field's 51 bytes.
    ASSERT_FALSE(plugin_->GetSongInfo(("nsf://" + path + "?99999999999999999999999").c_str(), &info));
    // The positive number saturates far above the two songs and is refused; the negative one
    // saturates at the smallest long and passes. Title (32), " [" (2) and the 20 characters of
    // -9223372036854775808 already make 54, so the cut to 50 characters falls inside the number.
    ASSERT_TRUE(plugin_->GetSongInfo(("nsf://" + path + "?-99999999999999999999999").c_str(), &info));
    EXPECT_EQ(std::strlen(info.title), 50u);
    EXPECT_EQ(info.title[52], '#');  // nothing written past the 51 bytes
    ASSERT_TRUE(plugin_->GetSongInfo(path.c_str(), &info));
    std::vector<Posted> got = collector_->Drain();
    // Only the whole-file call posts; the two address calls before it add nothing.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].file_name, "nsf://" + path + "?2");
}

TEST_F(PluginTest, NewEntriesWithoutALooperAreDropped) {
    std::string path = put("three.nsf", tone_for_song(1, 3));
    BHandler loose("no looper");
    // A handler that was never added to a looper has nowhere to deliver a message, so it must
    // behave like a null target: the title is still filled in.
    for (BHandler *target : {static_cast<BHandler *>(nullptr), &loose}) {
        plugin_->host_target = target;
        PlayerInfoStruct info{};
        EXPECT_TRUE(plugin_->GetSongInfo(path.c_str(), &info));
        EXPECT_STREQ(info.title, "Tone [1/3]");
    }
    // The handler dies with this test body, while TearDown still runs Cleanup on the plugin, so
    // the plugin must not keep pointing to it.
    plugin_->host_target = collector_;
    EXPECT_TRUE(collector_->Drain().empty());
}

// Bytes per frame are the sample rate divided by the play rate, rounded down, times the sample
// size. At 11025 Hz and 60 calls a second, 183.75 becomes 183 one-byte samples; at 22050 Hz and 50
// calls it is exactly 441.
TEST_F(PluginTest, PlaybackFormatFollowsTheOptionsAndThePlayRate) {
    NsfHeader pal;
    pal.region_flags = 1;  // 50 Hz
    std::string ntsc_path = put("ntsc.nsf", tone_for_song(1, 1));
    std::string pal_path = put("pal.nsf", nsftest::simple_song(pal, {}, {}));
    struct Case {
        uint8_t format_byte;
        const std::string &path;
        int32 rate, bits, bytes;
    } cases[] = {
        {0xA0, ntsc_path, 44100, 16, 1470},  // 735 samples, 2 bytes each
        {0xE0, ntsc_path, 48000, 16, 1600},
        {0x40, pal_path, 22050, 8, 441},
        {0x00, ntsc_path, 11025, 8, 183},
    };
    for (const Case &c : cases) {
        // InitPlaying reloads the options file, so writing it before each start is enough, without
        // a new plugin.
        write_options({'L', 'A', 'R', 'K', c.format_byte, 0xFC});
        PlayerInfoStruct info{};
        ASSERT_TRUE(plugin_->InitPlaying(c.path.c_str(), &info)) << c.rate;
        EXPECT_EQ(info.info_code, 3);
        EXPECT_EQ(info.sample_rate, c.rate);
        EXPECT_EQ(info.sample_bits, c.bits);
        EXPECT_EQ(info.stereo, 0);
        EXPECT_EQ(info.unsigned_samples, c.bits == 8);
        char *buf = nullptr;
        EXPECT_EQ(plugin_->GetAudio(&buf, 1), c.bytes) << c.rate;
        // The host receives a pointer to the plugin's own buffer, not a copy.
        EXPECT_EQ(buf, reinterpret_cast<char *>(plugin_->sample_buffer));
        EXPECT_EQ(plugin_->GetAudio(&buf, 100000), c.bytes);  // the request is ignored
    }
}

TEST_F(PluginTest, SongAddressSelectsTheSong) {
    // Only song 2 sounds; the file's folder and name hold '?' themselves.
    std::string path = put("q?dir/a?b.nsf", tone_for_song(2, 10));
    struct Case {
        std::string entry;
        bool loud;
    } cases[] = {
        {"nsf://" + path + "?2", true},    {"NSF://" + path + "?2", true},
        {"nsf://" + path + "?1", false},   {"nsf://" + path + "?", false},  // no digits: song 0, plays song 1
        {"nsf://" + path + "?abc", false}, {path, false},                   // the file's first song
    };
    // Each InitPlaying replaces the playback of the case before it, with no Cleanup between them.
    for (const Case &c : cases) {
        PlayerInfoStruct info{};
        ASSERT_TRUE(plugin_->InitPlaying(c.entry.c_str(), &info)) << c.entry;
        EXPECT_EQ(swing(plugin_) > 1000, c.loud) << c.entry;
    }
    // Beyond the song count the last song plays.
    std::string ten = put("ten.nsf", tone_for_song(10, 10));
    PlayerInfoStruct info{};
    // Playback differs from GetSongInfo here: 99 of 10 is brought down to song 10 instead of being
    // refused.
    ASSERT_TRUE(plugin_->InitPlaying(("nsf://" + ten + "?99").c_str(), &info));
    EXPECT_GT(swing(plugin_), 1000);
    EXPECT_EQ(plugin_->song->active_song, 10);
}

TEST_F(PluginTest, PlainPathsAndFailures) {
    // A plain path is loaded whatever its name; a name without '.' is
    // retried with ".nsf" by the loader.
    std::string odd = put("tune.bin", tone_for_song(1, 1));
    put("noext.nsf", tone_for_song(1, 1));
    PlayerInfoStruct info{};
    EXPECT_TRUE(plugin_->InitPlaying(odd.c_str(), &info));
    EXPECT_TRUE(plugin_->InitPlaying((nsftest::temp_dir() + "/noext").c_str(), &info));

    // A failed start leaves the plugin idle, the earlier playback released.
    EXPECT_FALSE(plugin_->InitPlaying(("nsf://" + odd).c_str(), &info));
    // The playback started just above is gone as well: a failed start does not fall back to the
    // earlier song.
    EXPECT_EQ(plugin_->song, nullptr);
    EXPECT_EQ(plugin_->sample_buffer, nullptr);
    EXPECT_FALSE(plugin_->InitPlaying((nsftest::temp_dir() + "/missing.nsf").c_str(), &info));
    EXPECT_EQ(plugin_->song, nullptr);
}

TEST_F(PluginTest, PlayRateAboveTheSampleRateGivesEmptyFrames) {
    NsfHeader fast;
    // The period counts microseconds, so 10 gives 1000000 / 10 calls. Even at 48000 Hz that is
    // 0.48 samples per call, rounded down to 0.
    fast.ntsc_period = 10;  // 100000 play calls a second
    std::string path = put("fast.nsf", nsftest::simple_song(fast, {}, {}));
    write_options({'L', 'A', 'R', 'K', 0xE0, 0xFC});  // 48000 Hz
    PlayerInfoStruct info{};
    ASSERT_TRUE(plugin_->InitPlaying(path.c_str(), &info));
    EXPECT_EQ(plugin_->samples_per_frame, 0);
    char *buf = nullptr;
    // An empty frame is reported as 0 bytes, and asking again gives the same answer.
    EXPECT_EQ(plugin_->GetAudio(&buf, 4096), 0);
    EXPECT_EQ(plugin_->GetAudio(&buf, 4096), 0);
}
