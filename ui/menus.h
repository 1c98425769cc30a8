// The program's two menus: the menu bar "帮助" and the hidden "右键", the file list's context menu.
#pragma once

#include <windows.h>

namespace ui {

HMENU buildMenuBar();
// A new popup menu of the items of "右键"; the caller destroys it.
HMENU buildContextMenu();

}  // namespace ui
