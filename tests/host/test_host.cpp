// The chiplark command end to end: list, export (read back), play on SDL's
// disk driver, and every kind of bad input.
#include "host_run.h"

using namespace hosttest;

TEST(Host, ListsEverySongInOrderWithTitles) {
    std::string dir = fresh_dir("list");
    std::string five = dir + "/in-five.nsf";
    // The fixture's start song is 3, yet the listing must still run from 1 to 5, so this also
    // shows that the start song does not change the order.
    ASSERT_TRUE(nsftest::write_file(five, songs(5, 3)));
    Result r = run(dir, {"list", CHIPLARK_DEMO, five});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string demo = CHIPLARK_DEMO;
    // Address, title, length, fade and the length's source: a plain NSF
    // says nothing of lengths, and list does not render to find them.
    std::string expected;
    expected += "nsf://" + demo + "?1\tchiplark demo [1/2]\t-\t-\t-\n";
    expected += "nsf://" + demo + "?2\tchiplark demo [2/2]\t-\t-\t-\n";
    for (int song = 1; song <= 5; song++) {
        std::string title = "Fixture [" + std::to_string(song) + "/5]";
        expected += "nsf://" + five + "?" + std::to_string(song) + "\t" + title + "\t-\t-\t-\n";
    }
    // The whole output is compared, so an extra line, a swapped file or a changed separator fails
    // as surely as a wrong title. The demo comes first because it was named first.
    EXPECT_EQ(r.out, expected);
}

TEST(Host, ExportsTheDemoInTheOptionsFormat) {
    std::string dir = fresh_dir("export");
    struct Case {
        const char *name;
        // When empty, no options file is written for that case.
        std::vector<uint8_t> options;  // empty: the defaults
        int format, rate;
    } cases[] = {
        {"a.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100},
        {"b.wav", {'L', 'A', 'R', 'K', 0x40, 0xFC}, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050},
        {"c.flac", {'L', 'A', 'R', 'K', 0xE0, 0xFC}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000},
    };
    for (const Case &c : cases) {
        // All cases share one folder, and an options file stays there once written. The case that
        // wants the defaults must therefore come first; placed after another it would run with
        // that one's options.
        if (!c.options.empty()) {
            ASSERT_TRUE(nsftest::write_file(dir + "/config/chiplark.options", c.options));
        }
        std::string out = dir + "/" + c.name;
        Result r = run(dir, {"export", CHIPLARK_DEMO, "-o", out, "--seconds", "3", "--fade", "1"});
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_TRUE(r.out.empty()) << "no progress bar when not on a terminal";
        EXPECT_TRUE(r.err.empty()) << r.err;
        Audio a;
        ASSERT_TRUE(read_audio(out, &a)) << c.name;
        EXPECT_EQ(a.info.format, c.format) << c.name;
        EXPECT_EQ(a.info.samplerate, c.rate) << c.name;
        EXPECT_EQ(a.info.channels, 1);
        // Three seconds and a one-second fade make four: 4 * 44100 = 176400 frames in the first
        // case, 4 * 22050 = 88200 in the second.
        EXPECT_EQ(a.info.frames, 4 * c.rate) << c.name << ": the length, then the fade";
        const size_t n = a.samples.size();
        // The windows are shares of the four seconds. The first third covers 0 to 1.33 s, and n /
        // 2 to n * 3 / 4 is the third second, the last one before the fade begins.
        EXPECT_GT(peak(a.samples, 0, n / 3), 2000) << c.name << " is silent";
        // The fade ends in silence: the last 1/100 s is near zero.
        EXPECT_GT(peak(a.samples, n / 2, n * 3 / 4), 2000) << c.name << " fades only after 3 s";
        // The limit has to hold for 8-bit output too, where one sample step reads back as 256, so
        // 600 leaves room for two steps either side of zero. At 44100 Hz the window is 441
        // samples.
        EXPECT_LT(peak(a.samples, n - size_t(c.rate / 100), n), 600) << c.name;
    }
    EXPECT_EQ(outputs_in(dir).size(), 3u);  // no temporary files left
}

TEST(Host, ExportAllWritesOneFilePerSong) {
    std::string dir = fresh_dir("all");
    Result r = run(dir, {"export", CHIPLARK_DEMO, "-o", dir, "--all", "--seconds", "1", "--fade", "0"});
    ASSERT_EQ(r.rc, 0) << r.err;
    Audio one, two;
    ASSERT_TRUE(read_audio(dir + "/01 - chiplark demo.wav", &one));
    ASSERT_TRUE(read_audio(dir + "/02 - chiplark demo.wav", &two));
    EXPECT_EQ(one.info.frames, 44100);
    // Equal samples would mean that one song was rendered twice under two names, which the file
    // names and lengths alone would not show.
    EXPECT_NE(one.samples, two.samples);  // two different songs
    EXPECT_EQ(outputs_in(dir).size(), 2u);
}

TEST(Host, PlaysThroughTheDiskAudioDriver) {
    std::string dir = fresh_dir("play");
    std::string raw = dir + "/audio.raw";
    // SDL's disk driver writes the bytes it would play to the named file, so the test needs no
    // sound hardware and can measure what was played.
    Result r = run(dir, {"play", CHIPLARK_DEMO, "--seconds", "1", "--fade", "0"},
                   with_env({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw}));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("chiplark demo [1/2]"), std::string::npos) << r.out;
    // One second of 16-bit mono at 44100 Hz, give or take the device's last
    // buffer.
    auto size = fs::file_size(raw);
    // 44100 samples of two bytes are 88200 bytes. The lower bound allows a tenth to be missing
    // (79380), the upper one 16384 bytes more (104584).
    EXPECT_GE(size, 88200u * 9 / 10);
    EXPECT_LE(size, 88200u + 16384u);
    EXPECT_TRUE(fs::is_empty(dir + "/tmp"));  // the private folder is gone
}

