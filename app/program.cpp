#include "app/program.h"

#include <windows.h>
#include <ole2.h>

#include "texts/window.h"

namespace app {

namespace {

BOOL CALLBACK destroyThreadWindow(HWND window, LPARAM) {
    DestroyWindow(window);
    return TRUE;
}

}  // namespace

void endProgram(int exitCode) {
    EnumThreadWindows(GetCurrentThreadId(), destroyThreadWindow, 0);
    OleUninitialize();
    ExitProcess(static_cast<UINT>(exitCode));
}

void fatalErrorReport(const char* what) {
    // The main window's end posts the quit request, and a message box ends its own loop on one:
    // taken out of the queue, it lets the report wait for OK. The program ends right after anyway.
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    MessageBoxA(nullptr, what, texts::kFatalTitle, MB_OK | MB_ICONERROR | MB_TASKMODAL);
    endProgram(-1);
}

}  // namespace app
