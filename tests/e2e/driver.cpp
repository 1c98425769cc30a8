/*
 * Drives the program under test from another process. Program::start launches it from the path in
 * an environment variable, or Program::attach takes one already running, and both go through
 * findMainWindow, which sets the main window, process and thread ids and process handle that every
 * other Program method reads; so one of them must succeed first. Reads use SendMessageTimeout so a
 * hung program fails a read instead of stalling the test, while key presses, clicks and typing are
 * posted, and waitForPosted then confirms the queue has drained. Besides the program, it offers
 * polling waits, screen captures with colour queries, text measuring, temporary folders and
 * file-reading helpers.
 */
#include "tests/e2e/driver.h"

#include <psapi.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "texts/window.h"
#include "tests/common/test_files.h"
#include "ui/layout.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// How long waitUntil sleeps between two checks of its condition.
constexpr milliseconds kPollInterval{20};
// A read of another process's window; the program answers sent messages even while a handler
// pumps, so only a hung or ended program runs into this.
constexpr UINT kReadTimeoutMs = 10000;

// Clamped at zero, so a deadline already past gives a zero timeout rather than a negative one.
milliseconds remaining(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : milliseconds(0);
}

// A negative duration would wrap to a huge DWORD; callers pass remaining() or caller timeouts.
DWORD timeoutMs(milliseconds timeout) { return static_cast<DWORD>(timeout.count()); }

// On failure or timeout `result` is left untouched and false is returned; the A and W forms differ
// only in how string parameters are marshalled.
bool sendA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, kReadTimeoutMs, &answer)) return false;
    result = static_cast<LRESULT>(answer);
    return true;
}

bool sendW(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kReadTimeoutMs, &answer)) return false;
    result = static_cast<LRESULT>(answer);
    return true;
}

// The first conversion call only measures; an empty input returns before it, and a failed measure
// leaves an empty string.
std::string toAnsi(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(), length, nullptr, nullptr);
    }
    return ansi;
}

std::wstring toWide(const std::string& ansi) {
    if (ansi.empty()) return std::wstring();
    int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), length);
    return wide;
}

DWORD windowProcess(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

struct MainWindowSearch {
    // Zero lets attach find the program's window in any process.
    DWORD processId;  // 0: any process
    HWND found;
};

BOOL CALLBACK findCaptionedWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<MainWindowSearch*>(parameter);
    if (search->processId && windowProcess(window) != search->processId) return TRUE;
    // Class #32770 is the dialog class, so a message box or dialog with the same caption is never
    // taken for the main window.
    if (!IsWindowVisible(window) || className(window) == "#32770") return TRUE;
    // GetWindowTextA reads another process's caption without sending it a message, so a hung
    // window elsewhere cannot stall the search.
    char caption[128];
    // Captions of 128 characters or more are cut to 127, so they never equal a shorter caption.
    int length = GetWindowTextA(window, caption, sizeof caption);
    if (std::string(caption, static_cast<size_t>(length > 0 ? length : 0)) != texts::kCaption) return TRUE;
    search->found = window;
    return FALSE;
}

struct BoxSearch {
    DWORD processId;
    HWND found;
};

// Takes the first window of class #32770 of the process in enumeration order, which is any dialog,
// not only a message box.
BOOL CALLBACK findMessageBox(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<BoxSearch*>(parameter);
    if (windowProcess(window) != search->processId || className(window) != "#32770") return TRUE;
    search->found = window;
    return FALSE;
}

