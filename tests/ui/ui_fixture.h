// The add-on's windows under test: the plugin object and the windows are
// linked into the test program, so a test opens a window exactly as the
// host does (Prefs, About, Edit) and then drives it as a person would:
// it finds a view by name, clicks it or one of its menu items, answers an
// alert with one of its buttons, and reads the state back under the
// window's lock. Every test has its own settings folder (XDG_CONFIG_HOME).
#ifndef CHIPLARK_TESTS_UI_FIXTURE_H
#define CHIPLARK_TESTS_UI_FIXTURE_H

#include <gtest/gtest.h>

#include <Alert.h>
#include <Button.h>
#include <Control.h>
#include <KitDisplay.h>
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <Window.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin/ChiplarkPlugin.h"
#include "support/nsf_builder.h"

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char &c : name)
            if (c == '/')
                c = '_';
        dir_ = nsftest::temp_dir() + "/" + name;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ + "/settings");
        setenv("XDG_CONFIG_HOME", (dir_ + "/settings").c_str(), 1);
        PluginConstructorStruct construct{};
        plugin_ = new ChiplarkPlugin(&construct);
        plugin_->Init();
    }

    void TearDown() override {
        // Close whatever a failed test left open, without asking.
        while (BWindow *window = kit::NewestWindow()) {
            int32 left = kit::CountWindows() - 1;
            if (window->LockWithTimeout(2000000) != B_OK)
                break;
            window->Quit();
            kit::WaitForWindowCount(left, 2000);
        }
        plugin_->Cleanup();
        delete plugin_;
    }

    std::string options_file() const { return dir_ + "/settings/chiplark.options"; }
    std::vector<uint8_t> options_bytes() const {
        std::ifstream in(options_file(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static std::vector<uint8_t> file_of(uint8_t format, uint8_t groups) { return {'L', 'A', 'R', 'K', format, groups}; }
    // Writes an options file and has the plugin read it, as Init would.
    void use_options(uint8_t format, uint8_t groups) {
        ASSERT_TRUE(nsftest::write_file(options_file(), file_of(format, groups)));
        plugin_->LoadOptions();
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // The window that an opener has just put on screen, once it runs.
    static BWindow *opened() {
        BWindow *window = kit::NewestWindow();
        if (window != nullptr)
            kit::Sync(window);
        return window;
    }

    template <class T>
    static T *find(BWindow *window, const char *name) {
        window->Lock();
        T *view = dynamic_cast<T *>(window->FindView(name));
        window->Unlock();
        return view;
    }
    static int32 value_of(BWindow *window, const char *name) {
        BControl *control = find<BControl>(window, name);
        if (control == nullptr) {
            ADD_FAILURE() << "no control named " << name;
            return -1;
        }
        window->Lock();
        int32 value = control->Value();
        window->Unlock();
        return value;
    }
    // A click on a named view, then wait until the window has handled it.
    static void click(BWindow *window, const char *name) {
        BView *view = find<BView>(window, name);
        ASSERT_NE(view, nullptr) << "no view named " << name;
        view->Click();
        kit::Sync(window);
    }
    // A click on a button that makes the window quit; true once it has gone
    // (and no other window, such as a prompt, has opened in its place).
    static bool click_closing(BWindow *window, const char *name) {
        BView *view = find<BView>(window, name);
        if (view == nullptr) {
            ADD_FAILURE() << "no view named " << name;
            return false;
        }
        int32 left = kit::CountWindows() - 1;
        view->Click();
        return kit::WaitForWindowCount(left);
    }
    // A person choosing from a pop-up: a click on the field's menu button,
    // then one on the item with that label in the menu that opened.
    static bool choose(BWindow *window, const char *field_name, const char *label) {
        BMenuField *field = find<BMenuField>(window, field_name);
        if (field == nullptr)
            return false;
        return kit::ChooseMenuItem(field, label);
    }
    // The close box: the display posts a quit request to the window.
    static void close_box(BWindow *window) {
        BMessage quit(B_QUIT_REQUESTED);
        window->PostMessage(&quit);
    }

    // The newest alert once it is on screen (laid out and shown); null when
    // none opens within the timeout.
    static BAlert *shown_alert(int32 timeout_ms = 2000) {
        BAlert *alert = kit::FindAlert(timeout_ms);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (alert != nullptr) {
            alert->Lock();
            bool shown = !alert->IsHidden();
            alert->Unlock();
            if (shown)
                return alert;
            if (std::chrono::steady_clock::now() > deadline)
                return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return nullptr;
    }
    static void press(BAlert *alert, int32 index) {
        alert->Lock();
        BView *button = alert->ButtonAt(index);
        alert->Unlock();
        ASSERT_NE(button, nullptr);
        button->Click();
    }

    std::string dir_;
    ChiplarkPlugin *plugin_ = nullptr;
};

#endif
