// BMenu, BPopUpMenu, BMenuItem: items, marking, choosing, and the drawing
// of an open menu (a bevelled panel of rows, the marked row ticked, the
// highlighted row in the selection colour).
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <Window.h>

#include "KitPrivate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr float kMarkColumn = 16;  // left margin where the tick goes, pixels
constexpr float kRightMargin = 12;
constexpr float kRowPadding = 6;  // above plus below the label
constexpr float kSeparatorHeight = 6;
}  // namespace

// --- BMenuItem -------------------------------------------------------------

BMenuItem::BMenuItem(const char *label, BMessage *message, char shortcut, uint32 modifiers)
    : BInvoker(message, nullptr), fLabel(label ? label : ""), fShortcut(shortcut), fModifiers(modifiers),
      fMarked(false), fEnabled(true), fMenu(nullptr) {}

BMenuItem::~BMenuItem() = default;

// A longer or shorter label can change the width of every row, so the whole menu is laid out
// again. The _ItemMarked(nullptr) call changes no marks; it repaints the menu and the field, which
// may be showing this label.
void BMenuItem::SetLabel(const char *label) {
    fLabel = label != nullptr ? label : "";
    if (fMenu != nullptr) {
        fMenu->_LayoutItems();
        fMenu->_ItemMarked(nullptr);
    }
}

// Only setting a mark passes the item on, so radio mode clears the others then; removing a mark
// leaves the others alone and can leave the menu with none.
void BMenuItem::SetMarked(bool marked) {
    if (marked == fMarked)
        return;
    fMarked = marked;
    if (fMenu != nullptr)
        fMenu->_ItemMarked(marked ? this : nullptr);
}

void BMenuItem::SetEnabled(bool enabled) {
    fEnabled = enabled;
    if (fMenu != nullptr)
        fMenu->Invalidate();
}

char BMenuItem::Shortcut(uint32 *modifiers) const {
    if (modifiers != nullptr)
        *modifiers = fModifiers;
    return fShortcut;
}

status_t BMenuItem::Invoke(BMessage *message) {
    BLooper *looper = nullptr;
    // A null handler with a looper still counts as a target and goes to BInvoker. Only when both
    // are null is the message posted to the window of the menu's field.
    if (Target(&looper) == nullptr && looper == nullptr) {
        // No target of its own: the window that shows the menu.
        BWindow *window = fMenu != nullptr && fMenu->Field() != nullptr ? fMenu->Field()->Window() : nullptr;
        BMessage *m = message != nullptr ? message : Message();
        if (window == nullptr || m == nullptr)
            return m == nullptr ? B_BAD_VALUE : B_BAD_HANDLER;
        return window->PostMessage(m);
    }
    return BInvoker::Invoke(message);
}

// Calls the base version by name because the separator's own SetEnabled does nothing. A separator
// therefore stays disabled, which is what keeps it from being hit or chosen.
BSeparatorItem::BSeparatorItem() : BMenuItem("", nullptr) { BMenuItem::SetEnabled(false); }

BSeparatorItem::~BSeparatorItem() = default;

void BSeparatorItem::SetEnabled(bool) {}

// --- BMenu -----------------------------------------------------------------

BMenu::BMenu(const char *name, menu_layout layout)
    : BView(BRect(0, 0, 0, 0), name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW), fLayout(layout), fRadioMode(false),
      fLabelFromMarked(false), fEnabled(true), fHighlight(-1), fField(nullptr) {
    SetViewColor(ui_color(B_MENU_BACKGROUND_COLOR));
}

// The menu owns its items. One taken out with RemoveItem is no longer in the list and belongs to
// the caller.
BMenu::~BMenu() {
    for (BMenuItem *item : fItems)
        delete item;
}

bool BMenu::AddItem(BMenuItem *item) { return AddItem(item, CountItems()); }

// An index equal to CountItems() appends. An item that is already in a menu is refused, since two
// menus would both delete it; after false the caller still owns the item.
bool BMenu::AddItem(BMenuItem *item, int32 index) {
    if (item == nullptr || item->fMenu != nullptr || index < 0 || index > CountItems())
        return false;
    fItems.insert(fItems.begin() + index, item);
    item->fMenu = this;
    // A mark set before the item had a menu could not clear the others, so that is done now.
    if (fRadioMode && item->IsMarked())
        _ItemMarked(item);
    _LayoutItems();
    return true;
}

