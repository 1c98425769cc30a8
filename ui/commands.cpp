#include "ui/commands.h"

#include <shlobj.h>

#include <vector>

#include "texts/program.h"
#include "ui/controls.h"
#include "ui/drop_target.h"
#include "ui/menus.h"

namespace ui {

namespace {

// The drop target lives as a property of the main window, which holds one reference to it.
constexpr char kDropTargetProperty[] = "Qorvela.DropTarget";

class PopupMenu {
public:
    explicit PopupMenu(HMENU menu) : menu_(menu) {}
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;
    ~PopupMenu() {
        if (menu_) DestroyMenu(menu_);
    }
    HMENU get() const { return menu_; }

private:
    HMENU menu_;
};

// An item identifier list from the shell, freed through the shell's own allocator.
class ShellItemList {
public:
    explicit ShellItemList(PIDLIST_ABSOLUTE items) : items_(items) {}
    ShellItemList(const ShellItemList&) = delete;
    ShellItemList& operator=(const ShellItemList&) = delete;
    ~ShellItemList() {
        if (!items_) return;
        ComRef<IMalloc> allocator;
        if (SUCCEEDED(SHGetMalloc(allocator.receive())) && allocator) allocator->Free(items_);
    }
    PIDLIST_ABSOLUTE get() const { return items_; }

private:
    PIDLIST_ABSOLUTE items_;
};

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
    ShellItemList chosen(SHBrowseForFolderA(&info));
    char path[MAX_PATH] = "";
    if (!chosen.get() || !SHGetPathFromIDListA(chosen.get(), path)) return std::string();
    return std::string(path);
}

DropTarget* dropTargetOf(HWND main) { return static_cast<DropTarget*>(GetPropA(main, kDropTargetProperty)); }

}  // namespace

void chooseFolderCommand(HWND main) {
    clearFileList(main);
    std::string path = browseForFolder();
    // The dialog ran its own message loop; if the window went meanwhile there is nothing to write.
    if (!IsWindow(main)) return;
    writePathBox(main, path);
}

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
    POINT pointer{};
    GetCursorPos(&pointer);
    PopupMenu menu(buildContextMenu());
    // The chosen item comes back later as a WM_COMMAND to the main window.
    if (menu.get()) TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON, pointer.x + 3, pointer.y + 3, 0, main, nullptr);
    // No answer: the list box still gets the press.
    return EventAnswer::None;
}

void createDropTarget(HWND main) {
    ComRef<DropTarget> target(DropTarget::create([main](const std::string& text) { folderDrop(main, text); }));
    if (target && SetPropA(main, kDropTargetProperty, target.get())) target.release();
}

void dropRegistration(HWND main) {
    if (DropTarget* target = dropTargetOf(main)) target->registerOn(main);
}

void destroyDropTarget(HWND main) {
    ComRef<DropTarget> target(static_cast<DropTarget*>(RemovePropA(main, kDropTargetProperty)));
    if (target) target->revoke();
}

}  // namespace ui
