// The window commands: the handlers of the main window's events that change the path box and the
// file list, the About box, the merge button and the drop target's life.
#pragma once

#include <windows.h>

#include <string>

namespace ui {

// What a mouse-button handler answers: nothing, or whether the control still gets the press.
enum class EventAnswer { None, Pass, Swallow };

struct MouseKeys {
    bool ctrl;
    bool shift;
    bool alt;
};

void chooseFolderCommand(HWND main);
void segmentMergeCommand(HWND main);
void removeCommand(HWND main);
void removeAllCommand(HWND main);
void aboutCommand(HWND main);
EventAnswer listContextMenu(HWND main, POINT at, MouseKeys keys);
void folderDrop(HWND main, const std::string& dropText);

// The drop target 拖放对象1: made with the controls, registered by the created event, gone with
// the window.
void createDropTarget(HWND main);
void dropRegistration(HWND main);
void destroyDropTarget(HWND main);

}  // namespace ui