TEST(Host, WithoutAnAudioDeviceSaysSoInOneLine) {
    std::string dir = fresh_dir("nodev");
    Result r = run(dir, {"play", CHIPLARK_DEMO, "--seconds", "1"});
    EXPECT_NE(r.rc, 0);
    // Counting line ends holds the message to exactly one finished line. It must also mention
    // export, which works without a device.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("no audio device"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("export"), std::string::npos) << r.err;
}

TEST(Host, BadInputGivesOneMessageNamingTheEntryAndWritesNothing) {
    std::string dir = fresh_dir("bad");
    std::string text = dir + "/in-text.nsf", five = dir + "/in-five.nsf", fast = dir + "/in-fast.nsf";
    // 300 bytes are more than the 128 of an NSF header, so the file has to be refused for what it
    // holds and not for being too short.
    ASSERT_TRUE(nsftest::write_file(text, std::vector<uint8_t>(300, 'x')));
    ASSERT_TRUE(nsftest::write_file(five, songs(5, 1)));
    // The header gives the play period in microseconds: 10 of them make 1000000 / 10 = 100000
    // calls a second.
    ASSERT_TRUE(nsftest::write_file(fast, songs(1, 1, 10)));  // 100000 Hz play rate
    const std::string missing = dir + "/in-missing.nsf";
    struct Case {
        std::string entry, says;
    } cases[] = {
        {missing, "no such file"},          {text, "not an NSF"}, {"nsf://" + five, "'?'"},
        {"nsf://" + five + "?6", "beyond"}, {fast, "play rate"},
    };
    for (const Case &c : cases) {
        // Every entry goes through all three commands in the same folder, so a file left by one
        // run also fails the checks of the runs after it.
        for (const char *command : {"export", "play", "list"}) {
            std::vector<std::string> args{command, c.entry};
            if (std::string(command) == "export")
                args.insert(args.end(), {"-o", dir + "/out.wav", "--seconds", "1"});
            Result r = run(dir, args, with_env({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir + "/raw"}));
            // The play rate matters only once a song is played, so this one pairing must succeed.
            // It skips the checks below, which all expect a failure.
            if (std::string(command) == "list" && c.says == "play rate") {
                EXPECT_EQ(r.rc, 0);  // listing does not play
                continue;
            }
            EXPECT_NE(r.rc, 0) << command << " " << c.entry;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(c.entry), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty()) << r.out;
            // The three input files lie in this same folder, so the check relies on outputs_in not
            // counting them.
            EXPECT_TRUE(outputs_in(dir).empty()) << command << " " << c.entry;
        }
    }
}

