// BMenu: a list of items laid out in a column (or a row). It owns its
// items. In radio mode at most one item is marked; with label-from-marked
// the field that shows the menu displays the marked item's label.
//
// A menu is drawn when it is open over its window (a pop-up opened from a
// BMenuField); it is a view of its own that is not in the window's tree.
#ifndef CHIPLARK_KITS_MENU_H
#define CHIPLARK_KITS_MENU_H

#include <View.h>

#include <vector>

class BMenuItem;
class BMenuField;

enum menu_layout {
    B_ITEMS_IN_ROW = 0,
    B_ITEMS_IN_COLUMN,
    B_ITEMS_IN_MATRIX,
};

class BMenu : public BView {
public:
    BMenu(const char *name, menu_layout layout = B_ITEMS_IN_COLUMN);
    virtual ~BMenu();

    bool AddItem(BMenuItem *item);
    bool AddItem(BMenuItem *item, int32 index);
    bool AddSeparatorItem();
    bool RemoveItem(BMenuItem *item);  // the caller owns the item afterwards
    BMenuItem *RemoveItem(int32 index);
    int32 CountItems() const { return int32(fItems.size()); }
    BMenuItem *ItemAt(int32 index) const;
    int32 IndexOf(BMenuItem *item) const;
    BMenuItem *FindItem(const char *label) const;
    BMenuItem *FindItem(uint32 command) const;
    BMenuItem *FindMarked() const;
    virtual status_t SetTargetForItems(BHandler *target);

    virtual void SetRadioMode(bool flag);
    bool IsRadioMode() const { return fRadioMode; }
    virtual void SetLabelFromMarked(bool flag);
    bool IsLabelFromMarked() const { return fLabelFromMarked; }
    menu_layout Layout() const { return fLayout; }
    void SetEnabled(bool enabled) { fEnabled = enabled; }
    bool IsEnabled() const { return fEnabled; }

    virtual void Draw(BRect updateRect);
    virtual void GetPreferredSize(float *width, float *height);

    // Kit side: the field that shows this menu, and item choice and layout.
    BMenuField *Field() const { return fField; }
    void _SetField(BMenuField *field) { fField = field; }
    void _ItemMarked(BMenuItem *item);
    void _LayoutItems();
    BMenuItem *_ItemAtPoint(BPoint where) const;
    void _ChooseItem(BMenuItem *item);
    void _SetHighlight(int32 index) { fHighlight = index; }
    int32 _Highlight() const { return fHighlight; }

private:
    std::vector<BMenuItem *> fItems;
    menu_layout fLayout;
    bool fRadioMode;
    bool fLabelFromMarked;
    bool fEnabled;
    int32 fHighlight;
    BMenuField *fField;
};

#endif
