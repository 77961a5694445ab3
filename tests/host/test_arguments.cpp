// Arguments checked before any work, inputs refused before reading, text
// from files made safe, one-run options that never touch the user's file.
#include "host_run.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace hosttest;

TEST(HostArguments, BadValuesAreUsageErrorsBeforeAnyWork) {
    std::string dir = fresh_dir("args");
    const std::string five = dir + "/in-five.nsf";
    ASSERT_TRUE(nsftest::write_file(five, songs(5, 1)));
    const std::string out = dir + "/out.wav";
    struct Case {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"--seconds", "0.00001"}, "is not a time"},
        {{"--seconds", "0.01"}, "shorter than one frame"},
        {{"--seconds", "1e300"}, "is not a time"},
        {{"--seconds", "nan"}, "is not a time"},
        {{"--seconds", "-1"}, "is not a time"},
        {{"--seconds", "25:00:00"}, "longer than 24 hours"},
        {{"--fade", "1e300"}, "is not a time"},
        {{"--fade", "inf"}, "is not a time"},
        {{"--loops", "-1"}, "--loops"},
        {{"--rate", "1000"}, "--rate"},
        {{"--bits", "12"}, "--bits"},
        {{"--filter", "loud"}, "--filter"},
        {{"--mute", "square1,bass"}, "unknown channel group 'bass'"},
        {{"--solo", ""}, "--solo"},
        {{"--format", "aiff"}, "--format"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"export", five, "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = run(dir, args);
        EXPECT_EQ(r.rc, 2) << c.args[0] << " " << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Song numbers: whole numbers from 1 to the count, checked by the host.
    for (const char *number : {"0", "-3", "abc", "2x", " 2", "+2", "6", ""}) {
        Result r = run(dir, {"export", "nsf://" + five + "?" + number, "-o", out});
        EXPECT_EQ(r.rc, 2) << "?" << number << ": " << r.err;
        EXPECT_NE(r.err.find("from 1 to 5"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(outputs_in(dir).empty());
    EXPECT_TRUE(temp_is_empty(dir));
}

TEST(HostArguments, InputsThatAreNotFilesAreRefusedBeforeReading) {
    std::string dir = fresh_dir("inputs");
    const std::string fifo = dir + "/in-fifo.nsf", big = dir + "/in-big.nsf", folder = dir + "/in-folder.nsf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // reading it would wait for ever
    fs::create_directories(folder);
    // A 2 GB file that takes no room: it must be refused by its size alone.
    {
        int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(2000) * 1000 * 1000), 0);
        close(fd);
    }
    struct Case {
        std::string input, says;
    } cases[] = {
        {fifo, "is a FIFO, not a regular file"},
        {"/dev/zero", "is a character device"},
        {folder, "is a folder"},
        {big, "too large"},
        {dir + "/in-missing.nsf", "no such file"},
    };
    for (const Case &c : cases)
        for (const char *command : {"list", "info", "export"}) {
            std::vector<std::string> args{command, c.input};
            if (std::string(command) == "export")
                args.insert(args.end(), {"-o", dir + "/out.wav"});
            Result r = run(dir, args);
            EXPECT_EQ(r.rc, 1) << command << " " << c.input;
            EXPECT_EQ(r.err.rfind("chiplark: " + c.input + ": " + c.says, 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
}

TEST(HostArguments, ListGoesOnPastBadFilesAndFailsAtTheEnd) {
    std::string dir = fresh_dir("list-many");
    const std::string text = dir + "/in-text.nsf";
    ASSERT_TRUE(nsftest::write_file(text, std::vector<uint8_t>(300, 'x')));
    Result r = run(dir, {"list", dir + "/in-missing.nsf", CHIPLARK_DEMO, text, dir});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;  // the demo's two songs
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
    EXPECT_NE(r.err.find("in-missing.nsf: no such file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(text + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir + ": is a folder"), std::string::npos) << r.err;
}

TEST(HostArguments, TextFromFilesReachesTheTerminalEscaped) {
    std::string dir = fresh_dir("escape");
    const std::string evil = dir + "/in-evil.nsf";
    // ESC [2J clears a screen; \xff\xfe is no UTF-8; é is.
    ASSERT_TRUE(nsftest::write_file(evil, songs(1, 1, 16639,
                                                "A\x1b[2J\xff\xfe"
                                                "caf\xc3\xa9\x07")));
    for (const char *command : {"list", "info"}) {
        Result r = run(dir, {command, evil});
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << command;
        EXPECT_EQ(r.out.find('\x07'), std::string::npos) << command;
        EXPECT_NE(r.out.find("A\\x1b[2J\xef\xbf\xbd\xef\xbf\xbd"
                             "caf\xc3\xa9\\x07"),
                  std::string::npos)
            << command << ": " << r.out;
    }
    // Not a terminal: no styling either.
    Result r = run(dir, {"info", CHIPLARK_DEMO});
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST(HostOptions, OneRunsOptionsApplyWithoutTouchingTheUsersFile) {
    std::string dir = fresh_dir("options");
    // The user's options: 22050 Hz, 8-bit, every group on.
    const std::string user = dir + "/config/chiplark.options";
    const std::vector<uint8_t> saved{'L', 'A', 'R', 'K', 0x40, 0xFC};
    ASSERT_TRUE(nsftest::write_file(user, saved));
    struct Case {
        std::vector<std::string> more;
        int rate, format;
        bool silent;
    } cases[] = {
        {{}, 22050, SF_FORMAT_PCM_U8, false},
        {{"--rate", "48000", "--bits", "16"}, 48000, SF_FORMAT_PCM_16, false},
        {{"--filter", "lowpass"}, 22050, SF_FORMAT_PCM_U8, false},
        {{"--mute", "square1,square2,triangle,noise,pcm,external"}, 22050, SF_FORMAT_PCM_U8, true},
        {{"--solo", "external"}, 22050, SF_FORMAT_PCM_U8, true},  // the demo has no expansion chip
        {{"--solo", "square1", "--mute", "square1"}, 22050, SF_FORMAT_PCM_U8, true},
    };
    std::vector<short> plain;
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        const std::string out = dir + "/" + std::to_string(i) + ".wav";
        std::vector<std::string> args{"export", CHIPLARK_DEMO, "-o", out, "--seconds", "2", "--fade", "0"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        Result r = run(dir, args);
        ASSERT_EQ(r.rc, 0) << r.err;
        Audio a;
        ASSERT_TRUE(read_audio(out, &a));
        EXPECT_EQ(a.info.samplerate, c.rate) << i;
        EXPECT_EQ(a.info.format & SF_FORMAT_SUBMASK, c.format) << i;
        EXPECT_EQ(peak(a.samples, 0, a.samples.size()) == 0, c.silent) << i;
        if (i == 0)
            plain = a.samples;
        if (i == 2) {
            EXPECT_NE(a.samples, plain) << "the filter changed nothing";
        }
    }
    EXPECT_EQ(slurp(user), std::string(saved.begin(), saved.end()));
    EXPECT_TRUE(temp_is_empty(dir));
}

TEST(HostOptions, ConcurrentRunsNeverChangeTheOptionsFile) {
    std::string dir = fresh_dir("concurrent");
    const std::string user = dir + "/config/chiplark.options";
    const std::vector<uint8_t> saved{'L', 'A', 'R', 'K', 0x40, 0xFC};  // 22050 Hz 8-bit
    ASSERT_TRUE(nsftest::write_file(user, saved));
    const int rates[] = {11025, 22050, 44100, 48000, 44100, 11025};
    for (int round = 0; round < 3; round++) {
        std::vector<pid_t> pids;
        for (size_t i = 0; i < std::size(rates); i++) {
            const std::string out = dir + "/" + std::to_string(i) + ".wav";
            RunOptions o;
            o.stdout_path = dir + "/stdout-" + std::to_string(i);
            pids.push_back(spawn(dir,
                                 {"export", CHIPLARK_DEMO, "-o", out, "--force", "--seconds", "1", "--fade", "0",
                                  "--rate", std::to_string(rates[i])},
                                 o));
        }
        for (size_t i = 0; i < pids.size(); i++) {
            ASSERT_EQ(wait_for(pids[i]), 0);
            Audio a;
            ASSERT_TRUE(read_audio(dir + "/" + std::to_string(i) + ".wav", &a));
            EXPECT_EQ(a.info.samplerate, rates[i]) << "round " << round << " run " << i;
            EXPECT_EQ(a.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_U8);
        }
        EXPECT_EQ(slurp(user), std::string(saved.begin(), saved.end())) << "round " << round;
    }
    EXPECT_TRUE(temp_is_empty(dir));
}
