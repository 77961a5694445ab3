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

#include "plugin/ChiplarkPlugin.h"
#include "ui/Misc.h"

static constexpr uint32_t kRate11 = B_FOURCC("SF11");
static constexpr uint32_t kRate22 = B_FOURCC("SF22");
static constexpr uint32_t kRate44 = B_FOURCC("SF44");
static constexpr uint32_t kRate48 = B_FOURCC("SF48");
static constexpr uint32_t kBits8 = B_FOURCC("SQ08");
static constexpr uint32_t kBits16 = B_FOURCC("SQ16");
static constexpr uint32_t kFilterNone = B_FOURCC("SFNO");
static constexpr uint32_t kFilterLowPass = B_FOURCC("SFLP");
static constexpr uint32_t kFilterWeighted = B_FOURCC("SFW0");
static constexpr uint32_t kSquare1 = B_FOURCC("SSQ1");
static constexpr uint32_t kSquare2 = B_FOURCC("SSQ2");
static constexpr uint32_t kTriangle = B_FOURCC("STRI");
static constexpr uint32_t kNoise = B_FOURCC("SNOI");
static constexpr uint32_t kPcm = B_FOURCC("SPCM");
static constexpr uint32_t kExternal = B_FOURCC("SEXT");
// The channel codes in group order: square 1, square 2, triangle, noise,
// delta-modulation samples, expansion chip.
static constexpr uint32_t kChannelCodes[6] = {kSquare1, kSquare2, kTriangle,
                                              kNoise,   kPcm,     kExternal};
static constexpr uint32_t kCancel = B_FOURCC("CNCL");
static constexpr uint32_t kDefaults = B_FOURCC("DFLT");
static constexpr uint32_t kOkay = B_FOURCC("OKAY");

// Menu labels by value; the index is the value's position.
static const char *const kRateLabels[] = {"11025 Hz", "22050 Hz", "44100 Hz", "48000 Hz"};
static constexpr int32_t kRates[] = {11025, 22050, 44100, 48000};
static const char *const kFilterLabels[] = {"None", "Low Pass", "Weighted"};

static constexpr uint32_t kControlResize = B_FOLLOW_LEFT | B_FOLLOW_TOP;
static constexpr uint32_t kControlFlags = B_WILL_DRAW | B_NAVIGABLE;
static constexpr uint32_t kBoxFlags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP;

static void MarkByLabel(BPopUpMenu *menu, const char *label)
{
    BMenuItem *item = menu->FindItem(label);
    if (item != nullptr)
        item->SetMarked(true);
}

ConfigView::ConfigView(BRect frame)
    : BView(frame, "config_view", B_FOLLOW_ALL_SIDES, B_NAVIGABLE)
{
}

ConfigView::~ConfigView() = default;

void ConfigView::AttachedToWindow()
{
    SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));

    freq_menu = new BPopUpMenu("freq_menu", true, true, B_ITEMS_IN_COLUMN);
    freq_menu->AddItem(new BMenuItem("11025 Hz", new BMessage(kRate11)));
    freq_menu->AddItem(new BMenuItem("22050 Hz", new BMessage(kRate22)));
    freq_menu->AddItem(new BMenuItem("44100 Hz", new BMessage(kRate44)));
    freq_menu->AddItem(new BMenuItem("48000 Hz", new BMessage(kRate48)));
    freq_field = new BMenuField(BRect(10, 10, 160, 30), "freq_field", "Playback Rate:",
                                freq_menu, true, kControlResize, kControlFlags);
    freq_menu->SetTargetForItems(this);

    quality_box = new BBox(BRect(10, 50, 150, 120), nullptr, kControlResize, kBoxFlags,
                           B_FANCY_BORDER);
    quality_box->SetLabel("Sound Quality:");
    radio_8 = new BRadioButton(BRect(10, 20, 50, 0), "radio_8", "8-bit", new BMessage(kBits8),
                               kControlResize, kControlFlags);
    radio_16 = new BRadioButton(BRect(10, 40, 56, 0), "radio_16", "16-bit",
                                new BMessage(kBits16), kControlResize, kControlFlags);

    filter_menu = new BPopUpMenu("filter_menu", true, true, B_ITEMS_IN_COLUMN);
    filter_menu->AddItem(new BMenuItem("None", new BMessage(kFilterNone)));
    filter_menu->AddItem(new BMenuItem("Low Pass", new BMessage(kFilterLowPass)));
    filter_menu->AddItem(new BMenuItem("Weighted", new BMessage(kFilterWeighted)));
    filter_field = new BMenuField(BRect(170, 10, 300, 30), "filter_field", "Filter Type:",
                                  filter_menu, true, kControlResize, kControlFlags);
    filter_field->SetDivider(58);
    filter_menu->SetTargetForItems(this);

    channel_box = new BBox(BRect(170, 50, 300, 200), nullptr, kControlResize, kBoxFlags,
                           B_FANCY_BORDER);
    channel_box->SetLabel("Enabled Channels:");

    // The channel check boxes, one row each, 20 pixels apart in the box.
    struct ChannelRow {
        BCheckBox *ConfigView::*member;
        const char *name;
        const char *label;
    };
    static constexpr ChannelRow kChannelRows[6] = {
        {&ConfigView::square1_checkbox, "square1_checkbox", "Square 1"},
        {&ConfigView::square2_checkbox, "square2_checkbox", "Square 2"},
        {&ConfigView::triangle_checkbox, "triangle_checkbox", "Triangle"},
        {&ConfigView::noise_checkbox, "noise_checkbox", "Noise"},
        {&ConfigView::pcm_checkbox, "pcm_checkbox", "PCM"},
        {&ConfigView::ext_checkbox, "ext_checkbox", "External"},
    };
    for (int i = 0; i < 6; i++) {
        const ChannelRow &row = kChannelRows[i];
        const float top = 20 + 20 * i;
        this->*row.member = new BCheckBox(BRect(10, top, 75, 0), row.name, row.label,
                                          new BMessage(kChannelCodes[i]), kControlResize, kControlFlags);
    }

    cancel_button = new BButton(BRect(10, 140, 79, 0), "cancel_button", "Cancel",
                                new BMessage(kCancel), kControlResize, kControlFlags);
    defaults_button = new BButton(BRect(80, 140, 150, 0), "defaults_button", "Defaults",
                                  new BMessage(kDefaults), kControlResize, kControlFlags);
    ok_button = new BButton(BRect(10, 170, 150, 0), "ok_button", "Okay", new BMessage(kOkay),
                            kControlResize, kControlFlags);

    AddChild(freq_field);
    AddChild(quality_box);
    quality_box->AddChild(radio_8);
    quality_box->AddChild(radio_16);
    AddChild(filter_field);
    AddChild(channel_box);
    for (BCheckBox *box : ChannelBoxes())
        channel_box->AddChild(box);
    AddChild(cancel_button);
    AddChild(defaults_button);
    AddChild(ok_button);
}