INPUT keyInput(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    // Both the virtual key and its scan code are filled, so receivers reading either see the same
    // key.
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// Owns the screen DC for one scope; copying is deleted so it is released exactly once.
class ScreenDc {
public:
    ScreenDc() : dc_(GetDC(nullptr)) {}
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    ~ScreenDc() {
        if (dc_) ReleaseDC(nullptr, dc_);
    }
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

// Owns a memory DC compatible with the given one, deleted once at scope end.
class MemoryDc {
public:
    explicit MemoryDc(HDC like) : dc_(CreateCompatibleDC(like)) {}
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    ~MemoryDc() {
        if (dc_) DeleteDC(dc_);
    }
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

// Owns a GDI object such as a DIB section; it must be deselected from any DC before this
// destructor deletes it.
class GdiObject {
public:
    explicit GdiObject(HGDIOBJ object) : object_(object) {}
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    ~GdiObject() {
        if (object_) DeleteObject(object_);
    }
    HGDIOBJ get() const { return object_; }

private:
    HGDIOBJ object_;
};

}  // namespace

// The condition is checked once more after the deadline, so a state reached during the last sleep
// still counts; a zero timeout checks twice.
bool waitUntil(const std::function<bool()>& condition, milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(kPollInterval);
    }
}

// An absolute Unix path becomes a path on drive Z:, e.g. "/tmp/a" gives "Z:\tmp\a"; empty and
// relative paths come back unchanged.
std::string windowsPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    std::string windows = "Z:" + path;
    for (char& c : windows) {
        if (c == '/') c = '\\';
    }
    return windows;
}

std::string windowText(HWND window) {
    LRESULT length = 0;
    // An empty, unreadable or unanswering window gives an empty string.
    if (!window || !sendA(window, WM_GETTEXTLENGTH, 0, 0, length) || length <= 0) return std::string();
    // The text may change between the two questions, and the length may count the characters of
    // a Unicode window: a buffer the text fills to its end may have cut it, so ask again.
    std::vector<char> buffer(std::max<size_t>(static_cast<size_t>(length) * 2 + 1, 256));
    // Example: a reported length of 300 gives a 601-byte buffer; a reply of 599 or more could be
    // cut, so the buffer doubles to 1202 and the text is read again.
    for (;;) {
        LRESULT got = 0;
        if (!sendA(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), got) || got <= 0) {
            return std::string();
        }
        if (static_cast<size_t>(got) + 2 < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(got));
        buffer.resize(buffer.size() * 2);
    }
}

std::string className(HWND window) {
    char name[256];
    // A class name longer than 255 characters is cut; a failed call gives an empty string.
    int length = GetClassNameA(window, name, sizeof name);
    return std::string(name, static_cast<size_t>(length > 0 ? length : 0));
}

RECT rectInParent(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    // Both corners go from screen coordinates into the parent's client coordinates; a top-level
    // window has no parent and keeps its screen rectangle.
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

RECT clientRectOnScreen(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    // The client rectangle starts at 0,0, so mapping its two corners gives its screen position.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

namespace {

// The folder text and one backslash, unless it ends in one already: what the user expects before
// a name, written out here rather than taken from the program under test. The tests' folder texts
// hold no double-byte character whose second byte is a backslash.
std::string beforeAName(const std::string& folder) {
    // For example "C:\" stays as it is and "C:\a" becomes "C:\a\".
    return !folder.empty() && folder.back() == '\\' ? folder : folder + "\\";
}

}  // namespace

// Names come in the order FindFirstFile and FindNextFile return them; folders are left out, and a
// missing folder or no match gives an empty list.
std::vector<std::string> searchOrder(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    platform::FindHandle search(FindFirstFileA((beforeAName(folder) + pattern).c_str(), &entry));
    if (!search) return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
    } while (FindNextFileA(search.get(), &entry));
    return names;
}

std::vector<std::string> listedFor(const std::string& folderText) {
    std::vector<std::string> paths;
    // Each name gets the folder text as typed, not a canonical form of it.
    for (const std::string& name : searchOrder(folderText, texts::kFlvPattern)) {
        paths.push_back(beforeAName(folderText) + name);
    }
    return paths;
}

void pressKey(WORD key, unsigned modifiers) {
    std::vector<INPUT> inputs;
    // Modifiers go down in the order Control, Shift, Alt and come up in reverse, around one press
    // of the key.
    const std::pair<Modifier, WORD> held[] = {{kControl, VK_CONTROL}, {kShift, VK_SHIFT}, {kAlt, VK_MENU}};
    for (const auto& [modifier, vk] : held) {
        if (modifiers & modifier) inputs.push_back(keyInput(vk, false));
    }
    inputs.push_back(keyInput(key, false));
    inputs.push_back(keyInput(key, true));
    for (auto it = std::rbegin(held); it != std::rend(held); ++it) {
        if (modifiers & it->first) inputs.push_back(keyInput(it->second, true));
    }
    // One SendInput call keeps the whole chord together; e.g. Control and Shift with a key make
    // six inputs.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

ScreenShot::ScreenShot(const RECT& area) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    // An empty area, and each failure below, returns before width_ and height_ are set, so the
    // shot keeps the values its members start with.
    if (width <= 0 || height <= 0) return;
    ScreenDc screen;
    MemoryDc memory(screen.get());
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes row 0 the top row, so pixel (x, y) sits at index y * width + x.
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    GdiObject bitmap(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap.get() || !bits || !memory.get()) return;
    HGDIOBJ old = SelectObject(memory.get(), bitmap.get());
    // CAPTUREBLT also copies layered windows on top, which a user would see.
    BOOL copied = BitBlt(memory.get(), 0, 0, width, height, screen.get(), area.left, area.top, SRCCOPY | CAPTUREBLT);
    // GDI may batch the copy; flushing makes sure the bits are written before they are read.
    GdiFlush();
    SelectObject(memory.get(), old);
    if (!copied) return;
    const auto* pixels = static_cast<const DWORD*>(bits);
    pixels_.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int i = 0; i < width * height; ++i) {
        DWORD bgr = pixels[i];
        // DIB pixels are 0x00RRGGBB while COLORREF is 0x00BBGGRR; e.g. 0x00112233 becomes
        // RGB(0x11, 0x22, 0x33), stored as 0x00332211.
        pixels_.push_back(RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF));
    }
    width_ = width;
    height_ = height;
}

