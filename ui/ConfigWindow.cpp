// ConfigWindow and ConfigView: the form that edits the playback options.
//
// Every control sends a field-less message whose code names the option it
// sets ("SF44": sample frequency 44100 Hz). The radio buttons, check boxes
// and push buttons send to the window; the menu items are targeted at the
// view, which passes them on to the window, its next handler.
#include "ui/ConfigWindow.h"

#include <Alert.h>
#include <Box.h>
#include <Button.h>
#include <CheckBox.h>
#include <InterfaceDefs.h>
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <RadioButton.h>

#include <iterator>

#include "plugin/ChiplarkPlugin.h"
#include "plugin/option_tables.h"
#include "ui/Misc.h"

// The message each choice sends, row by row with the option tables.
static constexpr uint32_t kRateMessages[] = {B_FOURCC("SF11"), B_FOURCC("SF22"), B_FOURCC("SF44"), B_FOURCC("SF48")};
static constexpr uint32_t kWidthMessages[] = {B_FOURCC("SQ08"), B_FOURCC("SQ16")};
static constexpr uint32_t kFilterMessages[] = {B_FOURCC("SFNO"), B_FOURCC("SFLP"), B_FOURCC("SFW0")};
// The row number here is also the index into the record's enabled array and into ChannelBoxes(),
// so the order of the codes matters.
static constexpr uint32_t kChannelMessages[] = {B_FOURCC("SSQ1"), B_FOURCC("SSQ2"), B_FOURCC("STRI"),
                                                B_FOURCC("SNOI"), B_FOURCC("SPCM"), B_FOURCC("SEXT")};
// A row number found in a message table is used directly as an index into the matching option
// table, so the lengths must agree. These checks compare only the lengths; the order has to be
// kept by hand.
static_assert(std::size(kRateMessages) == kOptionRates.size());
static_assert(std::size(kWidthMessages) == kOptionWidths.size());
static_assert(std::size(kFilterMessages) == kOptionFilters.size());
static_assert(std::size(kChannelMessages) == kOptionChannels.size());
static constexpr uint32_t kCancel = B_FOURCC("CNCL");
static constexpr uint32_t kDefaults = B_FOURCC("DFLT");
static constexpr uint32_t kOkay = B_FOURCC("OKAY");

static constexpr uint32_t kControlResize = B_FOLLOW_LEFT | B_FOLLOW_TOP;
static constexpr uint32_t kControlFlags = B_WILL_DRAW | B_NAVIGABLE;
static constexpr uint32_t kBoxFlags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP;

// The table row whose message a code is, or -1.
template <size_t N>
static int32_t RowOf(uint32_t what, const uint32_t (&messages)[N]) {
    for (size_t i = 0; i < N; i++)
        if (messages[i] == what)
            return int32_t(i);
    // Row 0 is a valid result, so callers test for i >= 0 and not for a non-zero value.
    return -1;
}

// Marks the item with this label. The menus are built in radio mode, so marking one item unmarks
// the previous one, and the menu field then shows the new label. A label that is not in the menu
// changes nothing.
static void MarkByLabel(BPopUpMenu *menu, const char *label) {
    BMenuItem *item = menu->FindItem(label);
    if (item != nullptr)
        item->SetMarked(true);
}

// Creates no controls: the member pointers stay null until AttachedToWindow runs.
ConfigView::ConfigView(BRect frame) : BView(frame, "config_view", B_FOLLOW_ALL_SIDES, B_NAVIGABLE) {}

ConfigView::~ConfigView() = default;

