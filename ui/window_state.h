// What the main window keeps besides its controls: one object, handed to the window with its
// creation request, attached at its WM_NCCREATE, reached through its GWLP_USERDATA and freed at its
// WM_NCDESTROY.
#pragma once

#include <windows.h>

#include "platform/win32_handles.h"
#include "ui/drop_target.h"

namespace ui {

struct MainWindowState {
    // 拖放对象1: the window's own reference to its drop target.
    platform::ComRef<DropTarget> dropTarget;
    // The control that had the focus when the window last lost it.
    HWND savedFocus = nullptr;
    // A command's write of the path box is under way: its change notification raises no event.
    bool writingPathBox = false;
    // From the click on 合并 to the box that ends a timeline join: nothing changes the list or
    // the path box (they and 选择 are disabled, and their commands and drops do nothing).
    bool listHeld = false;
};

// The main window's state. `main` is the main window, from its WM_NCCREATE to its WM_NCDESTROY:
// the state exists as long as the window does.
MainWindowState& windowState(HWND main);

inline bool listHeld(HWND main) { return windowState(main).listHeld; }

}  // namespace ui
