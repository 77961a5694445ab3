// Opening NSF, NSF2 and NSFe files, with playlists beside them; the bad
// files each give one clear error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "songs/nsfe.h"
#include "songs/songs.h"
#include "support/nsf_builder.h"

using namespace songs;
using Bytes = std::vector<uint8_t>;

namespace {

// Appends the value low byte first, whatever the host's byte order: 0x4E20 becomes 20 4E 00 00.
// Chunk lengths and the times and fades from millis all go through it.
void put32(Bytes *b, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One NSFe chunk: length, name, data.
Bytes chunk(const char *name, const Bytes &data) {
    Bytes b;
    // The length counts the data alone, not the eight bytes of length and name. A 10-byte INFO
    // therefore takes 18 bytes in the file.
    put32(&b, static_cast<uint32_t>(data.size()));
    // Copies exactly four characters and no terminator, so a name must have at least four; a
    // shorter literal would be read past its end.
    b.insert(b.end(), name, name + 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Packs strings one after another, each with its terminating zero, which is the only separator. An
// empty string still adds one zero byte and so keeps its place: in {"", "Guest"} the second entry
// stays the second.
Bytes text(std::initializer_list<const char *> strings) {
    Bytes b;
    for (const char *s : strings)
        b.insert(b.end(), s, s + std::strlen(s) + 1);
    return b;
}

// Packs signed 32-bit values for the time and fade chunks. A negative value goes through the
// unsigned cast as two's complement, so -1 is written as FF FF FF FF.
Bytes millis(std::initializer_list<int32_t> values) {
    Bytes b;
    for (int32_t v : values)
        put32(&b, static_cast<uint32_t>(v));
    return b;
}

// Joins the parts in the order given, with no padding or checks, so the tests can build files with
// chunks missing, misplaced or cut.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

const Bytes MAGIC = {'N', 'S', 'F', 'E'};
// INFO: load $8000, init $8003, play $8006, PAL, VRC6, 3 songs, start song 2 (0-based 1).
const Bytes INFO = {0x00, 0x80, 0x03, 0x80, 0x06, 0x80, 0x01, 0x01, 0x03, 0x01};
// Seven bytes loaded at $8000 end at $8006, so the init address $8003 and the play address $8006
// in INFO both fall inside the program. Its size is also the expected program length in several
// tests.
const Bytes PROGRAM = {0x60, 0xEA, 0xEA, 0x60, 0xEA, 0xEA, 0x60};

// The values are picked so that mix-ups show: INFO says PAL while regn names two regions, the list
// is out of song order, fade has fewer entries than there are songs, and xtra is a chunk the
// reader has no use for. RATE holds two low-byte-first periods, 0x411A and 0x4E20.
Bytes full_nsfe() {
    return join({MAGIC, chunk("INFO", INFO), chunk("BANK", {0, 1, 2}), chunk("RATE", {0x1A, 0x41, 0x20, 0x4E}),
                 chunk("NSF2", {NSF2_IRQ}), chunk("DATA", PROGRAM),
                 chunk("auth", text({"Game", "Composer", "1990 Maker", "Ripper"})),
                 chunk("tlbl", text({"One", "Two", "Three"})), chunk("taut", text({"", "Guest"})),
                 chunk("time", millis({60000, -1, 5000})), chunk("fade", millis({2000})),
                 chunk("plst", {2, 0}), chunk("psfx", {2}), chunk("text", text({"Notes"})),
                 chunk("regn", {0x03, 0x00}), chunk("xtra", {1, 2, 3}), chunk("NEND", {})});
}

}  // namespace

// A plain NSF has only its header to go by, so each field read must come from there and the song
// list must be every song in order.
TEST(SongsFiles, NsfHeader) {
    nsftest::NsfHeader h;
    h.song_total = 4;
    h.first_song = 3;
    h.title = "0123456789abcdef0123456789ABCDEF";  // all 32 bytes, no terminator
    h.author = "Someone";
    h.region_flags = 0x03;  // PAL bit and dual bit
    h.pal_period = 20000;
    h.expansion_chip = 0x08;
    Bytes image = nsftest::build_nsf(h, PROGRAM);
    FileInfo info;
    std::string error;
    ASSERT_TRUE(open_bytes(image.data(), image.size(), &info, &error)) << error;
    EXPECT_EQ(info.format, Format::Nsf);
    EXPECT_EQ(info.title, h.title);
    EXPECT_EQ(info.artist, "Someone");
    EXPECT_EQ(info.text_source, Source::Header);
    EXPECT_EQ(info.region, Region::Dual);
    // The rate follows from the PAL period even though the region is dual: 1000000 / 20000 = 50.
    EXPECT_EQ(info.play_rate_hz, 50);
    EXPECT_EQ(info.chip, 0x08);
    EXPECT_EQ(info.song_count, 4);
    EXPECT_EQ(info.start_song, 3);
    EXPECT_EQ(info.program_length, static_cast<int64_t>(PROGRAM.size()));
    // The separate image is built for NSFe input, as the next test checks; a plain NSF leaves it
    // empty.
    EXPECT_TRUE(info.nsf_image.empty());
    ASSERT_EQ(info.songs.size(), 4u);
    for (int32_t i = 0; i < 4; i++) {
        EXPECT_EQ(info.songs[static_cast<size_t>(i)].number, i + 1);
        EXPECT_EQ(info.songs[static_cast<size_t>(i)].length_source, Source::None);
    }
    // With no title of its own, a song is shown under the file's title with its number and the
    // song count.
    EXPECT_EQ(display_title(info, info.songs[1]), h.title + " [2/4]");
}

TEST(SongsFiles, NsfeWithEveryChunkKind) {
    Bytes file = full_nsfe();
    FileInfo info;
    std::string error;
    ASSERT_TRUE(open_bytes(file.data(), file.size(), &info, &error)) << error;
    EXPECT_EQ(info.format, Format::Nsfe);
    EXPECT_EQ(info.title, "Game");
    EXPECT_EQ(info.artist, "Composer");
    EXPECT_EQ(info.copyright, "1990 Maker");
    EXPECT_EQ(info.ripper, "Ripper");
    EXPECT_EQ(info.text, "Notes");
    EXPECT_EQ(info.text_source, Source::Nsfe);
    EXPECT_EQ(info.region, Region::Dual);  // regn: NTSC and PAL
    // Integer division: 0x4E20 is 20000 microseconds, which gives 50 Hz.
    EXPECT_EQ(info.play_rate_hz, 1000000 / 0x4E20);
    EXPECT_EQ(info.song_count, 3);
    // INFO stores the start song from 0 and FileInfo counts from 1, so the stored 1 becomes 2.
    EXPECT_EQ(info.start_song, 2);
    EXPECT_TRUE(info.irq());
    EXPECT_FALSE(info.no_play_routine());
    // The unknown lower-case chunk xtra is passed over without a warning; an unknown name in
    // capitals is an error, as a later test shows.
    EXPECT_TRUE(info.warnings.empty());

    // plst: song 3, then song 1; song 2 is not in the list.
    ASSERT_EQ(info.songs.size(), 2u);
    const Song &a = info.songs[0], &b = info.songs[1];
    EXPECT_EQ(a.number, 3);
    EXPECT_EQ(a.title, "Three");
    // Times, titles and fades are looked up by song number, not by place in the list. Song 3 is
    // first in the list but takes the third time, 5000.
    EXPECT_EQ(a.length_ms, 5000);
    EXPECT_EQ(a.length_source, Source::Nsfe);
    // The fade chunk has a single entry, for song 1, so song 3 keeps -1, meaning no fade was
    // given.
    EXPECT_EQ(a.fade_ms, -1);
    // The psfx entry 2 counts from 0 and so marks song 3.
    EXPECT_TRUE(a.sound_effect);
    EXPECT_EQ(b.number, 1);
    EXPECT_EQ(b.title, "One");
    EXPECT_EQ(b.title_source, Source::Nsfe);
    EXPECT_EQ(b.length_ms, 60000);
    EXPECT_EQ(b.fade_ms, 2000);
    EXPECT_FALSE(b.sound_effect);

    // The NSF image: the header from INFO, BANK, RATE and NSF2, then DATA;
    // the core reads it as the same tune.
    const Bytes &img = info.nsf_image;
    // The image is a 128-byte header followed directly by the DATA bytes, with no chunks left in
    // it.
    ASSERT_EQ(img.size(), 128 + PROGRAM.size());
    EXPECT_EQ(std::memcmp(img.data(), "NESM\x1A", 5), 0);
    EXPECT_EQ(std::memcmp(img.data() + 128, PROGRAM.data(), PROGRAM.size()), 0);
    nsffile_t *nsf = nsf_load(nullptr, img.data(), static_cast<int32_t>(img.size()));
    ASSERT_NE(nsf, nullptr);
    EXPECT_EQ(nsf->format_version, 2);
    EXPECT_EQ(nsf->song_total, 3);
    EXPECT_EQ(nsf->first_song, 2);
    EXPECT_EQ(nsf->load_address, 0x8000);
    EXPECT_EQ(nsf->init_address, 0x8003);
    EXPECT_EQ(nsf->play_address, 0x8006);
    EXPECT_EQ(nsf->ntsc_period, 0x411A);
    EXPECT_EQ(nsf->pal_period, 0x4E20);
    // The image keeps the region byte from INFO. The regn chunk changes only info.region, which is
    // why that is Dual while this stays 0x01.
    EXPECT_EQ(nsf->region_flags, 0x01);
    EXPECT_EQ(nsf->expansion_chip, 0x01);
    EXPECT_EQ(nsf->initial_banks[1], 1);
    EXPECT_EQ(nsf->initial_banks[2], 2);
    EXPECT_TRUE(nsf->uses_banks);
    EXPECT_EQ(nsf->play_rate, info.play_rate_hz);
    EXPECT_STREQ(reinterpret_cast<const char *>(nsf->title_text), "Game");
    EXPECT_EQ(img[0x7C], NSF2_IRQ);
    // The program length is a 24-bit number, low byte first, at 0x7D to 0x7F.
    EXPECT_EQ(img[0x7D] | img[0x7E] << 8 | img[0x7F] << 16, static_cast<int>(PROGRAM.size()));
    nsf_free(&nsf);
}

TEST(SongsFiles, NsfeMinimalTakesDefaults) {
    // A 9-byte INFO (no start song), no RATE, no metadata.
    Bytes file = join({MAGIC, chunk("INFO", Bytes(INFO.begin(), INFO.begin() + 9)), chunk("DATA", PROGRAM)});
    FileInfo info;
    std::string error;
    ASSERT_TRUE(open_bytes(file.data(), file.size(), &info, &error)) << error;
    EXPECT_EQ(info.start_song, 1);
    // 1000000 / 19997 is just over 50 and is cut to 50.
    EXPECT_EQ(info.play_rate_hz, 50);  // PAL, 19997 us
    ASSERT_EQ(info.songs.size(), 3u);
    EXPECT_EQ(info.songs[2].number, 3);
    // Without an NSF2 chunk the image is marked version 1; the full file above yields version 2.
    EXPECT_EQ(info.nsf_image[0x05], 1);
    EXPECT_EQ(info.nsf_image[0x78] | info.nsf_image[0x79] << 8, 19997);
}

TEST(SongsFiles, UnplayableFilesGiveOneClearError) {
    Bytes lying = join({MAGIC, chunk("INFO", INFO), chunk("DATA", PROGRAM)});
    // Offset 4 is the low byte of the INFO length, right after the four magic bytes.
    lying[4] = 0xFF;  // INFO claims 4 GB
    lying[5] = lying[6] = lying[7] = 0xFF;
    Bytes past_end = join({MAGIC, chunk("INFO", INFO), chunk("DATA", PROGRAM)});
    // DATA still claims seven bytes, but only five are left.
    past_end.resize(past_end.size() - 2);
    struct Case {
        const char *what;
        Bytes file;
        const char *error;
    } cases[] = {
        {"no INFO", join({MAGIC, chunk("DATA", PROGRAM)}), "no INFO chunk"},
        {"short INFO", join({MAGIC, chunk("INFO", Bytes(8, 1)), chunk("DATA", PROGRAM)}), "too short"},
        {"no DATA", join({MAGIC, chunk("INFO", INFO), chunk("NEND", {})}), "no DATA chunk"},
        {"DATA after NEND", join({MAGIC, chunk("INFO", INFO), chunk("NEND", {}), chunk("DATA", PROGRAM)}),
         "no DATA chunk"},
        {"unknown capital chunk", join({MAGIC, chunk("INFO", INFO), chunk("VRC7", {0}), chunk("DATA", PROGRAM)}),
         "unknown chunk 'VRC7'"},
        {"lying length", lying, "runs past the end"},
        {"length past the end", past_end, "runs past the end"},
        {"cut chunk header", join({MAGIC, chunk("INFO", INFO), Bytes{4, 0, 0}}), "cut short"},
        {"no songs", join({MAGIC, chunk("INFO", {0, 0x80, 0, 0x80, 0, 0x80, 0, 0, 0}), chunk("DATA", PROGRAM)}),
         "no songs"},
        {"empty", Bytes{}, "not an NSF"},
        {"other format", Bytes{'G', 'B', 'S', 1, 2, 3}, "not an NSF"},
        {"short NSF", Bytes{'N', 'E', 'S', 'M', 0x1A, 1, 1}, "too short"},
    };
    // Errors are matched by a fragment, so the wording around it may change. The empty case may
    // pass a null pointer with size 0, which open_bytes has to turn down without reading.
    for (const Case &c : cases) {
        FileInfo info;
        std::string error;
        EXPECT_FALSE(open_bytes(c.file.data(), c.file.size(), &info, &error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

TEST(SongsFiles, NsfeOddButPlayable) {
    // More times than songs, a plst naming a song that is not there, and
    // a chunk name with control bytes: read, warned about where it matters.
    Bytes file = join({MAGIC, chunk("INFO", INFO), chunk("DATA", PROGRAM), chunk("time", Bytes(40000, 0x10)),
                       chunk("plst", {0, 9, 1}), chunk("\x01zz\xFF", {1})});
    FileInfo info;
    std::string error;
    ASSERT_TRUE(open_bytes(file.data(), file.size(), &info, &error)) << error;
    // The list entry 9 counts from 0 and means song 10 of 3, so it is dropped and the other two
    // stay.
    ASSERT_EQ(info.songs.size(), 2u);
    EXPECT_EQ(info.songs[0].length_ms, 0x10101010);
    // Only the bad list entry warns. The 40000 bytes of times make 10000 values for three songs,
    // and neither the surplus nor the odd chunk name is reported.
    ASSERT_EQ(info.warnings.size(), 1u);
    EXPECT_NE(info.warnings[0].find("song 10"), std::string::npos) << info.warnings[0];
}

TEST(SongsFiles, Nsf2Metadata) {
    nsftest::NsfHeader h;
    h.format_version = 2;
    h.song_total = 2;
    Bytes base = nsftest::build_nsf(h, PROGRAM);
    // Copies the base file, sets the flags byte and the 24-bit program length, and appends the
    // tail directly after the program. The length is not checked against the tail, so a caller can
    // make it lie.
    auto with = [&](uint8_t flags, uint32_t length, const Bytes &tail) {
        Bytes b = base;
        b[0x7C] = flags;
        b[0x7D] = static_cast<uint8_t>(length);
        b[0x7E] = static_cast<uint8_t>(length >> 8);
        b[0x7F] = static_cast<uint8_t>(length >> 16);
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    const Bytes meta = join({chunk("tlbl", text({"Alpha", "Beta"})), chunk("time", millis({1500, 90000})),
                             chunk("auth", text({"Album"})), chunk("NEND", {})});
    const uint32_t len = static_cast<uint32_t>(PROGRAM.size());
    // The same info is reused for every open below, so these checks also need open_bytes to clear
    // what the previous file left, such as the title "Album" and old warnings.
    FileInfo info;
    std::string error;

    Bytes good = with(NSF2_NON_RETURNING | NSF2_NO_PLAY, len, meta);
    ASSERT_TRUE(open_bytes(good.data(), good.size(), &info, &error)) << error;
    EXPECT_EQ(info.format, Format::Nsf2);
    EXPECT_TRUE(info.non_returning_init());
    EXPECT_TRUE(info.no_play_routine());
    EXPECT_FALSE(info.irq());
    // The length ends the program where the metadata starts; the appended chunks are not counted.
    EXPECT_EQ(info.program_length, static_cast<int64_t>(len));
    EXPECT_EQ(info.title, "Album");
    EXPECT_EQ(info.text_source, Source::Nsf2);
    ASSERT_EQ(info.songs.size(), 2u);
    EXPECT_EQ(info.songs[1].title, "Beta");
    EXPECT_EQ(info.songs[1].length_ms, 90000);
    EXPECT_EQ(info.songs[1].length_source, Source::Nsf2);
    EXPECT_TRUE(info.warnings.empty());

    // Program length 0: no metadata, whatever follows is program.
    Bytes none = with(0, 0, meta);
    ASSERT_TRUE(open_bytes(none.data(), none.size(), &info, &error)) << error;
    EXPECT_EQ(info.songs[0].title, "");
    // The header's own title, as build_nsf fills it in when the test sets none.
    EXPECT_EQ(info.title, "chiplark test");
    EXPECT_EQ(info.program_length, static_cast<int64_t>(PROGRAM.size() + meta.size()));

    // Broken metadata loses the metadata, with a warning...
    Bytes cut = with(0, len, Bytes(meta.begin(), meta.end() - 20));
    ASSERT_TRUE(open_bytes(cut.data(), cut.size(), &info, &error)) << error;
    // Metadata is taken whole or not at all. Cutting 20 bytes removes NEND (8) and all but two
    // bytes of auth (14), so tlbl is still complete, yet its titles are not used.
    EXPECT_EQ(info.songs[0].title, "");
    ASSERT_EQ(info.warnings.size(), 1u);
    EXPECT_NE(info.warnings[0].find("NSF2 metadata ignored"), std::string::npos);
    // A length of 16777215 reaches far beyond this small file; it costs a warning, not the file.
    Bytes lying = with(0, 0xFFFFFF, meta);
    ASSERT_TRUE(open_bytes(lying.data(), lying.size(), &info, &error)) << error;
    EXPECT_NE(info.warnings[0].find("runs past the end"), std::string::npos);
    // ...unless the header says playback needs it.
    Bytes critical = with(NSF2_METADATA_CRITICAL, len, join({chunk("ZZZZ", {}), meta}));
    EXPECT_FALSE(open_bytes(critical.data(), critical.size(), &info, &error));
    EXPECT_NE(error.find("unknown chunk 'ZZZZ'"), std::string::npos) << error;
}

TEST(SongsFiles, PlaylistBesideNames) {
    struct Case {
        const char *path, *m3u;
    } cases[] = {
        {"/music/Game.nsf", "/music/Game.m3u"},
        {"Game.nsfe", "Game.m3u"},
        {"/a.b/song", "/a.b/song.m3u"},
        {"/music/.hidden", "/music/.hidden.m3u"},
        {"x.y.nsf", "x.y.m3u"},
    };
    // Only the last extension of the file name is replaced. A dot in a directory name or at the
    // start of the file name does not begin an extension. No file needs to exist for this.
    for (const Case &c : cases)
        EXPECT_EQ(playlist_beside(c.path), c.m3u) << c.path;
}

TEST(SongsFiles, PlaylistBesideTheFileDefinesTheList) {
    const std::string dir = nsftest::temp_dir();
    nsftest::NsfHeader h;
    h.song_total = 3;
    h.title = "Game";
    const std::string nsf = dir + "/songs_game.nsf";
    ASSERT_TRUE(nsftest::write_file(nsf, nsftest::build_nsf(h, PROGRAM)));
    // The first field after the type is the song: 3 counts from 1, while $00 is hexadecimal and
    // counts from 0, so it means song 1. The empty fields in the first entry leave its loop unset,
    // and its 4 is the fade in seconds.
    const std::string m3u_text = "# Game\n"
                                 "songs_game.nsf::NSF,3,Ending,0:30,,4,\n"
                                 "songs_game.nsf::NSF,9,Missing,1:00,,,\n"
                                 "songs_game.nsf::NSF,$00,Opening,1:05.5,0:10,,3\n";
    ASSERT_TRUE(nsftest::write_file(dir + "/songs_game.m3u", Bytes(m3u_text.begin(), m3u_text.end())));

    FileInfo info;
    std::string error;
    ASSERT_TRUE(open_file(nsf, OpenOptions(), &info, &error)) << error;
    EXPECT_EQ(info.playlist_path, dir + "/songs_game.m3u");
    ASSERT_EQ(info.songs.size(), 2u);
    EXPECT_EQ(info.songs[0].number, 3);
    EXPECT_EQ(info.songs[0].title, "Ending");
    EXPECT_EQ(info.songs[0].length_ms, 30000);
    EXPECT_EQ(info.songs[0].fade_ms, 4000);
    EXPECT_EQ(info.songs[0].length_source, Source::Playlist);
    EXPECT_EQ(info.songs[1].number, 1);
    EXPECT_EQ(info.songs[1].loop_start_ms, 10000);
    // The entry's time is 1:05.5, or 65500 ms, and its loop starts at 10000 ms, so the loop lasts
    // the remaining 55500 ms.
    EXPECT_EQ(info.songs[1].loop_length_ms, 55500);
    EXPECT_EQ(info.songs[1].loop_count, 3);
    ASSERT_EQ(info.warnings.size(), 1u);
    EXPECT_EQ(info.warnings[0].rfind("playlist line 3: song 9 does not exist", 0), 0u) << info.warnings[0];

    // Without the automatic playlist: the file's own list.
    OpenOptions plain;
    plain.auto_playlist = false;
    ASSERT_TRUE(open_file(nsf, plain, &info, &error)) << error;
    EXPECT_EQ(info.songs.size(), 3u);
    // The info still held the playlist path from the open before, so this also checks that it is
    // cleared.
    EXPECT_TRUE(info.playlist_path.empty());

    // A named playlist that is not there is an error; one with nothing
    // usable is a warning and leaves the list.
    OpenOptions named;
    named.playlist = dir + "/no_such.m3u";
    EXPECT_FALSE(open_file(nsf, named, &info, &error));
    EXPECT_NE(error.find("no_such.m3u"), std::string::npos);
    named.playlist = dir + "/songs_garbage.m3u";
    // The file exists but holds no entry that can be read, unlike no_such.m3u above, so the open
    // succeeds and the three songs from the header remain.
    ASSERT_TRUE(nsftest::write_file(named.playlist, Bytes{0x00, 0xFF, '\n', 0x1B, '[', '2', 'J', '\n', 0x7F}));
    ASSERT_TRUE(open_file(nsf, named, &info, &error)) << error;
    EXPECT_EQ(info.songs.size(), 3u);
    EXPECT_FALSE(info.warnings.empty());

    EXPECT_FALSE(open_file(dir + "/missing.nsf", OpenOptions(), &info, &error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos);
}