// Creates the controls once the view has a window, because a menu item can only be targeted at a
// handler that already belongs to a looper. It runs inside the AddChild call of the ConfigWindow
// constructor, so the controls exist as soon as that call returns.
void ConfigView::AttachedToWindow() {
    SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));

    // The two true arguments turn on radio mode and make the menu's label follow the marked item.
    freq_menu = new BPopUpMenu("freq_menu", true, true, B_ITEMS_IN_COLUMN);
    for (size_t i = 0; i < kOptionRates.size(); i++)
        freq_menu->AddItem(new BMenuItem(kOptionRates[i].label, new BMessage(kRateMessages[i])));
    freq_field = new BMenuField(BRect(10, 10, 160, 30), "freq_field", "Playback Rate:", freq_menu, true, kControlResize,
                                kControlFlags);
    // This reaches only items already in the menu, so it has to come after the loop that adds
    // them.
    freq_menu->SetTargetForItems(this);

    quality_box = new BBox(BRect(10, 50, 150, 120), nullptr, kControlResize, kBoxFlags, B_FANCY_BORDER);
    quality_box->SetLabel("Sound Quality:");
    // The bottom edge of 0 is a placeholder: the control grows to the height its font needs. The
    // same holds for the other radio button, the check boxes and the push buttons.
    radio_8 = new BRadioButton(BRect(10, 20, 50, 0), "radio_8", kOptionWidths[0].label, new BMessage(kWidthMessages[0]),
                               kControlResize, kControlFlags);
    radio_16 = new BRadioButton(BRect(10, 40, 56, 0), "radio_16", kOptionWidths[1].label,
                                new BMessage(kWidthMessages[1]), kControlResize, kControlFlags);

    filter_menu = new BPopUpMenu("filter_menu", true, true, B_ITEMS_IN_COLUMN);
    for (size_t i = 0; i < kOptionFilters.size(); i++)
        filter_menu->AddItem(new BMenuItem(kOptionFilters[i].label, new BMessage(kFilterMessages[i])));
    filter_field = new BMenuField(BRect(170, 10, 300, 30), "filter_field", "Filter Type:", filter_menu, true,
                                  kControlResize, kControlFlags);
    // Puts the boundary between the label and the menu 58 pixels from the field's left edge.
    filter_field->SetDivider(58);
    filter_menu->SetTargetForItems(this);

    channel_box = new BBox(BRect(170, 50, 300, 200), nullptr, kControlResize, kBoxFlags, B_FANCY_BORDER);
    channel_box->SetLabel("Enabled Channels:");

    // The channel check boxes in group order, one row each, 20 pixels apart
    // in the box: the member and the view name of each group's box.
    struct ChannelRow {
        BCheckBox *ConfigView::*member;
        const char *name;
    };
    static constexpr ChannelRow kChannelRows[] = {
        {&ConfigView::square1_checkbox, "square1_checkbox"},   {&ConfigView::square2_checkbox, "square2_checkbox"},
        {&ConfigView::triangle_checkbox, "triangle_checkbox"}, {&ConfigView::noise_checkbox, "noise_checkbox"},
        {&ConfigView::pcm_checkbox, "pcm_checkbox"},           {&ConfigView::ext_checkbox, "ext_checkbox"},
    };
    static_assert(std::size(kChannelRows) == kOptionChannels.size());
    for (const option_channel &group : kOptionChannels) {
        const ChannelRow &row = kChannelRows[group.index];
        // Group 0 starts at 20 and group 3 at 20 + 20 * 3 = 80, measured inside the channel box.
        const float top = 20 + 20 * group.index;
        this->*row.member = new BCheckBox(BRect(10, top, 75, 0), row.name, group.label,
                                          new BMessage(kChannelMessages[group.index]), kControlResize, kControlFlags);
    }

    cancel_button = new BButton(BRect(10, 140, 79, 0), "cancel_button", "Cancel", new BMessage(kCancel), kControlResize,
                                kControlFlags);
    defaults_button = new BButton(BRect(80, 140, 150, 0), "defaults_button", "Defaults", new BMessage(kDefaults),
                                  kControlResize, kControlFlags);
    ok_button =
        new BButton(BRect(10, 170, 150, 0), "ok_button", "Okay", new BMessage(kOkay), kControlResize, kControlFlags);

    AddChild(freq_field);
    AddChild(quality_box);
    // Both radio buttons need the same parent, since switching one on switches off only its
    // siblings.
    quality_box->AddChild(radio_8);
    quality_box->AddChild(radio_16);
    AddChild(filter_field);
    AddChild(channel_box);
    // ChannelBoxes() reads the member pointers, so it can be used only after the loop above has
    // filled them.
    for (BCheckBox *box : ChannelBoxes())
        channel_box->AddChild(box);
    AddChild(cancel_button);
    AddChild(defaults_button);
    AddChild(ok_button);
}

// Returns a fresh array of borrowed pointers; the boxes still belong to the view hierarchy.
// Position i matches options->enabled[i].
std::array<BCheckBox *, 6> ConfigView::ChannelBoxes() const {
    return {square1_checkbox, square2_checkbox, triangle_checkbox, noise_checkbox, pcm_checkbox, ext_checkbox};
}

// Copies the record into a plain set of values and hands it to ShowValues, the path the defaults
// take too. Like the rest of this code, it reaches the record's fields only through opt_get and
// opt_set.
void ConfigView::SetCurrentConfig(opstate_t *options) {
    option_values values{opt_get(options->rate), opt_get(options->bits), opt_get(options->filter), {}};
    for (const option_channel &group : kOptionChannels)
        values.enabled[size_t(group.index)] = opt_get(options->enabled[group.index]);
    ShowValues(values);
}

// Changes only what is shown. The caller must update the record separately, as the "Defaults" case
// does through the plugin.
void ConfigView::SetDefaultConfig() { ShowValues(kDefaultOptions); }

