// A small driver that works the real program from outside, the way a user does: it starts the
// program (or finds one already running), finds its windows, reads what they show and sends keys,
// characters and clicks. Messages and window queries only; nothing here reaches into the program.
//
// Under Wine another process's menus, fonts and icons cannot be read, and cross-process
// LB_GETTEXT keeps its text intact only in its wide form: the driver reads lists wide and hands
// back ANSI (code page 936) text, the same bytes the program's own texts have.
//
// Anything that may start a long handler in the program is posted, never sent, so the driver never
// waits on a busy program; reads use sent messages with a timeout.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/win32_handles.h"
#include "tests/common/test_files.h"

namespace e2e {

using std::chrono::milliseconds;

// Long enough for a program start under Wine on a loaded machine; the emulated i686 program
// needs minutes (the tests that attach to it pass their own).
inline constexpr milliseconds kStartTimeout{60000};
inline constexpr milliseconds kStepTimeout{20000};

// Polls the condition until it holds or the timeout passes; returns its last answer.
bool waitUntil(const std::function<bool()>& condition, milliseconds timeout = kStepTimeout);

// A Linux path ("/tmp/x/qorvela.exe") as Wine's Z: drive sees it; a Windows path stays as it is.
std::string windowsPath(const std::string& path);
// The program file named by the environment variable QORVELA_EXE, as a Windows path; empty when
// the variable is not set.
std::string programPath();

// The window's text by WM_GETTEXT (a status bar answers with the text of its part 0); empty when
// the window is gone or does not answer in time.
std::string windowText(HWND window);
std::string className(HWND window);
// The window's rectangle in the client coordinates of its parent.
RECT rectInParent(HWND window);
// The window's client area in screen coordinates.
RECT clientRectOnScreen(HWND window);

// The names a directory search for the pattern in the folder gives, in the order it gives them,
// folders left out: what a scan of that folder text (with or without its last backslash) lists.
std::vector<std::string> searchOrder(const std::string& folder, const std::string& pattern);
// The full paths a scan of the folder text appends for "*.flv", in order.
std::vector<std::string> listedFor(const std::string& folderText);

// A message box (#32770) of the program's process.
struct MessageBoxView {
    HWND window = nullptr;
    std::string title;
    std::string text;  // its static 0xFFFF
    explicit operator bool() const { return window != nullptr; }
};

enum Modifier : unsigned { kNoModifier = 0, kShift = 1, kControl = 2, kAlt = 4 };

// A real key press (SendInput), down and up, with the modifiers held around it. It goes to the
// foreground window's focused control, as a user's key does.
void pressKey(WORD key, unsigned modifiers = kNoModifier);

// A rectangle of the screen as the user sees it, read from the screen's device context.
class ScreenShot {
public:
    explicit ScreenShot(const RECT& screenArea);
    int width() const { return width_; }
    int height() const { return height_; }
    // x, y relative to the captured area.
    COLORREF pixel(int x, int y) const;
    bool contains(COLORREF colour) const;
    // Whether any pixel of the sub-area (relative to the capture) has a colour other than these.
    bool hasOtherThan(const RECT& area, const std::vector<COLORREF>& colours) const;
    // The smallest rectangle around the pixels of the sub-area that differ from the background;
    // empty when there are none.
    RECT inkBounds(const RECT& area, COLORREF background) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<COLORREF> pixels_;
};

// The ink of a line of text drawn in the font: another process's font handles can't be read
// under Wine, but the text it draws can be measured against this.
struct TextInk {
    RECT bounds{};       // around the drawn pixels, relative to the top-left of the line
    int lineHeight = 0;  // the font's tmHeight
    int width() const { return bounds.right - bounds.left; }
    int height() const { return bounds.bottom - bounds.top; }
};
TextInk textInk(const std::string& text, HFONT font);

// Test bytes (pattern) and whether a path names anything (exists), as the platform tests have them.
using testfiles::exists;
using testfiles::pattern;

// The file's bytes, read while others may have it open; "<missing>" when it cannot be opened.
std::string readAll(const std::string& path);
// The file opened for reading while others may have it open, its size in `size`; null when it
// cannot be opened.
platform::UniqueFile openToRead(const std::string& path, int64_t& size);
// Reads `length` bytes at `offset`; false when fewer are there.
bool readAt(HANDLE file, int64_t offset, void* into, DWORD length);
// The names a folder holds, its files and folders.
std::set<std::string> namesIn(const std::string& folder);
// What a merge of the inputs writes: the first that has any bytes whole, every later one from its
// byte 32 on.
std::string joinOf(const std::vector<std::string>& inputs);

// A folder under the temporary folder that the test fills and that goes away with it.
class TempFolder {
public:
    explicit TempFolder(const std::string& stem);
    // A folder at a chosen place (for example next to the program file); it must not exist yet.
    static TempFolder at(const std::string& path);
    TempFolder(TempFolder&& other) noexcept;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    TempFolder& operator=(TempFolder&&) = delete;
    ~TempFolder();