COLORREF ScreenShot::pixel(int x, int y) const {
    // A point outside the shot gives CLR_INVALID, which no captured colour equals.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
    return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

bool ScreenShot::contains(COLORREF colour) const {
    for (COLORREF c : pixels_) {
        if (c == colour) return true;
    }
    return false;
}

// Points of the area outside the shot read CLR_INVALID and so count as another colour unless the
// list holds it.
bool ScreenShot::hasOtherThan(const RECT& area, const std::vector<COLORREF>& colours) const {
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            COLORREF c = pixel(x, y);
            bool known = false;
            for (COLORREF allowed : colours) known = known || c == allowed;
            if (!known) return true;
        }
    }
    return false;
}

RECT ScreenShot::inkBounds(const RECT& area, COLORREF background) const {
    // Starts inverted, right and bottom at the area's left and top, so the first ink pixel sets
    // all four sides.
    RECT ink = {area.right, area.bottom, area.left, area.top};
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (pixel(x, y) == background) continue;
            ink.left = std::min<LONG>(ink.left, x);
            ink.top = std::min<LONG>(ink.top, y);
            ink.right = std::max<LONG>(ink.right, x + 1);
            // Right and bottom are exclusive: a single ink pixel at (5, 7) gives {5, 7, 6, 8}.
            ink.bottom = std::max<LONG>(ink.bottom, y + 1);
        }
    }
    // An area without ink returns an all-zero rectangle.
    if (ink.left >= ink.right) ink = RECT{};
    return ink;
}

// Draws the text in black on a white 600 by 80 bitmap at (10, 10) and measures its inked pixels;
// text wider or taller than the bitmap is cut.
TextInk textInk(const std::string& text, HFONT font) {
    constexpr int kWidth = 600, kHeight = 80, kOrigin = 10;
    TextInk ink;
    ScreenDc screen;
    MemoryDc memory(screen.get());
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    GdiObject bitmap(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap.get() || !bits || !memory.get()) return ink;
    HGDIOBJ oldBitmap = SelectObject(memory.get(), bitmap.get());
    HGDIOBJ oldFont = SelectObject(memory.get(), font);
    TEXTMETRICA metrics{};
    GetTextMetricsA(memory.get(), &metrics);
    ink.lineHeight = metrics.tmHeight;
    RECT all = {0, 0, kWidth, kHeight};
    FillRect(memory.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(memory.get(), RGB(0, 0, 0));
    SetBkMode(memory.get(), TRANSPARENT);
    TextOutA(memory.get(), kOrigin, kOrigin, text.data(), static_cast<int>(text.size()));
    GdiFlush();
    SelectObject(memory.get(), oldFont);
    SelectObject(memory.get(), oldBitmap);
    const auto* pixels = static_cast<const DWORD*>(bits);
    LONG left = kWidth, top = kHeight, right = 0, bottom = 0;
    for (LONG y = 0; y < kHeight; ++y) {
        for (LONG x = 0; x < kWidth; ++x) {
            // The top byte of a DIB pixel is not part of the colour, so only the low 24 bits are
            // compared with white.
            if ((pixels[y * kWidth + x] & 0xFFFFFF) == 0xFFFFFF) continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + 1);
            bottom = std::max(bottom, y + 1);
        }
    }
    // Bounds are shifted back by the origin, so they are relative to the point the text was drawn
    // at; without ink they stay as TextInk starts them.
    if (left < right) ink.bounds = RECT{left - kOrigin, top - kOrigin, right - kOrigin, bottom - kOrigin};
    return ink;
}

