// The window commands: the handlers of the main window's events that change the path box and the
// file list, the About box, the merge button and the drop target's life.
#pragma once

#include <windows.h>

#include <string>

namespace ui {

void chooseFolderCommand(HWND main);
void segmentMergeCommand(HWND main);
void removeCommand(HWND main);
void removeAllCommand(HWND main);
void aboutCommand(HWND main);
// Gives no answer: the list box gets the press after it.
void listContextMenu(HWND main);
void folderDrop(HWND main, const std::string& dropText);

// The drop target 拖放对象1: made with the controls, registered by the created event, revoked when
// the window is destroyed; the window's state holds it.
void createDropTarget(HWND main);
void dropRegistration(HWND main);
void revokeDropTarget(HWND main);

}  // namespace ui