    const std::string& path() const { return path_; }
    // path() + "\\" + name
    std::string operator/(const std::string& name) const;
    bool ok() const { return ok_; }

    // Relative names; an empty file unless contents are given.
    bool addFile(const std::string& name, const std::string& contents = {}, DWORD attributes = FILE_ATTRIBUTE_NORMAL);
    bool addFolder(const std::string& name);

private:
    TempFolder() = default;
    std::string path_;
    bool ok_ = false;
};

// The program under test. Either started by the driver, which then owns its process and ends it if
// a test leaves it running, or attached to one that runs already (the shell that started it reads
// its exit code).
class Program {
public:
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();

    // Starts the program (programPath()) and waits for its main window. workingDirectory: the
    // folder to start it in; empty: the driver's own.
    bool start(const std::string& workingDirectory = {}, milliseconds timeout = kStartTimeout);
    // Finds a running program by its caption and waits until it waits for input.
    bool attach(milliseconds timeout);

    HWND mainWindow() const { return main_; }
    DWORD processId() const { return processId_; }
    DWORD threadId() const { return threadId_; }
    HWND control(int id) const;

    std::string text(int id) const { return windowText(control(id)); }
    std::string statusText() const;
    int entryCount() const;
    std::string entry(int index) const;
    std::vector<std::string> entries() const;
    int selectedIndex() const;
    // The window with the keyboard focus in the program's thread.
    HWND focus() const;

    // Returns once the program has finished starting and waits for input for the first time.
    bool waitUntilIdle(milliseconds timeout = kStepTimeout) const;
    // Returns once the program has taken from its queue every message posted to it so far. A
    // handler that pumps events may still be running then; key presses from pressKey() go
    // through the input queue, which is read after the posted messages, and are not covered.
    bool waitForPosted(milliseconds timeout = kStepTimeout) const;
    // Types the text into the path box, one posted WM_CHAR per character, and waits until they are
    // taken (waitForPosted). The characters go as UTF-16; the program's wide message loop hands
    // them to the path box as GBK bytes.
    bool typeIntoPathBox(const std::string& text, milliseconds timeout = kStepTimeout);
    // Replaces the path box's text as a program of the user's would, by a sent WM_SETTEXT, and
    // returns once the program has handled it (its path change handler runs meanwhile); false
    // when it was not handled within the timeout.
    bool writePathBox(const std::string& text, milliseconds timeout = kStepTimeout) const;
    // Posts a key press (WM_KEYDOWN, WM_KEYUP) to the focused control, without modifiers.
    void postKey(WORD key) const;
    // Posts BM_CLICK to the button. Under Wine it reaches a disabled button too; a real click
    // needs SendInput.
    void clickButton(int id) const;
    // Posts WM_CLOSE to the main window.
    void close() const;

    // The first message box of the program's process, or none.
    MessageBoxView messageBox() const;
    MessageBoxView waitForMessageBox(milliseconds timeout = kStepTimeout) const;
    void pressOk(const MessageBoxView& box) const;

    bool running() const;
    // The most memory the program's process has held in its working set so far, in bytes; 0 when
    // it cannot be read.
    size_t peakWorkingSet() const;
    // Whether the program runs as 32-bit code (the shipped i686 build).
    bool is32Bit() const;
    // Waits for the end of a started program and gives its exit code.
    bool waitForExit(DWORD& exitCode, milliseconds timeout = kStepTimeout);
    // Waits until the main window is gone (for an attached program).
    bool waitForWindowGone(milliseconds timeout = kStepTimeout) const;

private:
    bool findMainWindow(milliseconds timeout);

    platform::UniqueKernelHandle process_;
    bool owned_ = false;
    DWORD processId_ = 0;
    DWORD threadId_ = 0;
    HWND main_ = nullptr;
};

}  // namespace e2e
