// The add-on under test: chiplark.so opened once with dlopen, one plugin per
// test, a collecting looper as host_target, and a private settings folder
// (XDG_CONFIG_HOME) emptied before each test.
#ifndef CHIPLARK_TESTS_PLUGIN_FIXTURE_H
#define CHIPLARK_TESTS_PLUGIN_FIXTURE_H

#include <gtest/gtest.h>

#include <Looper.h>
#include <Message.h>

#include <condition_variable>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/ChiplarkPlugin.h"
#include "support/nsf_builder.h"

// One new-entry message as the host received it.
struct Posted {
    std::string file_name;
    bool has_song_id;
    int32 song_id;
};

// host_target: stores every message of what-code 902; Drain() waits for a
// marker posted after them, so it sees all that were posted before.
class Collector : public BLooper {
public:
    Collector() : BLooper("collector") {}
    void MessageReceived(BMessage *m) override {
        std::lock_guard<std::mutex> lk(mu_);
        if (m->what == B_PLUGIN_NEW_ENTRY) {
            Posted p{"", false, 0};
            const char *name = nullptr;
            if (m->FindString("FileName", &name) == B_OK)
                p.file_name = name;
            p.has_song_id = m->FindInt32("SongId", &p.song_id) == B_OK;
            got_.push_back(p);
        } else if (m->what == kMarker) {
            marked_ = true;
            cv_.notify_all();
        }
    }
    std::vector<Posted> Drain() {
        {
            std::lock_guard<std::mutex> lk(mu_);
            marked_ = false;
        }
        PostMessage(kMarker);
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk, [this] { return marked_; });
        std::vector<Posted> out;
        out.swap(got_);
        return out;
    }
    static constexpr uint32 kMarker = B_FOURCC("MARK");

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool marked_ = false;
    std::vector<Posted> got_;
};

inline new_plugin_func plugin_factory() {
    static void *image = dlopen(CHIPLARK_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (image == nullptr)
        return nullptr;
    return reinterpret_cast<new_plugin_func>(dlsym(image, "NewPlugin"));
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = nsftest::temp_dir() + "/settings";
        std::filesystem::remove_all(settings_);
        std::filesystem::create_directories(settings_);
        setenv("XDG_CONFIG_HOME", settings_.c_str(), 1);
        collector_ = new Collector();
        collector_->Run();
        Start();
    }
    // A new plugin, created and initialised as the host does. The tests
    // reach the plugin only through its virtual operations and its data
    // members: the add-on's other symbols are not linked into the test.
    void Start() {
        new_plugin_func make = plugin_factory();
        ASSERT_NE(make, nullptr) << dlerror();
        PluginConstructorStruct info{};
        plugin_ = static_cast<ChiplarkPlugin *>(make(&info));
        ASSERT_EQ(info.plugin_code, 3);
        plugin_->host_target = collector_;
        plugin_->Init();
    }
    void Stop() {
        plugin_->Cleanup();
        delete plugin_;
        plugin_ = nullptr;
    }
    void TearDown() override {
        if (plugin_ != nullptr)
            Stop();
        if (collector_ != nullptr) {
            collector_->Lock();
            collector_->Quit();
        }
    }

    std::string options_file() const { return settings_ + "/chiplark.options"; }
    std::vector<uint8_t> options_bytes() const {
        std::ifstream in(options_file(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void write_options(std::vector<uint8_t> bytes) const { ASSERT_TRUE(nsftest::write_file(options_file(), bytes)); }
    // Writes an image to a fresh file under the test folder.
    std::string put(const std::string &name, const std::vector<uint8_t> &image) const {
        std::string path = nsftest::temp_dir() + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(nsftest::write_file(path, image));
        return path;
    }

    std::string settings_;
    ChiplarkPlugin *plugin_ = nullptr;
    Collector *collector_ = nullptr;
};

#endif
