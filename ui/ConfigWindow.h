// ConfigWindow: the add-on's configuration window. It edits the plugin's
// options record in place, control by control; "Okay" saves the record to
// the options file, "Cancel" reads the file back, and closing the window
// after an edit asks whether to save.
#ifndef CHIPLARK_UI_CONFIGWINDOW_H
#define CHIPLARK_UI_CONFIGWINDOW_H

#include <View.h>

#include <Window.h>
#include <array>

#include "plugin/opstate.h"
#include "plugin/option_tables.h"

class BBox;
class BButton;
class BCheckBox;
class BMenuField;
class BPopUpMenu;
class BRadioButton;
class ChiplarkPlugin;

class ConfigView : public BView {
public:
    explicit ConfigView(BRect frame);
    ~ConfigView() override;

    void AttachedToWindow() override;

    // Show a record in the controls; sends no message, so neither the
    // record nor the window's changed flag moves.
    void SetCurrentConfig(opstate_t *options);
    // Show the default options in the controls, likewise silently.
    void SetDefaultConfig();

    // The six channel check boxes in group order: square 1, square 2,
    // triangle, noise, PCM, external chip.
    std::array<BCheckBox *, 6> ChannelBoxes() const;

    // Shows a set of values in the controls, silently.
    void ShowValues(const option_values &values);

    BPopUpMenu *freq_menu = nullptr;
    BMenuField *freq_field = nullptr;
    BBox *quality_box = nullptr;
    BRadioButton *radio_8 = nullptr;
    BRadioButton *radio_16 = nullptr;
    BPopUpMenu *filter_menu = nullptr;
    BMenuField *filter_field = nullptr;
    BBox *channel_box = nullptr;
    BCheckBox *square1_checkbox = nullptr;
    BCheckBox *square2_checkbox = nullptr;
    BCheckBox *triangle_checkbox = nullptr;
    BCheckBox *noise_checkbox = nullptr;
    BCheckBox *pcm_checkbox = nullptr;
    BCheckBox *ext_checkbox = nullptr;
    BButton *cancel_button = nullptr;
    BButton *defaults_button = nullptr;
    BButton *ok_button = nullptr;
};

class ConfigWindow : public BWindow {
public:
    ConfigWindow(ChiplarkPlugin *plugin, opstate_t *options);
    ~ConfigWindow() override;

    void MessageReceived(BMessage *message) override;
    bool QuitRequested() override;

    ConfigView *view;
    ChiplarkPlugin *plugin;
    opstate_t *options;
    bool changed;
};

#endif
