// The configuration window writes the options record on its own thread
// while the host's thread reads it through the plugin (InitPlaying reloads
// and reads it; LoadOptions rewrites it). Run under ThreadSanitizer.
#include "ui_fixture.h"

#include <MenuField.h>

#include <atomic>

// Runs the options window and a playing host against one plugin at the same time. The test thread
// clicks through twelve rounds of edits while a second thread loads, plays and reloads the
// options, both sharing the plugin's record. The host thread is joined before the window saves and
// the file is read.
class UiThreadsTest : public UiTest {};

TEST_F(UiThreadsTest, WindowEditsTheRecordWhileThePluginReadsIt) {
    nsftest::NsfHeader h;
    const std::string tune = path("tune.nsf");
    ASSERT_TRUE(nsftest::write_file(
        tune, nsftest::simple_song(h, {0xA9, 0x0F, 0x8D, 0x15, 0x40}, {0xA9, 0x30, 0x8D, 0x00, 0x40})));
    ASSERT_TRUE(plugin_->Prefs(false));
    BWindow *window = opened();
    ASSERT_NE(window, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int32> played{0};
    std::thread host([&] {
        while (!stop.load()) {
            PlayerInfoStruct info{};
            if (plugin_->InitPlaying(tune.c_str(), &info)) {
                char *buffer = nullptr;
                plugin_->GetAudio(&buffer, 0);
                played++;
            }
            // This can overwrite the window's edits at any moment, so the test checks no record
            // values.
            plugin_->LoadOptions();
        }
    });

    const char *rates[] = {"11025 Hz", "48000 Hz", "22050 Hz", "44100 Hz"};
    for (int round = 0; round < 12; round++) {
        click(window, round % 2 ? "radio_16" : "radio_8");
        click(window, "square1_checkbox");
        click(window, "ext_checkbox");
        ASSERT_TRUE(choose(window, "freq_field", rates[round % 4]));
        if (round % 4 == 3)
            click(window, "defaults_button");
    }
    stop = true;
    host.join();
    EXPECT_GT(played.load(), 0) << "the host thread never played";

    EXPECT_TRUE(click_closing(window, "ok_button"));
    std::vector<uint8_t> saved = options_bytes();
    ASSERT_EQ(saved.size(), 6u);
    // Only the four-byte mark is compared, because the format and groups bytes depend on how the
    // threads interleaved.
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "LARK");
}