std::array<BCheckBox *, 6> ConfigView::ChannelBoxes() const
{
    return {square1_checkbox, square2_checkbox, triangle_checkbox,
            noise_checkbox,   pcm_checkbox,     ext_checkbox};
}

void ConfigView::SetCurrentConfig(opstate_t *options)
{
    int32_t rate = opt_get(options->rate);
    for (int i = 0; i < 4; i++)
        if (rate == kRates[i])
            MarkByLabel(freq_menu, kRateLabels[i]);

    int32_t bits = opt_get(options->bits);
    if (bits == 8) {
        radio_8->SetValue(B_CONTROL_ON);
        radio_16->SetValue(B_CONTROL_OFF);
    } else if (bits == 16) {
        radio_16->SetValue(B_CONTROL_ON);
        radio_8->SetValue(B_CONTROL_OFF);
    }

    int32_t filter = opt_get(options->filter);
    if (filter >= 0 && filter <= 2)
        MarkByLabel(filter_menu, kFilterLabels[filter]);

    const std::array<BCheckBox *, 6> boxes = ChannelBoxes();
    for (int i = 0; i < 6; i++)
        boxes[i]->SetValue(opt_get(options->enabled[i]) != 0 ? B_CONTROL_ON : B_CONTROL_OFF);
}

void ConfigView::SetDefaultConfig()
{
    MarkByLabel(freq_menu, "44100 Hz");
    MarkByLabel(filter_menu, "None");
    radio_16->SetValue(B_CONTROL_ON);
    radio_8->SetValue(B_CONTROL_OFF);
    for (BCheckBox *box : ChannelBoxes())
        box->SetValue(B_CONTROL_ON);
}

ConfigWindow::ConfigWindow(ChiplarkPlugin *plugin, opstate_t *options)
    : BWindow(BRect(0, 0, 0, 0), "chiplark Configuration", B_FLOATING_WINDOW_LOOK,
              B_MODAL_APP_WINDOW_FEEL, B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
      view(nullptr), plugin(plugin), options(options), changed(false)
{
    Lock();
    ResizeTo(310, 210);
    Misc::CenterWindow(this);
    view = new ConfigView(Bounds());
    AddChild(view);
    view->SetCurrentConfig(options);
    changed = false;
    Unlock();
}

ConfigWindow::~ConfigWindow() = default;

void ConfigWindow::MessageReceived(BMessage *message)
{
    const std::array<BCheckBox *, 6> boxes = view->ChannelBoxes();

    const uint32_t what = message->what;
    for (int i = 0; i < 6; i++) {
        if (what == kChannelCodes[i]) {
            opt_set(options->enabled[i], uint8_t(boxes[i]->Value() != 0 ? 1 : 0));
            changed = true;
            return;
        }
    }

    switch (what) {
    case kRate11: opt_set(options->rate, 11025); changed = true; break;
    case kRate22: opt_set(options->rate, 22050); changed = true; break;
    case kRate44: opt_set(options->rate, 44100); changed = true; break;
    case kRate48: opt_set(options->rate, 48000); changed = true; break;
    case kBits8: opt_set(options->bits, 8); changed = true; break;
    case kBits16: opt_set(options->bits, 16); changed = true; break;
    case kFilterNone: opt_set(options->filter, 0); changed = true; break;
    case kFilterLowPass: opt_set(options->filter, 1); changed = true; break;
    case kFilterWeighted: opt_set(options->filter, 2); changed = true; break;
    case kDefaults:
        // The defaults go into the record as well as the controls, and count
        // as an edit: "Defaults" then "Okay" saves them, and closing asks.
        view->SetDefaultConfig();
        plugin->SetDefaultOptions();
        changed = true;
        break;
    case kOkay:
        view->SetCurrentConfig(options);
        plugin->SaveOptions();
        Quit();
        break;
    case kCancel:
        plugin->LoadOptions();
        Quit();
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

bool ConfigWindow::QuitRequested()
{
    if (!changed)
        return true;

    BAlert *alert = new BAlert("chiplark",
                               "You have changed the current configuration.  "
                               "Would you like to save the changes?",
                               "Cancel", "Discard", "Save", B_WIDTH_AS_USUAL, B_OFFSET_SPACING,
                               B_WARNING_ALERT);
    switch (alert->Go()) {
    case 0:
        return false;
    case 1:
        plugin->LoadOptions();
        return true;
    case 2:
        plugin->SaveOptions();
        return true;
    default:
        return true;
    }
}