bool BMenu::AddSeparatorItem() { return AddItem(new BSeparatorItem()); }

// Looks the pointer up before touching the item, so null or an item of another menu just gives
// false.
bool BMenu::RemoveItem(BMenuItem *item) {
    auto it = std::find(fItems.begin(), fItems.end(), item);
    if (it == fItems.end())
        return false;
    fItems.erase(it);
    item->fMenu = nullptr;
    _LayoutItems();
    _ItemMarked(nullptr);
    return true;
}

BMenuItem *BMenu::RemoveItem(int32 index) {
    BMenuItem *item = ItemAt(index);
    if (item != nullptr)
        RemoveItem(item);
    return item;
}

BMenuItem *BMenu::ItemAt(int32 index) const {
    if (index < 0 || index >= CountItems())
        return nullptr;
    return fItems[size_t(index)];
}

int32 BMenu::IndexOf(BMenuItem *item) const {
    auto it = std::find(fItems.begin(), fItems.end(), item);
    return it == fItems.end() ? -1 : int32(it - fItems.begin());
}

BMenuItem *BMenu::FindItem(const char *label) const {
    if (label == nullptr)
        return nullptr;
    for (BMenuItem *item : fItems)
        if (std::strcmp(item->Label(), label) == 0)
            return item;
    return nullptr;
}

BMenuItem *BMenu::FindItem(uint32 command) const {
    // Items without a message are skipped and so match no command.
    for (BMenuItem *item : fItems)
        if (item->Message() != nullptr && item->Command() == command)
            return item;
    return nullptr;
}

BMenuItem *BMenu::FindMarked() const {
    for (BMenuItem *item : fItems)
        if (item->IsMarked())
            return item;
    return nullptr;
}

// Reaches only the items present now; those added later keep their own target.
status_t BMenu::SetTargetForItems(BHandler *target) {
    for (BMenuItem *item : fItems)
        item->SetTarget(target);
    return B_OK;
}

void BMenu::SetRadioMode(bool flag) {
    fRadioMode = flag;
    if (!flag)
        fLabelFromMarked = false;  // the label follows a mark only in radio mode
}

// Switching it on also turns on radio mode, as the label needs a single marked item; switching it
// off leaves radio mode as it was.
void BMenu::SetLabelFromMarked(bool flag) {
    fLabelFromMarked = flag;
    if (flag)
        fRadioMode = true;
    _ItemMarked(nullptr);
}

// Passing null only repaints. The other items' flags are cleared directly and not through
// SetMarked, which would call back here for each one.
void BMenu::_ItemMarked(BMenuItem *item) {
    // In radio mode a newly marked item unmarks all the others.
    if (item != nullptr && fRadioMode)
        for (BMenuItem *other : fItems)
            if (other != item && other->fMarked)
                other->fMarked = false;
    Invalidate();
    if (fField != nullptr)
        fField->Invalidate();
}

// Gives each item its frame in menu coordinates, starting at 2 to leave room for the two-pixel
// edge that Draw paints. Must run after any change to items or labels, as drawing, hit testing and
// the preferred size all read these frames.
void BMenu::_LayoutItems() {
    font_height fh;
    GetFontHeight(&fh);
    float rowHeight = std::ceil(fh.ascent + fh.descent) + kRowPadding;
    float widest = 0;
    for (BMenuItem *item : fItems)
        widest = std::max(widest, std::ceil(StringWidth(item->Label())));
    float x = 2, y = 2;
    for (BMenuItem *item : fItems) {
        bool separator = dynamic_cast<BSeparatorItem *>(item) != nullptr;
        float h = separator ? kSeparatorHeight : rowHeight;
        if (fLayout == B_ITEMS_IN_ROW) {
            float w = std::ceil(StringWidth(item->Label())) + 2 * kRightMargin;
            item->fFrame = BRect(x, 2, x + w - 1, 2 + rowHeight - 1);
            x += w;
        } else {
            // Frames are inclusive, hence the minus one. With ascent 9 and descent 3 a row is 18
            // high: the first spans 2 to 19, a separator after it 20 to 25, the next row starts at
            // 26. A widest label of 50 puts the right edge at 79.
            item->fFrame = BRect(2, y, 2 + kMarkColumn + widest + kRightMargin - 1, y + h - 1);
            y += h;
        }
    }
}

