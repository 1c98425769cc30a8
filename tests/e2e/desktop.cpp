/*
 * Drives the desktop around the program under test from outside its process: real mouse moves and
 * clicks through SendInput, searches for the program's top-level and child windows, OLE drags
 * started from the test's own thread, pixel comparisons of message-box icons, and clean-up of
 * file-manager processes a merge started. Window searches hand a small search struct to
 * EnumWindows or EnumChildWindows through the LPARAM, and the callback fills its found field and
 * stops the enumeration. The window reads, waits and screen captures come from the driver's
 * functions.
 */
#include "tests/e2e/desktop.h"

#include <shlobj.h>
#include <winternl.h>

#include <cstdlib>

#include "tests/common/test_files.h"

namespace e2e {

// Moves the pointer to a point of the screen and gives the point where it landed.
POINT movePointer(POINT to) {
    // SendInput's absolute coordinates run from 0 to 65535 across the screen, so each pixel is
    // scaled by MulDiv; on a 1920-pixel-wide screen x = 959 becomes 959 * 65535 / 1919, about
    // 32750.
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(to.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(to.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
    POINT at{};
    // Scaling can round by a pixel, so a landing within one pixel counts. The wait's result is
    // ignored: after two seconds the position is returned wherever the pointer is.
    waitUntil([&] { return GetCursorPos(&at) && std::abs(at.x - to.x) <= 1 && std::abs(at.y - to.y) <= 1; },
                   std::chrono::milliseconds(2000));
    return at;
}

// The click goes to wherever movePointer left the pointer, which may be a pixel off the asked
// point.
void clickAt(POINT at, DWORD down, DWORD up) {
    movePointer(at);
    // Without MOVEMENTF flags the zero dx and dy are ignored, so the down and up land at the
    // current position; one SendInput keeps other input from coming between them.
    INPUT inputs[2]{};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = down;
    inputs[1].mi.dwFlags = up;
    SendInput(2, inputs, sizeof(INPUT));
}

bool clickUncovered(HWND control, std::string& covering, std::chrono::milliseconds timeout) {
    // Each poll that finds another window at the control's middle brings the control's top-level
    // window forward and asks again after the next poll.
    const bool shows = waitUntil(
        [&] {
            if (WindowFromPoint(middleOf(control)) == control) return true;
            SetForegroundWindow(GetAncestor(control, GA_ROOT));
            return false;
        },
        timeout);
    if (!shows) {
        // Read after the timeout, so it names whatever covered the control at the end.
        covering = windowAt(middleOf(control));
        return false;
    }
    clickAt(middleOf(control), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    return true;
}

std::string windowAt(POINT at) {
    HWND window = WindowFromPoint(at);
    // WindowFromPoint returns null over no window at all, such as a point off every monitor.
    if (!window) return "no window";
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return "a " + className(window) + " window \"" + windowText(window) + "\" of process " + std::to_string(process);
}

POINT onScreen(HWND window, POINT client) {
    ClientToScreen(window, &client);
    return client;
}

namespace {

struct ClassSearch {
    DWORD processId;
    const char* className;
    HWND found;
};

// Returning FALSE stops EnumWindows at the first visible window of the process with the exact
// class, so when several match, the one earliest in enumeration order wins.
BOOL CALLBACK findVisibleOfClass(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<ClassSearch*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search->processId || !IsWindowVisible(window) || className(window) != search->className) {
        return TRUE;
    }
    search->found = window;
    return FALSE;
}

}  // namespace

HWND waitForWindowOfClass(const Program& program, const char* className) {
    ClassSearch search{program.processId(), className, nullptr};
    // Uses waitUntil's default timeout; when it runs out, found is still null and null is
    // returned.
    waitUntil([&] {
        EnumWindows(findVisibleOfClass, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    return search.found;
}

namespace {

struct ChildSearch {
    std::string text;
    const char* className;
    HWND found;
};

// A class name, when given, decides the match alone and the text is ignored; otherwise the text
// must equal the child's whole text. EnumChildWindows visits grandchildren too, so the first match
// may be nested.
BOOL CALLBACK findChild(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<ChildSearch*>(parameter);
    bool match = search->className ? className(window) == search->className : e2e::windowText(window) == search->text;
    if (!match) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

HWND childShowing(HWND parent, const std::string& text) {
    ChildSearch search{text, nullptr, nullptr};
    EnumChildWindows(parent, findChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND childOfClass(HWND parent, const char* className) {
    ChildSearch search{{}, className, nullptr};
    EnumChildWindows(parent, findChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void selectInBrowseDialog(HWND dialog, const std::string& name) {
    // WM_SETTEXT is sent, so the edit holds the name before the tree gets any key.
    if (HWND edit = childOfClass(dialog, "Edit")) SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    HWND tree = childOfClass(dialog, "SysTreeView32");
    // The characters are posted, each with a repeat count of 1, so this returns before the tree
    // has processed them.
    for (char c : name) PostMessageA(tree, WM_CHAR, static_cast<unsigned char>(c), 1);
}

TempFolder desktopFolder(const std::string& name) {
    char desktop[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop);
    // TempFolder::at creates the folder; if it already exists the creation fails and the existing
    // folder is left in place when the TempFolder ends.
    return TempFolder::at(std::string(desktop) + "\\" + name);
}

POINT middleOf(HWND window) {
    RECT area = clientRectOnScreen(window);
    // Integer halves of the client rectangle, e.g. left 100 and right 301 give x = 200.
    return POINT{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
}

HRESULT dragOnto(IDataObject* data, DragSource& source, DWORD& effect) {
    // The drag starts from near the top-left corner, away from the target, so the source's first
    // QueryContinueDrag move into the target is a real pointer move.
    movePointer(POINT{2, 2});
    // DoDragDrop writes the final effect here; it starts as none so a cancelled drag reads as no
    // effect.
    effect = DROPEFFECT_NONE;
    return DoDragDrop(data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
}

HWND iconOf(HWND box) {
    HWND icon = nullptr;
    // Only direct children are walked, and the last icon-style static in z-order is kept.
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) icon = child;
    }
    return icon;
}

bool showsIcon(HWND window, LPCSTR icon) {
    RECT area = clientRectOnScreen(window);
    // The whole client area is compared, so anything else drawn in the window besides the icon
    // makes the answer false.
    ScreenShot shot(area);
    const int width = shot.width(), height = shot.height();
    // An empty or failed capture has no pixels to compare.
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all = {0, 0, width, height};
    // The reference is drawn on the 3D-face colour at the top-left in the icon's default size, so
    // the window must show the same background and the icon at its own origin.
    FillRect(memory, &all, GetSysColorBrush(COLOR_3DFACE));
    DrawIconEx(memory, 0, 0, LoadIconA(nullptr, icon), 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
    bool same = true;
    for (int y = 0; y < height && same; ++y) {
        // GetPixel on the memory bitmap yields COLORREF values, the same layout ScreenShot::pixel
        // returns; the first difference ends both loops.
        for (int x = 0; x < width && same; ++x) same = GetPixel(memory, x, y) == shot.pixel(x, y);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return same;
}

// Wine's desktop is one of them from the start.
std::set<DWORD> fileManagerProcesses() { return testfiles::processesNamed("explorer.exe"); }

namespace {

// The command line another process was started with, read from its process parameters, as ANSI
// text ("?" when it cannot be read).
std::string commandLineOf(HANDLE process) {
    using Query = NTSTATUS(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    // NtQueryInformationProcess is looked up in ntdll at run time rather than linked.
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic{};
    // Any status other than zero is taken as failure.
    if (!query || query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0) return "?";
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    // Two hops through the other process's memory: its PEB gives the address of its process
    // parameters, and those hold the command line's address and length.
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) ||
        !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, nullptr)) {
        return "?";
    }
    // UNICODE_STRING lengths are in bytes, so a 40-byte command line gives 20 characters.
    std::wstring wide(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, &wide[0], parameters.CommandLine.Length, nullptr)) {
        return "?";
    }
    const int characters = static_cast<int>(wide.size());
    // The first call only measures the ANSI length; the second converts into a string of that
    // size.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), characters, nullptr, 0, nullptr, nullptr);
    std::string line(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), characters, &line[0], bytes, nullptr, nullptr);
    return line;
}

}  // namespace

std::vector<std::string> endFileManagersStartedSince(const std::set<DWORD>& before) {
    std::vector<std::string> lines;
    for (DWORD id : fileManagerProcesses()) {
        // Processes already running before the test are left alone.
        if (before.count(id)) continue;
        platform::UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE, id));
        // A process that cannot be opened, e.g. one that ended since the listing, is skipped and
        // adds no line.
        if (!process) continue;
        // The command line is read before TerminateProcess, while the process memory still exists.
        lines.push_back(commandLineOf(process.get()));
        TerminateProcess(process.get(), 0);
        // Waits up to five seconds for the ending before moving on to the next process.
        WaitForSingleObject(process.get(), 5000);
    }
    return lines;
}

}  // namespace e2e
