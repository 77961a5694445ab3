// The configuration window, driven as a person would: menus chosen by
// label, controls clicked, the save prompt answered by its buttons; the
// record is read back through the plugin and the options file from disk.
#include "ui_fixture.h"

#include <MenuField.h>
#include <MenuItem.h>
#include <Screen.h>
#include <TextView.h>

#include "ui/ConfigWindow.h"

// Checks how the options window shows, edits and saves the plugin's settings. Tests open it
// through Prefs, work its controls, then compare the controls, the record in plugin_->options and
// the six bytes on disk. An edit lands in the record at once but reaches the file only on saving,
// so giving up the edits means reading the file back. Windows handle clicks and close requests on
// their own time, so a test waits for the window count before it trusts the result.
static const char kPrompt[] = "You have changed the current configuration.  Would you like to save the changes?";

class ConfigWindowTest : public UiTest {
protected:
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; the result
    // may therefore be null, and callers check it before going on.
    BWindow *open_prefs() {
        EXPECT_TRUE(plugin_->Prefs(false));
        BWindow *window = opened();
        EXPECT_NE(window, nullptr);
        return window;
    }
    // The label the field shows and the label of its marked item ("" when
    // none is marked).
    static std::pair<std::string, std::string> menu_state(BWindow *window, const char *field_name) {
        BMenuField *field = find<BMenuField>(window, field_name);
        if (field == nullptr) {
            ADD_FAILURE() << "no menu field " << field_name;
            return {};
        }
        window->Lock();
        BMenuItem *marked = field->Menu()->FindMarked();
        // The labels are copied into strings while the lock is held, so the caller can compare
        // them after the unlock.
        std::pair<std::string, std::string> state{field->MenuLabel(), marked != nullptr ? marked->Label() : ""};
        window->Unlock();
        return state;
    }
    // A failed ASSERT returns from this helper only; the calling test runs on with the failure
    // recorded.
    static void pick(BWindow *window, const char *field_name, const char *label) {
        ASSERT_TRUE(choose(window, field_name, label)) << label;
    }
    static bool changed(BWindow *window) {
        auto *config = dynamic_cast<ConfigWindow *>(window);
        EXPECT_NE(config, nullptr);
        window->Lock();
        bool value = config != nullptr && config->changed;
        window->Unlock();
        return value;
    }
    opstate_t record() const {
        // The fields are fetched one at a time, so the copy is consistent only while the window is
        // idle; click() syncs with the window before tests get here.
        opstate_t copy;
        copy.rate = opt_get(plugin_->options->rate);
        copy.bits = opt_get(plugin_->options->bits);
        copy.channels = opt_get(plugin_->options->channels);
        copy.filter = opt_get(plugin_->options->filter);
        for (int i = 0; i < 6; i++)
            copy.enabled[i] = opt_get(plugin_->options->enabled[i]);
        return copy;
    }
    // Opens the window on the default file, picks 22050 Hz and 8 bits, then
    // uses the close box; returns the save prompt.
    BAlert *edit_then_close(BWindow **window) {
        *window = open_prefs();
        pick(*window, "freq_field", "22050 Hz");
        click(*window, "radio_8");
        // Both edits are already in the plugin's record before the prompt appears, so its answer
        // decides whether they are kept, dropped or written out.
        EXPECT_EQ(record().rate, 22050);
        EXPECT_EQ(record().bits, 8);
        close_box(*window);
        return shown_alert();
    }

    // Same order as enabled[] in the record and as the groups byte from bit 7 down: index 1 is bit
    // 6, so 0xBC (1011 1100) turns off square 2 alone.
    static constexpr const char *kBoxes[6] = {"square1_checkbox", "square2_checkbox", "triangle_checkbox",
                                              "noise_checkbox",   "pcm_checkbox",     "ext_checkbox"};
};

