// The main window: its building, its window procedure and event table, and the keys it looks at
// before the focused control.
#pragma once

#include <windows.h>

namespace ui {

// Builds the main window with its controls and menu bar, runs its created event and shows it.
// Returns null when it cannot be built.
HWND buildMainWindow(HINSTANCE instance);

// Dispatches one message the way the message loop does: the main window's keys first, then
// keyboard translation and dispatch. The loop and the pumps take messages in their wide form
// (GetMessageW, PeekMessageW); the system converts them for the ANSI windows, so a typed Chinese
// character reaches the path box as its GBK bytes (an ANSI loop loses it under Wine).
void dispatchMessage(MSG& message);

}  // namespace ui
