#include "ui/commands.h"

#include <shlobj.h>

#include <vector>

#include "platform/win32_handles.h"
#include "texts/window.h"
#include "ui/controls.h"
#include "ui/drop_target.h"
#include "ui/menus.h"
#include "ui/window_state.h"

namespace ui {

namespace {

// Keeps every visible top-level window of the thread disabled while a modal dialog is up, the way
// a task-modal message box does, so no command of the main window runs meanwhile; afterwards each
// gets back its enabled state, and the foreground and the active window are what they were.
class ThreadWindowsDisabled {
public:
    ThreadWindowsDisabled() : foreground_(GetForegroundWindow()), active_(GetActiveWindow()) {
        EnumThreadWindows(GetCurrentThreadId(), disable, reinterpret_cast<LPARAM>(&disabled_));
    }
    ThreadWindowsDisabled(const ThreadWindowsDisabled&) = delete;
    ThreadWindowsDisabled& operator=(const ThreadWindowsDisabled&) = delete;
    ~ThreadWindowsDisabled() {
        for (HWND window : disabled_) {
            if (IsWindow(window)) EnableWindow(window, TRUE);
        }
        if (foreground_ && IsWindow(foreground_)) SetForegroundWindow(foreground_);
        if (active_ && IsWindow(active_)) SetActiveWindow(active_);
    }

private:
    static BOOL CALLBACK disable(HWND window, LPARAM list) {
        if (IsWindowVisible(window) && IsWindowEnabled(window)) {
            EnableWindow(window, FALSE);
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        }
        return TRUE;
    }

    HWND foreground_;
    HWND active_;
    std::vector<HWND> disabled_;
};

// The folder-browse dialog: the chosen item's file-system path, or empty text when the user
// cancels or the item has none.
std::string browseForFolder() {
    char displayName[MAX_PATH] = "";
    BROWSEINFOA info{};
    info.hwndOwner = GetActiveWindow();
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = texts::kBrowseTitle;
    // Files show as well as folders, and the edit field takes a typed name.
    info.ulFlags = BIF_EDITBOX | BIF_BROWSEINCLUDEFILES;
    info.lpfn = nullptr;

    ThreadWindowsDisabled modal;
    // The shell's allocator is the COM task allocator.
    platform::TaskMemory<PIDLIST_ABSOLUTE> chosen(SHBrowseForFolderA(&info));
    char path[MAX_PATH] = "";
    if (!chosen.get() || !SHGetPathFromIDListA(chosen.get(), path)) return std::string();
    return std::string(path);
}

}  // namespace

void chooseFolderCommand(HWND main) {
    if (listHeld(main)) return;
    clearFileList(main);
    std::string path = browseForFolder();
    // The dialog ran its own message loop; if the window went meanwhile there is nothing to write.
    if (!IsWindow(main)) return;
    writePathBox(main, path);
}

void folderDrop(HWND main, const std::string& dropText) {
    if (listHeld(main)) return;
    clearFileList(main);
    writePathBox(main, dropText);
}

void removeCommand(HWND main) {
    if (!listHeld(main)) deleteEntry(main, selectedIndex(main));
}

void removeAllCommand(HWND main) {
    if (!listHeld(main)) clearFileList(main);
}

void aboutCommand(HWND) {
    MessageBoxA(nullptr, texts::kAboutText, texts::kAboutTitle, MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
}

void listContextMenu(HWND main) {
    if (listHeld(main)) return;
    // The press's own position is not used; the menu goes where the pointer is now.
    POINT pointer{};
    GetCursorPos(&pointer);
    platform::UniqueMenu menu(buildContextMenu());
    // The chosen item comes back later as a WM_COMMAND to the main window.
    if (menu) TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON, pointer.x + 3, pointer.y + 3, 0, main, nullptr);
}

void createDropTarget(HWND main) {
    windowState(main).dropTarget.reset(DropTarget::create([main](const std::string& text) { folderDrop(main, text); }));
}

// A drop target that memory did not allow is not there to register or revoke: the window then
// takes no drops.
void dropRegistration(HWND main) {
    const MainWindowState& state = windowState(main);
    if (state.dropTarget) state.dropTarget->registerOn(main);
}

void revokeDropTarget(HWND main) {
    const MainWindowState& state = windowState(main);
    if (state.dropTarget) state.dropTarget->revoke();
}

}  // namespace ui
