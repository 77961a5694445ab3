// export's outputs: every kind of target, every format, --force, --all with
// a blocked target, signals; nothing the user had is ever lost, and no
// temporary file stays behind.
#include "host_run.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace hosttest;

namespace {

// One second of the demo at the defaults (44100 Hz, 16-bit), no fade.
std::vector<std::string> export_args(const std::string &out, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"export", CHIPLARK_DEMO, "-o", out, "--seconds", "1", "--fade", "0"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<std::string> part_files(const std::string &dir) {
    std::vector<std::string> parts;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".part-") != std::string::npos)
            parts.push_back(e.path().filename().string());
    return parts;
}

}  // namespace

TEST(HostOutput, FormatsFollowTheExtensionOrFormat) {
    std::string dir = fresh_dir("formats");
    struct Case {
        std::string name;
        std::vector<std::string> more;
        int major;  // 0: refused
        const char *says;
    } cases[] = {
        {"a.wav", {}, SF_FORMAT_WAV, ""},
        {"b.flac", {}, SF_FORMAT_FLAC, ""},
        {"c.ogg", {}, SF_FORMAT_OGG, ""},
        {"d.mp3", {}, SF_FORMAT_MPEG, ""},
        {"e.opus", {"--rate", "48000"}, SF_FORMAT_OGG, ""},
        {"f.opus", {}, 0, "add --rate 48000"},
        {"g.xyz", {}, 0, "unknown output format '.xyz'; this build writes: wav, flac"},
        {"h", {}, 0, "(no extension)"},
        {"i.any", {"--format", "flac"}, SF_FORMAT_FLAC, ""},
    };
    for (const Case &c : cases) {
        const std::string out = dir + "/" + c.name;
        Result r = run(dir, export_args(out, c.more));
        if (c.major == 0) {
            EXPECT_EQ(r.rc, 1) << c.name;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(out)) << c.name;
            continue;
        }
        ASSERT_EQ(r.rc, 0) << c.name << ": " << r.err;
        Audio a;
        ASSERT_TRUE(read_audio(out, &a)) << c.name;
        EXPECT_EQ(a.info.format & SF_FORMAT_TYPEMASK, c.major) << c.name;
        // Lossy coders pad and trim at the edges; lossless ones are exact.
        if (c.major == SF_FORMAT_WAV || c.major == SF_FORMAT_FLAC)
            EXPECT_EQ(a.info.frames, 44100) << c.name;
        else
            EXPECT_NEAR(double(a.info.frames), c.name == "e.opus" ? 48000.0 : 44100.0, 2500.0) << c.name;
        EXPECT_GT(peak(a.samples, 0, a.samples.size()), 2000) << c.name;
    }
    // Raw: the add-on's own samples, nothing else.
    Result r = run(dir, export_args(dir + "/j.raw", {"--bits", "8"}));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(fs::file_size(dir + "/j.raw"), 44100u);
    Audio wav;
    ASSERT_EQ(run(dir, export_args(dir + "/k.wav", {"--bits", "8"})).rc, 0);
    ASSERT_TRUE(read_audio(dir + "/k.wav", &wav));
    const std::string raw = slurp(dir + "/j.raw");
    for (size_t i = 0; i < raw.size(); i += 997)
        ASSERT_EQ((int(uint8_t(raw[i])) - 128) * 256, wav.samples[i]) << "sample " << i;
    EXPECT_TRUE(part_files(dir).empty());
    EXPECT_TRUE(temp_is_empty(dir));
}

