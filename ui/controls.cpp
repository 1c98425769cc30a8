/*
 * Finds each control with control(), which looks the child up by id and raises the fatal error
 * report when the window or the control is gone. Text reads size their buffer from the reported
 * length, plus one for the terminator. writePathBox raises the window state's writingPathBox flag
 * around its write, then runs the path change handler itself. That handler builds Win32WindowOps
 * and Win32FileSystem, and merge::pathChangeHandler works through them. Win32WindowOps forwards
 * the engine's seam to these same functions.
 */
#include "ui/controls.h"

#include <commctrl.h>

#include <vector>

#include "app/program.h"
#include "texts/window.h"
#include "merge/scan.h"
#include "platform/win32_file_system.h"
#include "ui/layout.h"
#include "ui/main_window.h"
#include "ui/window_state.h"

namespace ui {

namespace {

HWND control(HWND main, ControlId id) {
    // A destroyed main window is not asked for its child, so a stale handle also ends in the fatal
    // report.
    HWND window = IsWindow(main) ? GetDlgItem(main, id) : nullptr;
    if (!window) app::fatalErrorReport(texts::kFatalControlGone);
    return window;
}

std::string windowText(HWND window) {
    int length = GetWindowTextLengthA(window);
    // A length of zero or less gives empty text without reading.
    if (length <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    int got = GetWindowTextA(window, buffer.data(), length + 1);
    // The copy may be shorter than the reported length, so only the count that came back is kept;
    // a count of zero gives empty text.
    return std::string(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

}  // namespace

std::string folderPath(HWND main) { return windowText(control(main, 编辑框1)); }

void writePathBox(HWND main, const std::string& text) {
    HWND box = control(main, 编辑框1);
    // The box exists, so the window and its state do; SetWindowTextA pumps nothing.
    MainWindowState& state = windowState(main);
    // The flag is up only while SetWindowTextA runs, so the edit's change notification, sent
    // during that call, sees it. The handler runs after the flag is lowered.
    state.writingPathBox = true;
    SetWindowTextA(box, text.c_str());
    state.writingPathBox = false;
    pathChangeHandler(main);
}

bool isWritingPathBox(HWND main) { return windowState(main).writingPathBox; }

int entryCount(HWND main) {
    LRESULT count = SendMessageA(control(main, 列表框1), LB_GETCOUNT, 0, 0);
    // LB_GETCOUNT's error value, -1, counts as an empty list.
    return count > 0 ? static_cast<int>(count) : 0;
}

std::string entryPath(HWND main, int index) {
    HWND list = control(main, 列表框1);
    LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    // A negative index, or a length of LB_ERR, gives empty text.
    if (index < 0 || length == LB_ERR) return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    LRESULT got = SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    if (got == LB_ERR) return std::string();
    return std::string(buffer.data(), static_cast<size_t>(got));
}

void appendEntry(HWND main, const std::string& text) {
    SendMessageA(control(main, 列表框1), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void deleteEntry(HWND main, int index) {
    HWND list = control(main, 列表框1);
    // The control is looked up first, so a gone window is still reported. An index of -1, which
    // selectedIndex gives when nothing is selected, deletes nothing.
    if (index < 0) return;
    SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

void clearFileList(HWND main) { SendMessageA(control(main, 列表框1), LB_RESETCONTENT, 0, 0); }

int selectedIndex(HWND main) {
    LRESULT index = SendMessageA(control(main, 列表框1), LB_GETCURSEL, 0, 0);
    // With no selection LB_GETCURSEL gives LB_ERR, which becomes -1.
    return index >= 0 ? static_cast<int>(index) : -1;
}

void setStatusText(HWND main, const char* text) {
    SendMessageA(control(main, 状态条1), SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text));
}

// Only BST_CHECKED counts; an indeterminate box reads as unchecked.
bool mp4Chosen(HWND main) { return SendMessageA(control(main, 选择框1), BM_GETCHECK, 0, 0) == BST_CHECKED; }

bool pumpPendingEvents(HWND main) {
    MSG message;
    // A null window takes the messages of every window of the thread, until the queue is empty.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The quit request belongs to the message loop: put it back and stop.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        dispatchMessage(message);
    }
    // A dispatched message may have destroyed the main window.
    return IsWindow(main) != FALSE;
}

void pathChangeHandler(HWND main) {
    Win32WindowOps window(main);
    platform::Win32FileSystem files;
    merge::pathChangeHandler(window, files);
}

void Win32WindowOps::messageBox(const char* text, const char* title, merge::Icon icon) {
    // The icon's value is ORed into the flags as it stands.
    MessageBoxA(nullptr, text, title, MB_OK | static_cast<UINT>(icon) | MB_TASKMODAL);
    // A task-modal box goes while the window is still disabled, so nothing of the program is
    // active afterwards: the window takes the activation back, and with it the focus rule.
    if (IsWindow(main_) && !GetActiveWindow()) SetForegroundWindow(main_);
}

}  // namespace ui
