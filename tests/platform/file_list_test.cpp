// The file list's right press, in process: the main window is built here, and the list's own
// procedure is watched from its creation on, before the program subclasses it.
#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>

#include <vector>

#include "ui/layout.h"
#include "ui/main_window.h"

namespace {

WNDPROC listBoxProc = nullptr;
HWND watchedList = nullptr;
HWND builtWindow = nullptr;
// Messages that reached the list box's own procedure after its window was gone.
std::vector<UINT> afterTheEnd;

LRESULT CALLBACK watchListBox(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(list)) afterTheEnd.push_back(message);
    return CallWindowProcW(listBoxProc, list, message, wParam, lParam);
}

// Puts the watch under the list box as it is made, so the program's subclass calls it as the
// list's old procedure.
LRESULT CALLBACK watchNewListBox(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const char* name = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs->lpszClass;
        if (!IS_INTRESOURCE(name) && lstrcmpiA(name, "ListBox") == 0) {
            HWND list = reinterpret_cast<HWND>(wParam);
            listBoxProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watchListBox)));
            watchedList = list;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The window is closed while the context menu is open.
void CALLBACK closeDuringTheMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    DestroyWindow(builtWindow);
    EndMenu();
}

TEST(FileList, ARightPressWhoseMenuOutlivesTheWindowIsNotHandedToTheGoneList) {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    HHOOK hook = SetWindowsHookExA(WH_CBT, watchNewListBox, nullptr, GetCurrentThreadId());
    builtWindow = ui::buildMainWindow(GetModuleHandleA(nullptr));
    UnhookWindowsHookEx(hook);
    ASSERT_TRUE(builtWindow);
    ASSERT_EQ(watchedList, GetDlgItem(builtWindow, ui::列表框1));

    SetTimer(nullptr, 0, 300, closeDuringTheMenu);
    // Returns when the menu has closed, the window by then gone.
    SendMessageW(watchedList, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
    EXPECT_FALSE(IsWindow(builtWindow));
    EXPECT_TRUE(afterTheEnd.empty()) << "message " << afterTheEnd.front() << " reached the gone list";

    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    OleUninitialize();
}

}  // namespace
