// Controls and menus as a person drives them: clicks go through the
// window's mouse path, so each control's own message must arrive.
#include "kit_test.h"

#include <Box.h>
#include <Button.h>
#include <CheckBox.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <RadioButton.h>

#include <gtest/gtest.h>

// Checks radio groups, control messages, menus and the default button against a RecordingWindow,
// whose Codes() list is compared with the codes that the controls and menu items were built with.
// A test that needs input shows the window, sends a click or a key, waits in kit::Sync() and then
// reads the list. Tests that never show their window end with Quit(), and those that do end with
// QuitWindow().
static constexpr uint32 kA = B_FOURCC("AAAA");
static constexpr uint32 kB = B_FOURCC("BBBB");
static constexpr uint32 kC = B_FOURCC("CCCC");

TEST(Controls, RadioButtonsTurnOffTheirSiblingsOnly) {
    BWindow *window = new RecordingWindow();
    BBox *left = new BBox(BRect(0, 0, 100, 100));
    BBox *right = new BBox(BRect(110, 0, 200, 100));
    window->AddChild(left);
    window->AddChild(right);
    auto *a = new BRadioButton(BRect(5, 5, 90, 0), "a", "A", new BMessage(kA));
    auto *b = new BRadioButton(BRect(5, 30, 90, 0), "b", "B", new BMessage(kB));
    auto *c = new BRadioButton(BRect(5, 5, 80, 0), "c", "C", new BMessage(kC));
    left->AddChild(a);
    left->AddChild(b);
    right->AddChild(c);

    // c goes on between a and b, so that turning b on finds both a sibling and a button of another
    // parent already on: a has to go off and c has to stay.
    a->SetValue(B_CONTROL_ON);
    c->SetValue(B_CONTROL_ON);
    b->SetValue(B_CONTROL_ON);
    EXPECT_EQ(a->Value(), B_CONTROL_OFF);
    EXPECT_EQ(b->Value(), B_CONTROL_ON);
    EXPECT_EQ(c->Value(), B_CONTROL_ON) << "a radio button in another parent is its own group";
    b->SetValue(B_CONTROL_OFF);
    EXPECT_EQ(a->Value(), B_CONTROL_OFF) << "turning one off turns no other on";
    window->Quit();
}

TEST(Controls, ClicksSendEachControlsMessageAndSetValueSendsNothing) {
    auto *window = new RecordingWindow();
    auto *check = new BCheckBox(BRect(10, 10, 100, 0), "check", "Check", new BMessage(kA));
    auto *radio = new BRadioButton(BRect(10, 40, 100, 0), "radio", "Radio", new BMessage(kB));
    auto *button = new BButton(BRect(10, 70, 100, 0), "button", "Button", new BMessage(kC));
    window->AddChild(check);
    window->AddChild(radio);
    window->AddChild(button);
    // A bottom of 0 leaves the height to the control's font.
    EXPECT_GT(check->Frame().Height(), 10);
    EXPECT_GE(button->Frame().Height(), 20);

    // Both values also prepare the clicks below: the check box will toggle from on to off, and the
    // radio button will be clicked while it is already on.
    check->SetValue(B_CONTROL_ON);
    radio->SetValue(B_CONTROL_ON);
    window->Show();
    // Without this wait an empty list could merely mean that a message had not arrived yet.
    ASSERT_TRUE(kit::Sync(window));
    EXPECT_TRUE(window->Codes().empty()) << "SetValue must not invoke";

    check->Click();
    radio->Click();  // already on: a click still sends
    button->Click();
    ASSERT_TRUE(kit::Sync(window));
    // Comparing the whole list checks the order of the clicks and rules out duplicates as well as
    // missing messages.
    EXPECT_EQ(window->Codes(), (std::vector<uint32>{kA, kB, kC}));
    // The window's own thread runs after Show(), so the values are read under the window's lock.
    window->Lock();
    EXPECT_EQ(check->Value(), B_CONTROL_OFF) << "the click toggled the check box";
    EXPECT_EQ(radio->Value(), B_CONTROL_ON);
    window->Unlock();

    // A press that is released outside the control is no click.
    window->Lock();
    // The check box starts at (10, 10), so (-5, -5) in its own coordinates is (5, 5) in the
    // window, outside it, and (3, 3) is (13, 13), inside.
    BPoint outside = check->ConvertToWindow(BPoint(-5, -5));
    window->Unlock();
    BMessage down(B_MOUSE_DOWN), up(B_MOUSE_UP);
    BPoint inside = check->ConvertToWindow(BPoint(3, 3));
    down.AddData("where", B_POINT_TYPE, &inside, sizeof inside);
    up.AddData("where", B_POINT_TYPE, &outside, sizeof outside);
    // The mouse messages are posted by hand because Click() gives no way to release at another
    // point than the press.
    window->PostMessage(&down);
    window->PostMessage(&up);
    ASSERT_TRUE(kit::Sync(window));
    EXPECT_EQ(window->Codes().size(), 3u);
    QuitWindow(window);
}

