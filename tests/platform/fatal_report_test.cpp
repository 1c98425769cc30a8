// The fatal error report when the main window cannot be built, in a child process started from
// here: the report waits for OK, then the program ends with exit code -1.
#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>

#include <string>

#include "app/program.h"
#include "platform/win32_handles.h"
#include "texts/window.h"
#include "ui/main_window.h"

namespace {

constexpr char kChild[] = "FatalReport.DISABLED_StartUpWithAFileListThatCannotBeMade";

// Refuses the creation of the file list, so the window cannot be built.
LRESULT CALLBACK refuseListBoxes(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const char* name = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs->lpszClass;
        if (!IS_INTRESOURCE(name) && lstrcmpiA(name, "ListBox") == 0) return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Only the parent test runs this, in a process of its own: start-up as the program makes it.
TEST(FatalReport, DISABLED_StartUpWithAFileListThatCannotBeMade) {
    OleInitialize(nullptr);
    SetWindowsHookExA(WH_CBT, refuseListBoxes, nullptr, GetCurrentThreadId());
    if (!ui::buildMainWindow(GetModuleHandleA(nullptr))) app::fatalErrorReport(texts::kFatalNoWindow);
    FAIL() << "the main window was built";
}

struct BoxSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK findBox(HWND window, LPARAM param) {
    BoxSearch& search = *reinterpret_cast<BoxSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char name[16] = "";
    GetClassNameA(window, name, sizeof name);
    if (owner == search.processId && lstrcmpA(name, "#32770") == 0 && IsWindowVisible(window)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

std::string textOf(HWND window) {
    char text[512] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

TEST(FatalReport, TheWindowThatCannotBeBuiltIsReportedUntilOkThenTheProgramEndsWithMinusOne) {
    char self[MAX_PATH] = "";
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    std::string line = std::string("\"") + self + "\" --gtest_also_run_disabled_tests --gtest_filter=" + kChild;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
    platform::UniqueKernelHandle process(started.hProcess), thread(started.hThread);

    BoxSearch search{started.dwProcessId, nullptr};
    const DWORD deadline = GetTickCount() + 30000;
    while (!search.found && GetTickCount() < deadline && WaitForSingleObject(process.get(), 50) == WAIT_TIMEOUT) {
        EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
    }
    ASSERT_TRUE(search.found) << "no report stayed up: the program ended at once or never reported";
    EXPECT_EQ(textOf(search.found), texts::kFatalTitle);
    EXPECT_EQ(textOf(GetDlgItem(search.found, 0xFFFF)), texts::kFatalNoWindow);
    // It waits for OK, however long that takes.
    EXPECT_EQ(WaitForSingleObject(process.get(), 1000), static_cast<DWORD>(WAIT_TIMEOUT)) << "the report closed by itself";

    PostMessageA(search.found, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(WaitForSingleObject(process.get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the program did not end";
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.get(), &exitCode));
    EXPECT_EQ(exitCode, 0xFFFFFFFFu);
}

}  // namespace