TempFolder::TempFolder(const std::string& stem) {
    // Shared by every TempFolder of the process, so two folders with the same stem still get
    // different paths.
    static unsigned counter = 0;
    char temp[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof temp, temp);
    // A length above MAX_PATH is the buffer size GetTempPath needs, i.e. the path did not fit; the
    // folder then stays empty and not ok.
    if (length == 0 || length > MAX_PATH) return;
    std::string base(temp, length);
    // The temp path ends in a backslash, which is taken off before one is added again.
    if (base.back() == '\\') base.pop_back();
    path_ = base + "\\qorvela-" + stem + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    testfiles::removeTree(path_);  // left over from a crashed run with the same process id
    // Only a folder this object created is removed by the destructor.
    ok_ = CreateDirectoryA(path_.c_str(), nullptr) != FALSE;
}

TempFolder TempFolder::at(const std::string& path) {
    TempFolder folder;
    folder.path_ = path;
    // A folder that already exists fails here, so ok_ stays false and the destructor leaves it.
    folder.ok_ = CreateDirectoryA(path.c_str(), nullptr) != FALSE;
    return folder;
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)), ok_(other.ok_) {
    // The moved-from folder forgets its path, so only one object removes the tree.
    other.path_.clear();
    other.ok_ = false;
}

TempFolder::~TempFolder() {
    if (ok_) testfiles::removeTree(path_);
}

std::string TempFolder::operator/(const std::string& name) const { return path_ + "\\" + name; }

bool TempFolder::addFile(const std::string& name, const std::string& contents, DWORD attributes) {
    // CREATE_NEW fails when the name exists, so an existing file is never overwritten.
    platform::UniqueFile file(CreateFileA((*this / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr));
    if (!file) return false;
    DWORD written = 0;
    // Empty contents succeed without a write; a short write counts as failure.
    return contents.empty() ||
           (WriteFile(file.get(), contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
            written == contents.size());
}

bool TempFolder::addFolder(const std::string& name) { return CreateDirectoryA((*this / name).c_str(), nullptr) != FALSE; }

Program::~Program() {
    // A test that failed half-way leaves nothing running behind it.
    if (owned_ && running()) {
        // Only a process this object started is ended; an attached one is left running.
        TerminateProcess(process_.get(), 0xDEAD);
        WaitForSingleObject(process_.get(), 5000);
    }
}

std::string readAll(const std::string& path) {
    // Every share mode is allowed, so a file the program still has open can be read.
    platform::UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // The "<missing>" marker stands for a file that cannot be opened; joinOf turns it back into
    // empty contents.
    if (!file) return "<missing>";
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    return bytes;
}

platform::UniqueFile openToRead(const std::string& path, int64_t& size) {
    platform::UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER length;
    // On failure an empty handle is returned and `size` is left as the caller had it.
    if (!file || !GetFileSizeEx(file.get(), &length)) return platform::UniqueFile();
    size = length.QuadPart;
    return file;
}

bool readAt(HANDLE file, int64_t offset, void* into, DWORD length) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    // The 64-bit offset is split in two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    // A read that returns fewer bytes than asked, e.g. at the file's end, is false.
    return ReadFile(file, into, length, &got, &at) && got == length;
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    platform::FindHandle search(FindFirstFileA((folder + "\\*").c_str(), &found));
    if (!search) return names;
    do {
        const std::string name = found.cFileName;
        // Files and folders both count; the set gives them sorted.
        if (name != "." && name != "..") names.insert(name);
    } while (FindNextFileA(search.get(), &found));
    return names;
}

std::string joinOf(const std::vector<std::string>& inputs) {
    std::vector<std::string> contents;
    for (const std::string& input : inputs) {
        const std::string bytes = readAll(input);
        contents.push_back(bytes == "<missing>" ? std::string() : bytes);
    }
    return expected::join(contents);
}

std::string programPath() {
    // Unset, the path is empty and start fails before creating anything.
    const char* exe = std::getenv("QORVELA_EXE");
    return exe ? windowsPath(exe) : std::string();
}

bool Program::start(const std::string& workingDirectory, milliseconds timeout) {
    const std::string path = programPath();
    if (path.empty()) return false;
    // The command line holds only the quoted program path; CreateProcessA needs it in a writable
    // buffer.
    std::string commandLine = "\"" + path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &info)) {
        return false;
    }
    // Wrapped only so the thread handle is closed when start returns; the process handle is kept.
    platform::UniqueKernelHandle thread(info.hThread);
    process_.reset(info.hProcess);
    owned_ = true;
    processId_ = info.dwProcessId;
    return findMainWindow(timeout);
}