// The format byte holds the rate code in bits 7-6, the 16-bit flag in bit 5 and the filter in bits
// 4-3. 0xC8 is 11 0 01 000: code 3, 8 bits, filter 1.
TEST_F(ConfigWindowTest, OpensShowingTheRecordAndClosesAtOnceWithoutAPrompt) {
    // 48000 Hz (rate code 3), 8 bits, weighted filter; square 2 off.
    use_options(0xC8, 0xBC);
    BWindow *window = open_prefs();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->Title(), "chiplark Configuration");
    EXPECT_EQ(menu_state(window, "freq_field"), std::make_pair(std::string("48000 Hz"), std::string("48000 Hz")));
    EXPECT_EQ(menu_state(window, "filter_field"), std::make_pair(std::string("Weighted"), std::string("Weighted")));
    EXPECT_EQ(value_of(window, "radio_8"), B_CONTROL_ON);
    EXPECT_EQ(value_of(window, "radio_16"), B_CONTROL_OFF);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(value_of(window, kBoxes[i]), i == 1 ? B_CONTROL_OFF : B_CONTROL_ON) << kBoxes[i];
    // Filling in the controls must not count as an edit, or the close below would raise the
    // prompt.
    EXPECT_FALSE(changed(window));

    // Centred on its screen: half the difference of the frame sizes, unrounded.
    BRect screen = BScreen(window).Frame();
    BRect frame = window->Frame();
    // Frame edges are inclusive, so a 1024-pixel-wide screen spans 1023 and the left edge is (1023
    // - 310) * 0.5 = 356.5.
    EXPECT_FLOAT_EQ(frame.left, ((screen.right - screen.left) - 310) * 0.5f);
    EXPECT_FLOAT_EQ(frame.top, ((screen.bottom - screen.top) - 210) * 0.5f);

    close_box(window);
    EXPECT_TRUE(kit::WaitForWindowCount(0)) << "an unedited window closes without asking";
    EXPECT_EQ(options_bytes(), file_of(0xC8, 0xBC));
}

TEST_F(ConfigWindowTest, ValuesOutsideTheOfferedOnesMarkNothing) {
    // These go straight into the record, past the options file, and before the window opens so
    // that it has to display them.
    opt_set(plugin_->options->rate, 32000);
    opt_set(plugin_->options->bits, 12);
    opt_set(plugin_->options->filter, 3);
    BWindow *window = open_prefs();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(menu_state(window, "freq_field").second, "");
    EXPECT_EQ(menu_state(window, "filter_field").second, "");
    EXPECT_EQ(value_of(window, "radio_8"), B_CONTROL_OFF);
    EXPECT_EQ(value_of(window, "radio_16"), B_CONTROL_OFF);
    EXPECT_EQ(record().rate, 32000) << "showing a record does not write it";
    EXPECT_EQ(record().filter, 3);
}

TEST_F(ConfigWindowTest, EveryEditAsksOnCloseEvenWhenItWritesTheValueAlreadyThere) {
    struct Edit {
        const char *what;
        const char *field;  // a menu field, or null for a click on view
        const char *label_or_view;
    };
    // The default record: 44100 Hz, 16 bits, no filter, all groups on.
    const Edit edits[] = {
        {"the rate already set", "freq_field", "44100 Hz"},
        {"the filter already set", "filter_field", "None"},
        {"the width already set", nullptr, "radio_16"},
        {"a channel box", nullptr, "triangle_checkbox"},
    };
    // Each round ends with "Discard", which restores the record from the file, so the next window
    // starts unedited on the defaults.
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.what);
        BWindow *window = open_prefs();
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(changed(window));
        if (edit.field != nullptr)
            pick(window, edit.field, edit.label_or_view);
        else
            click(window, edit.label_or_view);
        EXPECT_TRUE(changed(window));
        close_box(window);
        BAlert *alert = shown_alert();
        ASSERT_NE(alert, nullptr) << "closing after an edit asks";
        press(alert, 1);  // "Discard"
        EXPECT_TRUE(kit::WaitForWindowCount(0));
    }
    // The last round switched the triangle off, so a 1 here can only come from reading the file
    // again.
    EXPECT_EQ(record().enabled[2], 1) << "\"Discard\" read the triangle flag back";
}

TEST_F(ConfigWindowTest, PromptCancelKeepsTheWindowAndTheEdits) {
    BWindow *window = nullptr;
    BAlert *alert = edit_then_close(&window);
    ASSERT_NE(alert, nullptr);
    alert->Lock();
    EXPECT_STREQ(alert->Title(), "chiplark");
    EXPECT_STREQ(alert->TextView()->Text(), kPrompt);
    EXPECT_EQ(alert->CountButtons(), 3);
    const char *labels[3] = {"Cancel", "Discard", "Save"};
    for (int i = 0; i < 3; i++)
        EXPECT_STREQ(alert->ButtonAt(i)->Label(), labels[i]);
    EXPECT_EQ(alert->Type(), B_WARNING_ALERT);
    alert->Unlock();

    press(alert, 0);
    EXPECT_TRUE(kit::WaitForWindowCount(1));
    // The count drops to 1 as soon as the alert goes, perhaps before the window has acted on the
    // answer. The sync lets it finish, so a wrong quit would show in the next count.
    ASSERT_TRUE(kit::Sync(window));
    EXPECT_EQ(kit::CountWindows(), 1) << "the window stays open";
    EXPECT_EQ(record().rate, 22050);
    EXPECT_EQ(record().bits, 8);
    // SetUp begins with an empty settings folder, so these default bytes were written by the
    // plugin itself. The window still open here is closed by TearDown without a prompt.
    EXPECT_EQ(options_bytes(), file_of(0xA0, 0xFC)) << "nothing was saved";
}

