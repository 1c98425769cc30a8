/*
 * Builds the program's two menus: a bar whose one popup holds the about item, and a popup of the
 * list's two remove items, each item carrying its MenuId.
 */
#include "ui/menus.h"

#include "texts/window.h"
#include "ui/layout.h"

namespace ui {

HMENU buildMenuBar() {
    HMENU help = CreatePopupMenu();
    AppendMenuA(help, MF_STRING, kMenuAbout, texts::kAboutItem);
    HMENU bar = CreateMenu();
    // With MF_POPUP the popup's handle takes the place of an item identifier, so destroying the
    // bar destroys the popup with it.
    AppendMenuA(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(help), texts::kHelpMenu);
    return bar;
}

HMENU buildContextMenu() {
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, kMenuRemove, texts::kRemoveItem);
    AppendMenuA(menu, MF_STRING, kMenuRemoveAll, texts::kRemoveAllItem);
    return menu;
}

}  // namespace ui