bool Program::attach(milliseconds timeout) {
    owned_ = false;
    processId_ = 0;
    return findMainWindow(timeout);
}

bool Program::findMainWindow(milliseconds timeout) {
    // One deadline covers the window search, the idle wait and the queue drain together.
    const Clock::time_point deadline = Clock::now() + timeout;
    MainWindowSearch search{processId_, nullptr};
    bool found = waitUntil(
        [&] {
            // A started program that has ended cannot show its window, so the check fails and the
            // wait runs until the timeout.
            if (processId_ && !running()) return false;
            search.found = nullptr;
            EnumWindows(findCaptionedWindow, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeout);
    if (!found) return false;
    main_ = search.found;
    // An attach learns the process and thread ids from the window it found.
    threadId_ = GetWindowThreadProcessId(main_, &processId_);
    // The handle opened for an attached program allows only waiting and queries, not ending it.
    if (!process_) process_.reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId_));
    return process_ && waitUntilIdle(remaining(deadline)) && waitForPosted(remaining(deadline));
}

// Null until a main window was found.
HWND Program::control(int id) const { return main_ ? GetDlgItem(main_, id) : nullptr; }

std::string Program::statusText() const { return text(ui::状态条1); }

int Program::entryCount() const {
    LRESULT count = 0;
    // A failed read or LB_ERR gives zero entries.
    if (!sendW(control(ui::列表框1), LB_GETCOUNT, 0, 0, count) || count < 0) return 0;
    return static_cast<int>(count);
}

std::string Program::entry(int index) const {
    HWND list = control(ui::列表框1);
    LRESULT length = 0;
    if (!sendW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0, length) || length < 0) return std::string();
    // LB_GETTEXTLEN counts characters without the terminator, hence one more for it.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    LRESULT got = 0;
    if (!sendW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()), got) || got < 0) {
        return std::string();
    }
    // LB_GETTEXT answers with the characters copied, which drops the terminator and any surplus.
    text.resize(static_cast<size_t>(got));
    return toAnsi(text);
}

std::vector<std::string> Program::entries() const {
    std::vector<std::string> all;
    const int count = entryCount();
    for (int i = 0; i < count; ++i) all.push_back(entry(i));
    return all;
}

int Program::selectedIndex() const {
    LRESULT index = 0;
    // LB_ERR, -1, comes back when nothing is selected, the same as a failed read.
    if (!sendW(control(ui::列表框1), LB_GETCURSEL, 0, 0, index)) return -1;
    return static_cast<int>(index);
}

HWND Program::focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // The focus of the program's UI thread, read across processes; null when the thread cannot be
    // asked.
    return GetGUIThreadInfo(threadId_, &info) ? info.hwndFocus : nullptr;
}

bool Program::waitUntilIdle(milliseconds timeout) const {
    // Wine sets the idle signal the first time the thread waits for input and never clears it,
    // so it tells only that the start-up is over.
    return process_ && WaitForInputIdle(process_.get(), timeoutMs(timeout)) == 0;
}