TEST_F(ConfigWindowTest, PromptDiscardReadsTheFileBack) {
    BWindow *window = nullptr;
    BAlert *alert = edit_then_close(&window);
    ASSERT_NE(alert, nullptr);
    press(alert, 1);
    // Both the alert and the window must be gone before the record is read; any earlier it could
    // still hold 22050 and 8.
    EXPECT_TRUE(kit::WaitForWindowCount(0));
    EXPECT_EQ(record().rate, 44100);
    EXPECT_EQ(record().bits, 16);
    EXPECT_EQ(options_bytes(), file_of(0xA0, 0xFC));
}

TEST_F(ConfigWindowTest, PromptSaveWritesTheFile) {
    BWindow *window = nullptr;
    BAlert *alert = edit_then_close(&window);
    ASSERT_NE(alert, nullptr);
    press(alert, 2);
    EXPECT_TRUE(kit::WaitForWindowCount(0));
    // Rate code 1, 8 bits, no filter; all groups on.
    EXPECT_EQ(options_bytes(), file_of(0x40, 0xFC));
    EXPECT_EQ(record().rate, 22050);
}

TEST_F(ConfigWindowTest, OkaySavesAndClosesWithoutAPrompt) {
    BWindow *window = open_prefs();
    ASSERT_NE(window, nullptr);
    click(window, "radio_8");
    pick(window, "filter_field", "Low Pass");
    click(window, "noise_checkbox");
    EXPECT_EQ(record().enabled[3], 0);
    // The helper waits for one window fewer than before the click, here 0; a prompt opening
    // instead would keep the count up and fail the test.
    EXPECT_TRUE(click_closing(window, "ok_button")) << "\"Okay\" quits without asking";
    // 44100 Hz (code 2), 8 bits, low pass; noise off.
    EXPECT_EQ(options_bytes(), file_of(0x90, 0xEC));
}

TEST_F(ConfigWindowTest, CancelReadsTheFileBackAndClosesWithoutAPrompt) {
    use_options(0xC8, 0xBC);
    BWindow *window = open_prefs();
    ASSERT_NE(window, nullptr);
    pick(window, "freq_field", "11025 Hz");
    click(window, "square2_checkbox");
    EXPECT_EQ(record().rate, 11025);
    EXPECT_EQ(record().enabled[1], 1);
    // Unlike the prompt's "Cancel", which keeps the edits, this button drops them and restores the
    // record from the file.
    EXPECT_TRUE(click_closing(window, "cancel_button"));
    EXPECT_EQ(record().rate, 48000);
    EXPECT_EQ(record().enabled[1], 0);
    EXPECT_EQ(options_bytes(), file_of(0xC8, 0xBC));
}

TEST_F(ConfigWindowTest, DefaultsGoIntoTheRecordAndOkaySavesThem) {
    // Starting from a file that differs in rate, width, filter and square 2 means the button has
    // to change each of them to pass.
    use_options(0xC8, 0xBC);
    BWindow *window = open_prefs();
    ASSERT_NE(window, nullptr);
    click(window, "defaults_button");
    EXPECT_EQ(menu_state(window, "freq_field").second, "44100 Hz");
    EXPECT_EQ(menu_state(window, "filter_field").second, "None");
    EXPECT_EQ(value_of(window, "radio_16"), B_CONTROL_ON);
    EXPECT_EQ(value_of(window, "radio_8"), B_CONTROL_OFF);
    for (const char *box : kBoxes)
        EXPECT_EQ(value_of(window, box), B_CONTROL_ON) << box;
    opstate_t now = record();
    EXPECT_EQ(now.rate, 44100);
    EXPECT_EQ(now.bits, 16);
    EXPECT_EQ(now.filter, 0);
    EXPECT_EQ(now.enabled[1], 1);

    // The defaults count as an edit: closing asks. Stay, then "Okay".
    close_box(window);
    BAlert *alert = shown_alert();
    ASSERT_NE(alert, nullptr);
    press(alert, 0);
    // The alert has to be gone first: click_closing counts windows before it clicks, and with the
    // alert still counted it would wait for 1 instead of 0.
    ASSERT_TRUE(kit::WaitForWindowCount(1));
    EXPECT_TRUE(click_closing(window, "ok_button"));
    EXPECT_EQ(options_bytes(), file_of(0xA0, 0xFC));
}

TEST_F(ConfigWindowTest, QueriesOpenNothing) {
    EXPECT_TRUE(plugin_->Prefs(true));
    EXPECT_TRUE(plugin_->About(true));
    // The file does not exist, yet a query succeeds; the same call with false is expected to fail.
    EXPECT_TRUE(plugin_->Edit(path("missing.nsf").c_str(), true));
    EXPECT_EQ(kit::CountWindows(), 0);
}