// A view that builds its children when it is attached, as form views do,
// and leaves every message to its next handler.
class FormView : public BView {
public:
    explicit FormView(BRect frame) : BView(frame, "form", B_FOLLOW_ALL_SIDES, B_NAVIGABLE) {}
    // Runs inside AddChild(form), so menu and field are null before that call and can be used
    // after it. The counter lets a test check that one AddChild() attaches the view once.
    void AttachedToWindow() override {
        attached++;
        menu = new BPopUpMenu("rate_menu", true, true, B_ITEMS_IN_COLUMN);
        menu->AddItem(new BMenuItem("One", new BMessage(kA)));
        menu->AddItem(new BMenuItem("Two", new BMessage(kB)));
        menu->AddItem(new BMenuItem("Three", new BMessage(kC)));
        field = new BMenuField(BRect(10, 10, 160, 30), "field", "Playback Rate:", menu, true);
        // Comes after the AddItem() calls because it sets the target of the items the menu holds
        // at that moment. The items aim at this view, which handles no message itself, so their
        // messages pass on to the window and end up in its list.
        menu->SetTargetForItems(this);
        AddChild(field);
    }
    int attached = 0;
    BPopUpMenu *menu = nullptr;
    BMenuField *field = nullptr;
};

TEST(Menus, RadioModeLabelFromMarkedAndFindItem) {
    BWindow *window = new RecordingWindow();
    auto *form = new FormView(window->Bounds());
    window->AddChild(form);
    // The window is never shown here, yet the view is attached already; the uses of form->menu and
    // form->field below depend on that.
    EXPECT_EQ(form->attached, 1);
    EXPECT_EQ(window->FindView("field"), form->field) << "FindView searches the nested tree";
    EXPECT_EQ(window->FindView("nothing"), nullptr);

    BPopUpMenu *menu = form->menu;
    EXPECT_TRUE(menu->IsRadioMode());
    EXPECT_STREQ(form->field->MenuLabel(), "rate_menu") << "nothing marked: the menu's name";
    // An ASSERT, because the same lookup is dereferenced further down.
    ASSERT_NE(menu->FindItem("Two"), nullptr);
    EXPECT_EQ(menu->FindItem("two"), nullptr) << "labels compare exactly";
    // This overload searches by message code: kC belongs to the third item added, at index 2.
    EXPECT_EQ(menu->FindItem(kC), menu->ItemAt(2));

    // Two is marked first so that marking Three has an earlier mark to take away.
    menu->FindItem("Two")->SetMarked(true);
    menu->FindItem("Three")->SetMarked(true);
    EXPECT_EQ(menu->FindMarked(), menu->ItemAt(2));
    EXPECT_FALSE(menu->ItemAt(1)->IsMarked()) << "radio mode keeps one mark";
    EXPECT_STREQ(form->field->MenuLabel(), "Three");

    // The second argument is radio mode and the third takes the label from the marked item;
    // FormView passes true for both.
    BPopUpMenu plain("plain", false, false);
    plain.AddItem(new BMenuItem("x", nullptr));
    plain.AddItem(new BMenuItem("y", nullptr));
    plain.ItemAt(0)->SetMarked(true);
    plain.ItemAt(1)->SetMarked(true);
    EXPECT_TRUE(plain.ItemAt(0)->IsMarked()) << "outside radio mode marks are independent";
    window->Quit();
}

TEST(Menus, ChosenItemsReachTheWindowThroughTheTargetView) {
    auto *window = new RecordingWindow();
    auto *form = new FormView(window->Bounds());
    window->AddChild(form);
    form->menu->FindItem("One")->SetMarked(true);
    window->Show();
    ASSERT_TRUE(kit::Sync(window));
    EXPECT_TRUE(window->Codes().empty()) << "SetMarked must not send";

    ASSERT_TRUE(kit::ChooseMenuItem(form->field, "Three"));
    ASSERT_TRUE(kit::ChooseMenuItem(form->field, "Three"));  // the same again still sends
    EXPECT_EQ(window->Codes(), (std::vector<uint32>{kC, kC}));
    window->Lock();
    EXPECT_EQ(form->menu->FindMarked(), form->menu->ItemAt(2));
    EXPECT_STREQ(form->field->MenuLabel(), "Three");
    EXPECT_EQ(window->OpenMenu(), nullptr) << "choosing closes the menu";
    window->Unlock();

    // A click on the label opens nothing; one on the pop-up button does.
    form->field->Click();
    // Lets the click be handled first; otherwise a null OpenMenu() could just mean that it was
    // still waiting.
    ASSERT_TRUE(kit::Sync(window));
    window->Lock();
    EXPECT_EQ(window->OpenMenu(), nullptr);
    window->Unlock();

    // No item has this label, so the helper reports failure and the list keeps its two earlier
    // entries.
    EXPECT_FALSE(kit::ChooseMenuItem(form->field, "Four"));
    EXPECT_EQ(window->Codes().size(), 2u);
    QuitWindow(window);
}

TEST(Controls, EnterPressesTheDefaultButton) {
    auto *window = new RecordingWindow();
    auto *other = new BButton(BRect(10, 10, 90, 0), "other", "Other", new BMessage(kA));
    auto *done = new BButton(BRect(10, 50, 90, 0), "done", "Done", new BMessage(kB));
    window->AddChild(other);
    window->AddChild(done);
    EXPECT_EQ(window->DefaultButton(), nullptr);
    done->MakeDefault(true);
    EXPECT_EQ(window->DefaultButton(), done);
    EXPECT_TRUE(done->IsDefault());
    EXPECT_FALSE(other->IsDefault());
    window->Show();
    BMessage key(B_KEY_DOWN);
    // The key message carries the character as text, a line feed for Enter, and goes to the window
    // rather than to a button.
    key.AddString("bytes", "\n");
    window->PostMessage(&key);
    ASSERT_TRUE(kit::Sync(window));
    // The other button was added first, so a window that simply pressed its first button would
    // record kA here.
    EXPECT_EQ(window->Codes(), (std::vector<uint32>{kB}));
    QuitWindow(window);
}
