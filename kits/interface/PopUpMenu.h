// BPopUpMenu: a menu that opens over its window, here from a BMenuField.
// Pop-up menus start in radio mode with label-from-marked, as on the
// platform, unless the constructor says otherwise.
#ifndef CHIPLARK_KITS_POPUPMENU_H
#define CHIPLARK_KITS_POPUPMENU_H

#include <Menu.h>

class BPopUpMenu : public BMenu {
public:
    BPopUpMenu(const char *name, bool radioMode = true, bool labelFromMarked = true,
               menu_layout layout = B_ITEMS_IN_COLUMN);
    virtual ~BPopUpMenu();
};

#endif