// Takes the largest right and bottom edges, which already include the left and top frame. A right
// edge of 79 gives 81; a menu without items gives 2 by 2.
void BMenu::GetPreferredSize(float *width, float *height) {
    float w = 0, h = 0;
    for (BMenuItem *item : fItems) {
        w = std::max(w, item->fFrame.right);
        h = std::max(h, item->fFrame.bottom);
    }
    // Two pixels of frame at each side.
    if (width != nullptr)
        *width = w + 2;
    if (height != nullptr)
        *height = h + 2;
}

// A disabled item under the point gives null, the same as a miss.
BMenuItem *BMenu::_ItemAtPoint(BPoint where) const {
    for (BMenuItem *item : fItems)
        if (item->fFrame.Contains(where))
            return item->IsEnabled() ? item : nullptr;
    return nullptr;
}

void BMenu::_ChooseItem(BMenuItem *item) {
    if (item == nullptr || !item->IsEnabled())
        return;
    // Marked before the message goes out, so the receiver finds the new choice with FindMarked.
    // Choosing the item that is already marked still sends its message.
    if (fRadioMode)
        item->SetMarked(true);
    item->Invoke();
}

void BMenu::Draw(BRect) {
    BRect b = Bounds();
    SetHighColor(make_color(96, 96, 96));
    StrokeRect(b);
    b.InsetBy(1, 1);
    kit::StrokeRaisedEdge(this, b);

    font_height fh;
    GetFontHeight(&fh);
    for (int32 i = 0; i < CountItems(); i++) {
        BMenuItem *item = fItems[size_t(i)];
        BRect r = item->fFrame;
        if (dynamic_cast<BSeparatorItem *>(item) != nullptr) {
            float y = std::floor((r.top + r.bottom) / 2);
            SetHighColor(make_color(152, 152, 152));
            StrokeLine(BPoint(r.left + 2, y), BPoint(r.right - 2, y));
            SetHighColor(make_color(255, 255, 255));
            StrokeLine(BPoint(r.left + 2, y + 1), BPoint(r.right - 2, y + 1));
            continue;
        }
        // fHighlight is -1 when nothing is highlighted, which matches no row; a disabled row is
        // not lit even if the highlight is on it.
        bool lit = i == fHighlight && item->IsEnabled();
        if (lit) {
            SetHighColor(ui_color(B_MENU_SELECTION_BACKGROUND_COLOR));
            FillRect(r);
        }
        rgb_color text = !item->IsEnabled() ? make_color(152, 152, 152)
                         : lit              ? ui_color(B_MENU_SELECTED_ITEM_TEXT_COLOR)
                                            : ui_color(B_MENU_ITEM_TEXT_COLOR);
        // Centres the text in the row. For a row from 2 to 19 with ascent 9 and descent 3 this is
        // (2 + 19 + 1 + 9 - 3) / 2 = 14, leaving 3 pixels above and below.
        float baseline = std::floor((r.top + r.bottom + 1 + fh.ascent - fh.descent) / 2);
        if (item->IsMarked()) {
            SetHighColor(text);
            float cy = std::floor((r.top + r.bottom) / 2);
            // Draws the tick twice, one pixel apart, to make it two pixels thick. In that same row
            // it runs from (5, 10) down to (8, 13) and up to (13, 7), inside the mark column.
            for (float d = 0; d < 2; d++) {
                StrokeLine(BPoint(r.left + 3, cy + d), BPoint(r.left + 6, cy + 3 + d));
                StrokeLine(BPoint(r.left + 6, cy + 3 + d), BPoint(r.left + 11, cy - 3 + d));
            }
        }
        SetHighColor(text);
        DrawString(item->Label(), BPoint(r.left + kMarkColumn, baseline));
    }
}

// --- BPopUpMenu ------------------------------------------------------------

BPopUpMenu::BPopUpMenu(const char *name, bool radioMode, bool labelFromMarked, menu_layout layout)
    : BMenu(name, layout) {
    SetRadioMode(radioMode);
    // SetLabelFromMarked(true) would switch radio mode back on, so it is called only when the
    // caller asked for both.
    if (radioMode && labelFromMarked)
        SetLabelFromMarked(true);
}

BPopUpMenu::~BPopUpMenu() = default;
