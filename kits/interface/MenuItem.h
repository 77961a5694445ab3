// BMenuItem: one labelled entry of a menu, with the message it sends.
// SetMarked() changes the check mark only and sends nothing; in a menu in
// radio mode marking an item unmarks the others. Choosing the item (a click
// on it in its open menu) marks it in radio mode, then sends its message
// to its target (by default the window of the menu's field).
#ifndef CHIPLARK_KITS_MENUITEM_H
#define CHIPLARK_KITS_MENUITEM_H

#include <Invoker.h>
#include <Rect.h>

#include <string>

class BMenu;

class BMenuItem : public BInvoker {
public:
    BMenuItem(const char *label, BMessage *message, char shortcut = 0, uint32 modifiers = 0);
    virtual ~BMenuItem();

    virtual void SetLabel(const char *label);
    const char *Label() const { return fLabel.c_str(); }
    virtual void SetMarked(bool marked);
    bool IsMarked() const { return fMarked; }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    char Shortcut(uint32 *modifiers = NULL) const;
    BMenu *Menu() const { return fMenu; }
    BMenu *Submenu() const { return NULL; }
    // The item's rectangle in its menu's coordinates (valid once laid out).
    BRect Frame() const { return fFrame; }
    virtual status_t Invoke(BMessage *message = NULL);

private:
    friend class BMenu;
    std::string fLabel;
    char fShortcut;
    uint32 fModifiers;
    bool fMarked;
    bool fEnabled;
    BMenu *fMenu;
    BRect fFrame;
};

class BSeparatorItem : public BMenuItem {
public:
    BSeparatorItem();
    virtual ~BSeparatorItem();
    virtual void SetEnabled(bool enabled);
};

#endif