TEST(HostOutput, TargetsAreCheckedBeforeRendering) {
    std::string dir = fresh_dir("targets");
    fs::create_directories(dir + "/folder");
    ASSERT_TRUE(nsftest::write_file(dir + "/old.wav", std::vector<uint8_t>(10, 'x')));
    // The user's file, with a mode of its own.
    ASSERT_EQ(chmod((dir + "/old.wav").c_str(), 0640), 0);
    fs::create_symlink(dir + "/old.wav", dir + "/link.wav");
    fs::create_symlink(dir + "/nowhere.wav", dir + "/dangling.wav");
    // A place even root cannot write in.
    const std::string read_only = "/proc/chiplark.wav";
    struct Case {
        std::string target;
        std::vector<std::string> more;
        int rc;
        const char *says;
    } cases[] = {
        {dir + "/folder", {}, 1, "is a folder"},
        {dir + "/missing/a.wav", {}, 1, "does not exist"},
        {read_only, {}, 1, "cannot write in /proc"},
        {dir + "/old.wav", {}, 1, "exists (add --force"},
        {dir + "/link.wav", {}, 1, "exists (add --force"},
        {dir + "/dangling.wav", {}, 1, "a link to nothing"},
        {"/dev/null", {}, 0, ""},
    };
    for (const Case &c : cases) {
        Result r = run(dir, export_args(c.target, c.more));
        EXPECT_EQ(r.rc, c.rc) << c.target << ": " << r.err;
        if (c.rc != 0) {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    EXPECT_EQ(slurp(dir + "/old.wav"), std::string(10, 'x'));
    // --force through the link: the file it names is replaced, keeping its
    // mode; the link stays a link.
    Result r = run(dir, export_args(dir + "/link.wav", {"--force"}));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir + "/link.wav"));
    Audio a;
    ASSERT_TRUE(read_audio(dir + "/old.wav", &a));
    EXPECT_EQ(a.info.frames, 44100);
    struct stat st;
    ASSERT_EQ(stat((dir + "/old.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(part_files(dir).empty());
    EXPECT_TRUE(temp_is_empty(dir));
}

TEST(HostOutput, StreamsAreWrittenDirectly) {
    std::string dir = fresh_dir("streams");
    // "-": standard output, a WAV whose sizes say "until the end".
    Result r = run(dir, export_args("-"), with_stdout(dir + "/stdout.wav"));
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string wav = slurp(dir + "/stdout.wav");
    ASSERT_EQ(wav.size(), 44u + 88200u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    Audio a;
    ASSERT_TRUE(read_audio(dir + "/stdout.wav", &a));
    EXPECT_EQ(a.info.samplerate, 44100);
    EXPECT_EQ(a.info.frames, 44100);
    // --format on a stream.
    r = run(dir, export_args("-", {"--format", "flac"}), with_stdout(dir + "/stdout.flac"));
    ASSERT_EQ(r.rc, 0) << r.err;
    ASSERT_TRUE(read_audio(dir + "/stdout.flac", &a));
    EXPECT_EQ(a.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    // A FIFO: written as it is read, never replaced by a file.
    const std::string fifo = dir + "/fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = spawn(dir, export_args(fifo), {});
    std::string got;
    {
        std::ifstream in(fifo, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        got = s.str();
    }
    EXPECT_EQ(wait_for(pid), 0) << slurp(dir + "/stderr");
    EXPECT_EQ(got.size(), 44u + 88200u);
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(part_files(dir).empty());
}

TEST(HostOutput, ExportAllChecksEveryTargetFirstAndKeepsTheUsersFiles) {
    std::string dir = fresh_dir("all-blocked");
    const std::string one = dir + "/01 - chiplark demo.wav", two = dir + "/02 - chiplark demo.wav";
    ASSERT_TRUE(nsftest::write_file(one, std::vector<uint8_t>(10, 'x')));
    fs::create_directories(two);  // a folder where song 2 would go
    Result r = run(dir, {"export", CHIPLARK_DEMO, "--all", "-o", dir, "--force", "--seconds", "1"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("is a folder"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(one), std::string(10, 'x')) << "song 1 was written before song 2 was checked";
    EXPECT_TRUE(part_files(dir).empty());
    EXPECT_TRUE(temp_is_empty(dir));
}

TEST(HostOutput, ExportAllNamesAndTagsEverySong) {
    std::string dir = fresh_dir("all-tags");
    Result r =
        run(dir, {"export", CHIPLARK_DEMO, "--all", "-o", dir, "--seconds", "1", "--fade", "0", "--format", "flac"});
    ASSERT_EQ(r.rc, 0) << r.err;
    for (int song = 1; song <= 2; song++) {
        const std::string path = dir + "/0" + std::to_string(song) + " - chiplark demo.flac";
        SF_INFO info{};
        SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << path;
        auto tag = [f](int kind) {
            const char *s = sf_get_string(f, kind);
            return std::string(s != nullptr ? s : "");
        };
        EXPECT_EQ(tag(SF_STR_ALBUM), "chiplark demo");
        EXPECT_EQ(tag(SF_STR_ARTIST), "the chiplark developers");
        EXPECT_EQ(tag(SF_STR_TRACKNUMBER), std::to_string(song));
        EXPECT_EQ(tag(SF_STR_COMMENT), "NSF song " + std::to_string(song));
        EXPECT_FALSE(tag(SF_STR_TITLE).empty());
        sf_close(f);
    }
}

TEST(HostOutput, SignalsLeaveNoTemporaryFile) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        std::string dir = fresh_dir("signal-" + std::to_string(sig));
        pid_t pid = spawn(dir, {"export", CHIPLARK_DEMO, "-o", dir + "/long.wav", "--seconds", "23:00:00"}, {});
        // Once the export is writing (a slow sanitizer build takes a while
        // to get there), the file is private to its owner.
        std::vector<std::string> parts;
        for (int tries = 0; tries < 500 && parts.empty(); tries++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            parts = part_files(dir);
        }
        ASSERT_EQ(parts.size(), 1u);
        struct stat st;
        ASSERT_EQ(stat((dir + "/" + parts[0]).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        kill(pid, sig);
        EXPECT_EQ(wait_for(pid), 128 + sig) << slurp(dir + "/stderr");
        EXPECT_TRUE(outputs_in(dir).empty()) << "signal " << sig;
        EXPECT_TRUE(temp_is_empty(dir)) << "signal " << sig;
    }
    // SIGPIPE: the reader of a stream goes away.
    std::string dir = fresh_dir("signal-pipe");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        signal(SIGPIPE, SIG_DFL);
        execl(CHIPLARK_BINARY, CHIPLARK_BINARY, "export", CHIPLARK_DEMO, "-o", "-", "--seconds", "10:00",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buffer[4096];
    ASSERT_GT(read(fds[0], buffer, sizeof buffer), 0);
    close(fds[0]);
    EXPECT_EQ(wait_for(pid), 128 + SIGPIPE);
    EXPECT_TRUE(temp_is_empty(dir));
}

TEST(HostOutput, WavThatMayPassFourGibIsWrittenAsRf64) {
    // 23 hours of 16-bit audio at 48000 Hz is 7.9 GB: a RIFF header's
    // 32-bit sizes would wrap. So the file is written as RF64: libsndfile
    // starts it with a JUNK chunk where the 64-bit sizes (ds64) go, which
    // becomes that ds64 chunk as the header is brought up to date. Only the
    // start is looked at here; a short file has neither (plain WAV, as the
    // other tests read).
    std::string dir = fresh_dir("rf64");
    pid_t pid =
        spawn(dir, {"export", CHIPLARK_DEMO, "-o", dir + "/long.wav", "--seconds", "23:00:00", "--rate", "48000"}, {});
    std::string head;
    for (int tries = 0; tries < 500 && head.size() < 16; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<std::string> parts = part_files(dir);
        if (!parts.empty())
            head = slurp(dir + "/" + parts[0]).substr(0, 16);
    }
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_for(pid), 128 + SIGTERM);
    ASSERT_EQ(head.size(), 16u);
    EXPECT_EQ(head.substr(8, 4), "WAVE");
    EXPECT_TRUE(head.substr(12, 4) == "JUNK" || head.substr(12, 4) == "ds64") << head.substr(12, 4);
    EXPECT_TRUE(part_files(dir).empty());
    ASSERT_EQ(run(dir, {"export", CHIPLARK_DEMO, "-o", dir + "/short.wav", "--seconds", "1"}).rc, 0);
    EXPECT_EQ(slurp(dir + "/short.wav").substr(8, 8), "WAVEfmt ");
}
