// host_run: running the built chiplark command as a user would, for the
// end-to-end tests of tests/host.
//
//   std::string dir = fresh_dir("name");      // settings, temp folder, outputs
//   Result r = run(dir, {"export", CHIPLARK_DEMO, "-o", dir + "/a.wav"});
//   Audio a; read_audio(dir + "/a.wav", &a);
//
// Each run gets XDG_CONFIG_HOME=dir/config (the user's settings) and
// TMPDIR=dir/tmp with XDG_RUNTIME_DIR unset, so every private temporary
// folder of the run lands in dir/tmp, where a test can see that none is left.
#ifndef CHIPLARK_TESTS_HOST_RUN_H
#define CHIPLARK_TESTS_HOST_RUN_H

#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/nsf_builder.h"

namespace hosttest {

namespace fs = std::filesystem;

struct Result {
    int rc;
    std::string out, err;
};

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh folder per test: settings, temporary folder, outputs, fixtures.
inline std::string fresh_dir(const std::string &name) {
    std::string dir = nsftest::temp_dir() + "/host-" + name;
    fs::remove_all(dir);
    fs::create_directories(dir + "/config");
    fs::create_directories(dir + "/tmp");
    return dir;
}

struct RunOptions {
    std::vector<std::string> env;  // extra NAME=VALUE settings
    int signal_number = 0;         // sent signal_after_ms after the run is under way, when set
    int signal_after_ms = 300;
    std::string stdout_path;  // where stdout goes (default dir/stdout)
};

inline RunOptions with_env(std::vector<std::string> env) {
    RunOptions o;
    o.env = std::move(env);
    return o;
}
inline RunOptions with_signal(int signal_number) {
    RunOptions o;
    o.signal_number = signal_number;
    return o;
}
inline RunOptions with_stdout(const std::string &path) {
    RunOptions o;
    o.stdout_path = path;
    return o;
}

// Starts chiplark with args; see run().
inline pid_t spawn(const std::string &dir, const std::vector<std::string> &args, const RunOptions &o) {
    const std::string out = o.stdout_path.empty() ? dir + "/stdout" : o.stdout_path;
    const std::string err = dir + "/stderr";
    pid_t pid = fork();
    if (pid == 0) {
        if (freopen(out.c_str(), "w", stdout) == nullptr || freopen(err.c_str(), "w", stderr) == nullptr)
            _exit(126);
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        setenv("SDL_AUDIODRIVER", "dummy_none", 1);  // no device unless a test asks
        for (const std::string &e : o.env)
            putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> argv{const_cast<char *>(CHIPLARK_BINARY)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(CHIPLARK_BINARY, argv.data());
        _exit(127);
    }
    return pid;
}

inline int wait_for(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs chiplark with args and waits; stdout and stderr are captured in
// dir/stdout and dir/stderr.
inline Result run(const std::string &dir, const std::vector<std::string> &args, const RunOptions &o = {}) {
    pid_t pid = spawn(dir, args, o);
    if (o.signal_number != 0) {
        // The run's private folder shows that it is under way, its signal
        // handlers in place, however slowly a sanitizer build starts.
        for (int tries = 0; tries < 1000 && fs::is_empty(dir + "/tmp"); tries++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(o.signal_after_ms));
        kill(pid, o.signal_number);
    }
    int rc = wait_for(pid);
    return {rc, slurp(o.stdout_path.empty() ? dir + "/stdout" : o.stdout_path), slurp(dir + "/stderr")};
}

struct Audio {
    SF_INFO info{};
    std::vector<short> samples;
};

inline bool read_audio(const std::string &path, Audio *a) {
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &a->info);
    if (f == nullptr)
        return false;
    a->samples.resize(size_t(a->info.frames * a->info.channels));
    sf_count_t got = sf_read_short(f, a->samples.data(), sf_count_t(a->samples.size()));
    sf_close(f);
    return got == sf_count_t(a->samples.size());
}

inline int peak(const std::vector<short> &s, size_t from, size_t to) {
    int p = 0;
    for (size_t i = from; i < to && i < s.size(); i++)
        p = std::max(p, std::abs(int(s[i])));
    return p;
}

// Files in a folder other than the run's own captures, settings, temporary
// folder and the test's input fixtures (named "in-...").
inline std::vector<std::string> outputs_in(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n != "stdout" && n != "stderr" && n != "config" && n != "tmp" && n.rfind("in-", 0) != 0)
            names.push_back(n);
    }
    return names;
}

// Nothing left in the run's temporary folder (private options, NSF images).
inline bool temp_is_empty(const std::string &dir) { return fs::is_empty(dir + "/tmp"); }

// An NSF of `total` plain-square songs starting at `first`.
inline std::vector<uint8_t> songs(uint8_t total, uint8_t first, uint16_t period = 16639,
                                  const std::string &title = "Fixture") {
    nsftest::NsfHeader h;
    h.song_total = total;
    h.first_song = first;
    h.title = title;
    h.ntsc_period = period;
    return nsftest::simple_song(h, {}, {});
}

}  // namespace hosttest

#endif