TEST(Host, InterruptedExportLeavesNothingBehind) {
    std::string dir = fresh_dir("sigint");
    // Far longer than the wait before the interrupt.
    Result r =
        run(dir, {"export", CHIPLARK_DEMO, "-o", dir + "/long.wav", "--seconds", "23:00:00"}, with_signal(SIGINT));
    // 130 is 128 + 2, the shell's way of reporting an end by SIGINT, which is signal 2.
    EXPECT_EQ(r.rc, 130) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    EXPECT_TRUE(outputs_in(dir).empty());
    EXPECT_TRUE(temp_is_empty(dir));
}

namespace {

// An NSFe file of the same program as an NSF image: INFO, DATA, titles,
// times, NEND.
std::vector<uint8_t> nsfe_from(const std::vector<uint8_t> &nsf, const std::vector<std::string> &titles,
                               const std::vector<int32_t> &times_ms) {
    // The image must hold at least the 128-byte NSF header, because fields are read from it by
    // offset without a check.
    std::vector<uint8_t> out{'N', 'S', 'F', 'E'};
    // Appends one chunk: the data's size as four bytes, lowest first, then the four-letter name,
    // then the data. The size leaves out the name and itself, so the label "Square" with its zero
    // byte is stored as 7, 0, 0, 0.
    auto chunk = [&out](const char *name, const std::vector<uint8_t> &data) {
        const uint32_t n = uint32_t(data.size());
        for (int i = 0; i < 4; i++)
            out.push_back(uint8_t(n >> (8 * i)));
        out.insert(out.end(), name, name + 4);
        out.insert(out.end(), data.begin(), data.end());
    };
    // load, init, play addresses (header $08-$0D), NTSC, no chip, the song
    // count and the 0-based start song.
    std::vector<uint8_t> info(nsf.begin() + 8, nsf.begin() + 14);
    // The NSF counts its start song from 1, so 1 becomes 0 here; a 0 in the header would wrap to
    // 255.
    info.insert(info.end(), {0, 0, nsf[6], uint8_t(nsf[7] - 1)});
    chunk("INFO", info);
    // Only the program is copied. The header's 128 bytes stay out, since INFO already carries the
    // fields needed from them.
    chunk("DATA", std::vector<uint8_t>(nsf.begin() + 128, nsf.end()));
    std::vector<uint8_t> labels;
    for (const std::string &t : titles) {
        labels.insert(labels.end(), t.begin(), t.end());
        // The zero byte is what separates one title from the next; the chunk stores no count of
        // them.
        labels.push_back(0);
    }
    chunk("tlbl", labels);
    std::vector<uint8_t> times;
    // Each time takes four bytes, lowest first: 500 ms becomes F4 01 00 00. The cast to unsigned
    // comes before the shift, so a negative time keeps its bit pattern.
    for (int32_t ms : times_ms)
        for (int i = 0; i < 4; i++)
            times.push_back(uint8_t(uint32_t(ms) >> (8 * i)));
    chunk("time", times);
    chunk("NEND", {});
    return out;
}

}  // namespace

