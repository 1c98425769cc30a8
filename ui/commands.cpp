#include "ui/commands.h"

#include "app/texts.h"
#include "ui/controls.h"
#include "ui/menus.h"

namespace ui {

void chooseFolderCommand(HWND) {}

void folderDrop(HWND main, const std::string& dropText) {
    clearFileList(main);
    writePathBox(main, dropText);
}

void removeCommand(HWND main) { deleteEntry(main, selectedIndex(main)); }

void removeAllCommand(HWND main) { clearFileList(main); }

void aboutCommand(HWND) {
    MessageBoxA(nullptr, texts::kAboutText, texts::kAboutTitle, MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
}

EventAnswer listContextMenu(HWND main, POINT, MouseKeys) {
    // The event's own position is that of the press; the menu goes where the pointer is now.
    POINT pointer;
    GetCursorPos(&pointer);
    HMENU menu = buildContextMenu();
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, pointer.x + 3, pointer.y + 3, 0, main, nullptr);
    DestroyMenu(menu);
    return EventAnswer::None;
}

void createDropTarget(HWND) {}
void dropRegistration(HWND) {}
void destroyDropTarget(HWND) {}

}  // namespace ui