bool Program::waitForPosted(milliseconds timeout) const {
    // A marker goes through the queue behind everything posted so far: the path box's modified
    // flag, which nothing in the program reads, is raised by a sent message now and lowered by a
    // posted one. Once it reads lowered, every earlier posted message has been taken.
    HWND box = control(ui::编辑框1);
    LRESULT ignored = 0;
    // Without the path box there is no marker to send, so the drain cannot be confirmed.
    if (!box || !sendA(box, EM_SETMODIFY, TRUE, 0, ignored)) return false;
    PostMessageA(box, EM_SETMODIFY, FALSE, 0);
    return waitUntil(
        [&] {
            LRESULT modified = 0;
            return sendA(box, EM_GETMODIFY, 0, 0, modified) && modified == 0;
        },
        timeout);
}

bool Program::typeIntoPathBox(const std::string& text, milliseconds timeout) {
    HWND box = control(ui::编辑框1);
    if (!box) return false;
    // Posted, each with repeat count 1; the marker waitForPosted posts afterwards shows when all
    // have been typed.
    for (wchar_t c : toWide(text)) PostMessageW(box, WM_CHAR, c, 1);
    return waitForPosted(timeout);
}

bool Program::writePathBox(const std::string& text, milliseconds timeout) const {
    HWND box = control(ui::编辑框1);
    if (!box) return false;
    const std::wstring wide = toWide(text);
    DWORD_PTR result = 0;
    // Sent, so the box holds the text when this returns true; the caller's timeout bounds the
    // wait.
    return SendMessageTimeoutW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()), SMTO_NORMAL,
                               static_cast<UINT>(timeout.count()), &result) != 0;
}

void Program::postKey(WORD key) const {
    HWND target = focus();
    if (!target) target = main_;
    // The scan code goes into bits 16 to 23 of lParam and the repeat count into its low word.
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC)) << 16;
    PostMessageA(target, WM_KEYDOWN, key, scan | 1);
    // Bits 30 and 31 mark the key as previously down and now being released, as a real key-up has
    // them.
    PostMessageA(target, WM_KEYUP, key, scan | 1 | (LPARAM(1) << 30) | (LPARAM(1) << 31));
}

// Posted, so the call returns even when the click's handler opens a modal box.
void Program::clickButton(int id) const { PostMessageA(control(id), BM_CLICK, 0, 0); }

void Program::close() const { PostMessageA(main_, WM_CLOSE, 0, 0); }

MessageBoxView Program::messageBox() const {
    BoxSearch search{processId_, nullptr};
    EnumWindows(findMessageBox, reinterpret_cast<LPARAM>(&search));
    MessageBoxView box;
    if (!search.found) return box;
    box.window = search.found;
    box.title = windowText(search.found);
    // The text is read from the box's child with id 0xFFFF.
    box.text = windowText(GetDlgItem(search.found, 0xFFFF));
    return box;
}

MessageBoxView Program::waitForMessageBox(milliseconds timeout) const {
    MessageBoxView box;
    // Each poll stores what it found, so after a timeout the view from the last, empty, search is
    // returned.
    waitUntil([&] { return static_cast<bool>(box = messageBox()); }, timeout);
    return box;
}

void Program::pressOk(const MessageBoxView& box) const {
    // Posts what the OK button itself sends its dialog, a BN_CLICKED command with the button's
    // handle.
    PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box.window, IDOK)));
}

// A zero wait just polls: the process object is signalled once the process has ended.
bool Program::running() const { return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

size_t Program::peakWorkingSet() const {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // Zero when there is no process handle or the query fails.
    if (!process_ || !GetProcessMemoryInfo(process_.get(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

bool Program::is32Bit() const {
    BOOL wow64 = FALSE;
    // True only where the process runs under WOW64.
    return process_ && IsWow64Process(process_.get(), &wow64) && wow64;
}

bool Program::waitForExit(DWORD& exitCode, milliseconds timeout) {
    // exitCode is written only when the process ended within the timeout.
    if (!process_ || WaitForSingleObject(process_.get(), timeoutMs(timeout)) != WAIT_OBJECT_0) return false;
    return GetExitCodeProcess(process_.get(), &exitCode) != FALSE;
}

bool Program::waitForWindowGone(milliseconds timeout) const {
    // IsWindow turns false once the main window has been destroyed.
    return waitUntil([&] { return !IsWindow(main_); }, timeout);
}

}  // namespace e2e