TEST(Host, PlaylistsAndNsfeGiveTitlesLengthsAndOrder) {
    std::string dir = fresh_dir("m3u");
    const std::string five = dir + "/in-five.nsf";
    ASSERT_TRUE(nsftest::write_file(five, songs(5, 1)));
    // Song 3, then song 1 ($00 is 0-based): titles, lengths, fades.
    const std::string m3u = "# two of five\n"
                            "in-five.nsf::NSF,3,Third\\, of five,0:02,,1,\n"
                            "in-five.nsf::NSF,$00,First,1.5,,0\n";
    // The playlist shares the tune's folder and base name, and the commands below name only the
    // .nsf, so it has to be found by that name.
    ASSERT_TRUE(nsftest::write_file(dir + "/in-five.m3u", std::vector<uint8_t>(m3u.begin(), m3u.end())));
    Result r = run(dir, {"list", five});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The backslash in the playlist keeps the title's comma from ending the field, and it must be
    // gone from the output. Milliseconds are shown only when there are some: 0:02, but 0:01.500.
    EXPECT_EQ(r.out, "nsf://" + five + "?3\tThird, of five\t0:02\t0:01\tplaylist\n" + "nsf://" + five +
                         "?1\tFirst\t0:01.500\t0:00\tplaylist\n");
    r = run(dir, {"export", five, "--all", "-o", dir});
    ASSERT_EQ(r.rc, 0) << r.err;
    Audio third, first;
    // The number in the file name is the place in the playlist, not the song number, so song 3
    // comes out as 01.
    ASSERT_TRUE(read_audio(dir + "/01 - Third, of five.wav", &third));
    ASSERT_TRUE(read_audio(dir + "/02 - First.wav", &first));
    EXPECT_EQ(third.info.frames, 3 * 44100);  // 2 s and a 1 s fade
    EXPECT_EQ(first.info.frames, 44100 * 3 / 2);
    // --fade given wins over the playlist's 1 s fade, as --seconds wins over
    // its length; without --fade the song's own fade stays.
    const std::string third_song = "nsf://" + five + "?3";
    struct Forced {
        std::vector<std::string> flags;
        // The first case gives 1 s with no fade, 44100 frames; the second gives 1 s plus the
        // playlist's own 1 s fade, 88200.
        sf_count_t frames;
    } forced[] = {{{"--seconds", "1", "--fade", "0"}, 44100}, {{"--seconds", "1"}, 2 * 44100}};
    for (const Forced &f : forced) {
        std::vector<std::string> args{"export", third_song, "-o", dir + "/forced.wav"};
        args.insert(args.end(), f.flags.begin(), f.flags.end());
        ASSERT_EQ(run(dir, args).rc, 0);
        Audio a;
        ASSERT_TRUE(read_audio(dir + "/forced.wav", &a));
        EXPECT_EQ(a.info.frames, f.frames) << f.flags.size();
        // Export refuses a target that exists unless --force is given, so the file must go before
        // the next case writes the same name.
        fs::remove(dir + "/forced.wav");
    }

    // A sounding tune as an NSFe: the add-on gets a private NSF image of
    // it, gone when the run ends, and plays exactly what the NSF plays.
    std::vector<uint8_t> square;
    for (auto &[name, image] : nsftest::sample_songs())
        if (name == "square")
            square = image;
    // Stops here if no sample has that name, because nsfe_from would read past the end of an empty
    // image.
    ASSERT_FALSE(square.empty());
    const std::string nsf = dir + "/in-square.nsf", nsfe = dir + "/in-square.nsfe";
    ASSERT_TRUE(nsftest::write_file(nsf, square));
    ASSERT_TRUE(nsftest::write_file(nsfe, nsfe_from(square, {"Square"}, {500})));
    r = run(dir, {"list", nsfe});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The NSFe gives a time but no fade, hence the "-". The exports below pass --fade 0 so that no
    // default fade is added.
    EXPECT_EQ(r.out, "nsf://" + nsfe + "?1\tSquare\t0:00.500\t-\tnsfe\n");
    r = run(dir, {"export", "nsf://" + nsfe + "?1", "-o", dir + "/from-nsfe.wav", "--fade", "0"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // A plain NSF states no length, so --seconds 0.5 matches the NSFe's 500 ms and makes both
    // files 22050 frames.
    ASSERT_EQ(run(dir, {"export", nsf, "-o", dir + "/from-nsf.wav", "--seconds", "0.5", "--fade", "0"}).rc, 0);
    Audio a, b;
    ASSERT_TRUE(read_audio(dir + "/from-nsfe.wav", &a));
    ASSERT_TRUE(read_audio(dir + "/from-nsf.wav", &b));
    EXPECT_EQ(a.info.frames, 22050);
    // Two silent files would also be equal, so the tune must be heard before the comparison below
    // means anything.
    EXPECT_GT(peak(a.samples, 0, a.samples.size()), 1000);
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_TRUE(temp_is_empty(dir));
}

TEST(Host, ChipsAndRegionAreShownAndSilentChipsWarned) {
    std::string dir = fresh_dir("chips");
    struct Case {
        std::string name;
        // The chip byte is a set of bits, which is how one file asks for several: 0x05 is VRC6
        // (0x01) with FDS (0x04).
        uint8_t chip, region;
        const char *columns;  // chips, region, play rate in `list -l`
        const char *warning;  // in export's one warning line; "" for none
    } cases[] = {
        {"plain", 0x00, 0, "none\tNTSC\t60 Hz", ""},
        {"pal-vrc6", 0x01, 1, "VRC6\tPAL\t50 Hz", ""},
        {"dual-fds", 0x04, 2, "FDS\tNTSC/PAL\t60 Hz", "FDS sound chip, which plays here as a silent placeholder"},
        {"n163-5b", 0x30, 0, "N163+5B\tNTSC\t60 Hz", "several expansion chips (N163, 5B), so it plays with none"},
        {"vrc6-fds", 0x05, 0, "VRC6+FDS\tNTSC\t60 Hz", "several expansion chips (VRC6, FDS), so it plays with none"},
    };
    for (const Case &c : cases) {
        nsftest::NsfHeader h;
        h.expansion_chip = c.chip;
        h.region_flags = c.region;
        const std::string file = dir + "/in-" + c.name + ".nsf";
        ASSERT_TRUE(nsftest::write_file(file, nsftest::simple_song(h, {}, {})));
        Result r = run(dir, {"list", "-l", file});
        ASSERT_EQ(r.rc, 0) << r.err;
        // The tab before and the line end after pin these as the last three columns, so a further
        // column or a longer value would not match.
        EXPECT_NE(r.out.find(std::string("\t") + c.columns + "\n"), std::string::npos) << r.out;
        // Only the warning matters here, so the sound goes to /dev/null, which export accepts
        // without --force although it exists.
        r = run(dir, {"export", file, "-o", "/dev/null", "--seconds", "0.1", "--fade", "0"});
        EXPECT_EQ(r.rc, 0) << r.err;
        if (*c.warning == '\0') {
            EXPECT_TRUE(r.err.empty()) << r.err;
        } else {
            // rfind with position 0 can match only at the very start, so this checks that the
            // message begins with the prefix.
            EXPECT_EQ(r.err.rfind("chiplark: warning: " + file + ": the song asks for ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        }
    }
    // These runs read files that the loop above wrote, so they must stay after it.
    Result r = run(dir, {"info", dir + "/in-dual-fds.nsf"});
    EXPECT_NE(r.out.find("Chips:     FDS (a silent placeholder)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Region:    NTSC/PAL, 60 Hz play rate\n"), std::string::npos) << r.out;
    r = run(dir, {"info", dir + "/in-vrc6-fds.nsf"});
    EXPECT_NE(r.out.find("Chips:     VRC6, FDS (several chips: none of them plays)\n"), std::string::npos) << r.out;
}

TEST(Host, ListPlaylistIsAnExtendedM3uOfAbsoluteAddresses) {
    std::string dir = fresh_dir("m3u-out");
    const std::string two = dir + "/in-two.nsf";
    ASSERT_TRUE(nsftest::write_file(two, songs(2, 1)));
    // A relative path becomes absolute, so the playlist works from anywhere.
    pid_t pid = fork();
    if (pid == 0) {
        // The folder is changed in the child only; doing it in the test process would move every
        // later test as well.
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        // The child hands on the command's exit code and leaves by _exit, so it neither returns
        // into the test runner nor flushes buffers copied from its parent.
        _exit(wait_for(spawn(dir, {"list", "--playlist", "in-two.nsf"}, {})));
    }
    ASSERT_EQ(wait_for(pid), 0) << slurp(dir + "/stderr");
    // A length of -1 is the extended M3U's way of saying that it is unknown, as it is without
    // --scan.
    EXPECT_EQ(slurp(dir + "/stdout"), "#EXTM3U\n#EXTINF:-1,Fixture [1/2]\nnsf://" + two +
                                          "?1\n#EXTINF:-1,Fixture [2/2]\nnsf://" + two + "?2\n");
    // With --scan the lengths are known: length and fade, in whole seconds.
    Result r = run(dir, {"list", "--playlist", "--scan", "--seconds", "2", "--fade", "1", two});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out,
              "#EXTM3U\n#EXTINF:3,Fixture [1/2]\nnsf://" + two + "?1\n#EXTINF:3,Fixture [2/2]\nnsf://" + two + "?2\n");
}

TEST(Host, InfoShowsNsf2FeaturesAndTheSongTable) {
    std::string dir = fresh_dir("info");
    // Three songs with start song 2, the numbers that the Songs line below must show.
    std::vector<uint8_t> image = songs(3, 2);
    image[5] = 2;        // version 2
    image[0x7C] = 0x30;  // IRQ, non-returning init; no metadata after the program
    const std::string file = dir + "/in-nsf2.nsf";
    ASSERT_TRUE(nsftest::write_file(file, image));
    Result r = run(dir, {"info", file});
    ASSERT_EQ(r.rc, 0) << r.err;
    for (const char *line :
         {"Format:    NSF2\n", "Metadata:  header\n", "Title:     Fixture\n", "NSF2:      IRQ, non-returning init\n",
          "Songs:     3 in the file, 3 listed, start song 2\n",
          "   2     2  -        -        -         Fixture [2/3]\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;

    // Times in a chunk after the program: the header still gives the texts.
    const uint32_t program = uint32_t(image.size() - 128);
    // Stores the program's length in the three bytes at 0x7D to 0x7F, lowest first; the metadata
    // begins after that many bytes. The length has to be taken before the chunks are appended, or
    // it would count them too.
    for (int i = 0; i < 3; i++)
        image[size_t(0x7D + i)] = uint8_t(program >> (8 * i));
    // A "time" chunk of 12 bytes holds three times: E8 03 is 1000 ms, D0 07 is 2000 and B8 0B is
    // 3000. An empty NEND closes the list.
    const uint8_t chunks[] = {12, 0, 0,    0,    't', 'i', 'm', 'e', 0xE8, 3, 0,   0,   0xD0, 7,
                              0,  0, 0xB8, 0x0B, 0,   0,   0,   0,   0,    0, 'N', 'E', 'N',  'D'};
    image.insert(image.end(), std::begin(chunks), std::end(chunks));
    ASSERT_TRUE(nsftest::write_file(file, image));
    r = run(dir, {"info", file});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("Metadata:  header, nsf2\n"), std::string::npos) << r.out;
    // Song 2 takes the second time, 2000 ms, shown as 0:02. The fade stays "-" because no chunk
    // gives one.
    EXPECT_NE(r.out.find("   2     2  0:02     -        nsf2"), std::string::npos) << r.out;
}