// A value the window does not offer marks nothing and leaves its controls
// as they are.
void ConfigView::ShowValues(const option_values &values) {
    if (const option_rate *rate = option_rate_for_hz(values.rate))
        MarkByLabel(freq_menu, rate->label);

    // For 16 bits this clears radio_8 and sets radio_16; any other width than 8 or 16 skips both.
    if (values.bits == 8 || values.bits == 16) {
        radio_8->SetValue(values.bits == 8 ? B_CONTROL_ON : B_CONTROL_OFF);
        radio_16->SetValue(values.bits == 16 ? B_CONTROL_ON : B_CONTROL_OFF);
    }

    if (const option_filter *filter = option_filter_for_kind(values.filter))
        MarkByLabel(filter_menu, filter->label);

    const std::array<BCheckBox *, 6> boxes = ChannelBoxes();
    for (const option_channel &group : kOptionChannels)
        boxes[size_t(group.index)]->SetValue(values.enabled[size_t(group.index)] != 0 ? B_CONTROL_ON : B_CONTROL_OFF);
}

// Keeps the plugin and record pointers without taking ownership, so both must outlive the window.
// The record is edited in place, which is why "Cancel" has to reload it instead of just dropping a
// copy.
ConfigWindow::ConfigWindow(ChiplarkPlugin *plugin, opstate_t *options)
    : BWindow(BRect(0, 0, 0, 0), "chiplark Configuration", B_FLOATING_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL,
              B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
      view(nullptr), plugin(plugin), options(options), changed(false) {
    Lock();
    ResizeTo(310, 210);
    Misc::CenterWindow(this);
    // The view takes its size from Bounds(), so it is made after ResizeTo. Filling in the values
    // has to wait until after AddChild, because until then the controls are null.
    view = new ConfigView(Bounds());
    AddChild(view);
    view->SetCurrentConfig(options);
    changed = false;
    Unlock();
}

ConfigWindow::~ConfigWindow() = default;

// Looks the code up in the four option tables in turn, then tries the three push buttons, and
// leaves anything else to BWindow. It works because a code appears in one table at most.
void ConfigWindow::MessageReceived(BMessage *message) {
    const std::array<BCheckBox *, 6> boxes = view->ChannelBoxes();

    // A choice's message sets its option in the record and counts as an
    // edit, even when the value is the one already there.
    const uint32_t what = message->what;
    // A check box has already changed its value when its message arrives, so Value() is the new
    // state. "SNOI" is row 3, so boxes[3] is read and enabled[3] becomes 1 or 0.
    if (const int32_t i = RowOf(what, kChannelMessages); i >= 0) {
        opt_set(options->enabled[i], uint8_t(boxes[size_t(i)]->Value() != 0 ? 1 : 0));
        changed = true;
        return;
    }
    // The value comes from the table row, not from the message: "SF44" is row 2, so the rate is
    // set to kOptionRates[2].hz, 44100.
    if (const int32_t i = RowOf(what, kRateMessages); i >= 0) {
        opt_set(options->rate, kOptionRates[size_t(i)].hz);
        changed = true;
        return;
    }
    if (const int32_t i = RowOf(what, kWidthMessages); i >= 0) {
        opt_set(options->bits, kOptionWidths[size_t(i)].bits);
        changed = true;
        return;
    }
    if (const int32_t i = RowOf(what, kFilterMessages); i >= 0) {
        opt_set(options->filter, kOptionFilters[size_t(i)].kind);
        changed = true;
        return;
    }

    switch (what) {
    case kDefaults:
        // The defaults go into the record as well as the controls, and count
        // as an edit: "Defaults" then "Okay" saves them, and closing asks.
        view->SetDefaultConfig();
        plugin->SetDefaultOptions();
        changed = true;
        break;
    case kOkay:
        // The record already holds every edit, so this only brings the controls into line with it
        // before the save.
        view->SetCurrentConfig(options);
        plugin->SaveOptions();
        // Calling Quit() directly bypasses QuitRequested, so no question is asked here even though
        // changed may be true. "Cancel" relies on the same.
        Quit();
        break;
    case kCancel:
        plugin->LoadOptions();
        Quit();
        break;
    default: BWindow::MessageReceived(message); break;
    }
}

// Runs when the window is asked to close, for instance by its close button. Returning true lets
// the window go; false keeps it open.
bool ConfigWindow::QuitRequested() {
    if (!changed)
        return true;

    // Go() without an invoker waits for an answer, returns the index of the pressed button counted
    // from the left, and the alert then deletes itself, so it must not be deleted here.
    BAlert *alert = new BAlert("chiplark",
                               "You have changed the current configuration.  "
                               "Would you like to save the changes?",
                               "Cancel", "Discard", "Save", B_WIDTH_AS_USUAL, B_OFFSET_SPACING, B_WARNING_ALERT);
    switch (alert->Go()) {
    // The edits stay in the record and changed stays true, so the next attempt to close asks
    // again.
    case 0: return false;
    case 1: plugin->LoadOptions(); return true;
    case 2: plugin->SaveOptions(); return true;
    default: return true;
    }
}
