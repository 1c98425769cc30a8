// Entry, start-up and the message loop.
#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "texts/window.h"
#include "merge/ansi.h"
#include "ui/main_window.h"

namespace {

// A relative path typed into the path box is looked up below the program's own folder, whatever
// folder the program was started from.
void enterProgramFolder() {
    std::vector<char> path(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return;
        if (length < path.size()) {
            std::string folder(path.data(), length);
            size_t cut = merge::lastBackslash(folder);
            if (cut == std::string::npos) return;
            // A drive root keeps its backslash: "C:" alone would name the drive's current folder.
            folder.resize(cut > 0 && folder[cut - 1] == ':' ? cut + 1 : cut);
            SetCurrentDirectoryA(folder.c_str());
            return;
        }
        if (path.size() >= 32768) return;
        path.resize(path.size() * 2);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    OleInitialize(nullptr);
    enterProgramFolder();
    if (!ui::buildMainWindow(instance)) app::fatalErrorReport(texts::kFatalNoWindow);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) ui::dispatchMessage(message);
    app::endProgram(0);
}
