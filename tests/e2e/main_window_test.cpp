// The main window and the folder listing as a user meets them: the real program, started under
// Wine and worked from outside through the driver. Every test starts its own program and ends
// by checking that the program ended, with exit code 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "texts/window.h"
#include "tests/e2e/driver.h"
#include "ui/layout.h"

namespace {

using namespace e2e;

constexpr COLORREF kViolet = RGB(144, 0, 255);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

struct NamedControl {
    int id;
    const char* name;
};

constexpr NamedControl kControlNames[] = {
    {ui::编辑框1, "path box"}, {ui::按钮1, "choose button"}, {ui::标签1, "label"},
    {ui::列表框1, "file list"}, {ui::状态条1, "status bar"},  {ui::按钮2, "merge button"},
    {ui::选择框1, "MP4 check box"},
};

std::string describe(HWND window) {
    if (!window) return "no window";
    for (const NamedControl& control : kControlNames) {
        if (GetDlgCtrlID(window) == control.id) return control.name;
    }
    return "window of class " + className(window);
}

// Window class names are not case-sensitive.
bool sameClass(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// The entries a scan of the folder gives: its prefix and each name in directory search order.
std::vector<std::string> listedEntries(const std::string& folder) {
    std::vector<std::string> entries;
    for (const std::string& name : searchOrder(folder, "*.flv")) entries.push_back(folder + "\\" + name);
    return entries;
}

class ProgramTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (!program.mainWindow()) return;
        if (program.running()) program.close();
        DWORD exitCode = 0xDEAD;
        ASSERT_TRUE(program.waitForExit(exitCode)) << "the program did not end";
        EXPECT_EQ(exitCode, 0u);
    }

    Program program;
};

class MainWindow : public ProgramTest {
protected:
    void SetUp() override { ASSERT_TRUE(program.start()) << "cannot start " << programPath(); }

    HWND waitForFocus(HWND expected) {
        waitUntil([&] { return program.focus() == expected; });
        return program.focus();
    }
};

TEST_F(MainWindow, OpensCentredAtItsSizeWithTheCloseBoxOnly) {
    HWND main = program.mainWindow();
    EXPECT_EQ(windowText(main), texts::kCaption);

    RECT frame{};
    GetWindowRect(main, &frame);
    EXPECT_EQ(frame.right - frame.left, 405);
    EXPECT_EQ(frame.bottom - frame.top, 273);
    EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - 405) / 2);
    EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - 273) / 2);

    const LONG_PTR style = GetWindowLongPtrA(main, GWL_STYLE);
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_VISIBLE);
    const LONG_PTR absentBits[] = {WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_THICKFRAME, WS_DISABLED,
                                   WS_MINIMIZE,    WS_MAXIMIZE,    WS_POPUP,      WS_CHILD};
    for (LONG_PTR absent : absentBits) {
        EXPECT_FALSE(style & absent) << std::hex << "style bit 0x" << absent;
    }
    const LONG_PTR exStyle = GetWindowLongPtrA(main, GWL_EXSTYLE);
    EXPECT_FALSE(exStyle & WS_EX_TOPMOST);
    EXPECT_FALSE(exStyle & WS_EX_TOOLWINDOW) << "the window shows its own taskbar button";
    EXPECT_EQ(GetWindow(main, GW_OWNER), nullptr);
    EXPECT_NE(GetMenu(main), nullptr) << "no menu bar";
    EXPECT_EQ(GetForegroundWindow(), main);

    // The band above the row of controls shows the window's own background; so does the band
    // below it, but for the check box.
    const RECT client = clientRectOnScreen(main);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    ScreenShot above({client.left, client.top, client.right, client.top + 24});
    ScreenShot below({client.left, client.top + 48, client.right, client.top + 72});
    const RECT box = rectInParent(program.control(ui::选择框1));
    EXPECT_FALSE(above.hasOtherThan({0, 0, above.width(), above.height()}, {face}));
    EXPECT_FALSE(below.hasOtherThan({0, 0, box.left, below.height()}, {face}));
    EXPECT_FALSE(below.hasOtherThan({box.right, 0, below.width(), below.height()}, {face}));
}

// "合并为 MP4" in the strip between the path row and the list, unchecked, its box under the path
// box's left edge and its text whole in the window's font, centred in the strip.
TEST_F(MainWindow, TheMp4CheckBoxSitsUncheckedInTheStripBetweenThePathRowAndTheList) {
    HWND box = program.control(ui::选择框1);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(sameClass(className(box), "Button"));
    EXPECT_EQ(windowText(box), texts::kMp4CheckBox);
    const LONG_PTR style = GetWindowLongPtrA(box, GWL_STYLE);
    EXPECT_EQ(style & BS_TYPEMASK, BS_AUTOCHECKBOX);
    EXPECT_EQ(style & (WS_VISIBLE | WS_TABSTOP | WS_DISABLED), WS_VISIBLE | WS_TABSTOP);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);

    const RECT rect = rectInParent(box);
    const RECT pathBox = rectInParent(program.control(ui::编辑框1));
    const RECT list = rectInParent(program.control(ui::列表框1));
    EXPECT_EQ(rect.left, pathBox.left);
    EXPECT_GE(rect.top, pathBox.bottom);
    EXPECT_LE(rect.bottom, list.top);

    // The square (13 pixels) at the left, then the text, whole: its ink is what the window's font
    // draws of it, and it ends before the control does.
    ScreenShot shot(clientRectOnScreen(box));
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const RECT square = shot.inkBounds({0, 0, 16, shot.height()}, face);
    const RECT ink = shot.inkBounds({16, 0, shot.width(), shot.height()}, face);
    const TextInk text = textInk(texts::kMp4CheckBox, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    EXPECT_EQ(square.left, 0);
    EXPECT_EQ(ink.right - ink.left, text.width());
    EXPECT_EQ(ink.bottom - ink.top, text.height());
    EXPECT_LT(ink.right, shot.width()) << "the text reaches the control's edge";
    // Square and text on one line, clear of the path box above and the list below.
    EXPECT_NEAR(square.top + square.bottom, ink.top + ink.bottom, 2)
        << "square from " << square.top << " to " << square.bottom << ", text from " << ink.top << " to " << ink.bottom;
    EXPECT_GE(std::min(square.top, ink.top), 2);
    EXPECT_LE(std::max(square.bottom, ink.bottom), shot.height() - 2);
}

struct ControlExpectation {
    int id;
    const char* kind;  // window class
    RECT rect;         // in the main window's client area; the status bar is docked instead
    const char* text;
    LONG_PTR style;    // bits that must be set
    LONG_PTR notStyle; // bits that must be clear
    LONG_PTR exStyle;
    LONG_PTR notExStyle;
};

TEST_F(MainWindow, ControlsHaveTheirKindRectangleTextAndStyle) {
    constexpr LONG_PTR kCommon = WS_CHILD | WS_VISIBLE;
    constexpr LONG_PTR kButtonStyle = kCommon | WS_TABSTOP | BS_CENTER | BS_VCENTER | BS_MULTILINE;
    constexpr LONG_PTR kNotButtonStyle = WS_DISABLED | BS_TYPEMASK | BS_BITMAP | BS_ICON;  // BS_PUSHBUTTON is 0
    const ControlExpectation expectations[] = {
        {ui::编辑框1, "Edit", {56, 24, 296, 48}, "", kCommon | WS_TABSTOP | ES_AUTOHSCROLL,
         WS_DISABLED | WS_BORDER | ES_MULTILINE | ES_CENTER | ES_RIGHT | ES_READONLY | ES_PASSWORD | ES_UPPERCASE |
             ES_LOWERCASE | ES_NUMBER | ES_NOHIDESEL | WS_VSCROLL | WS_HSCROLL,
         WS_EX_CLIENTEDGE, 0},
        {ui::按钮1, "Button", {304, 24, 344, 48}, texts::kChooseButton, kButtonStyle, kNotButtonStyle, 0, 0},
        {ui::标签1, "Static", {8, 24, 48, 48}, texts::kPathLabel, kCommon, WS_DISABLED | WS_TABSTOP | WS_BORDER | SS_SUNKEN,
         0, WS_EX_CLIENTEDGE | WS_EX_STATICEDGE},
        {ui::列表框1, "ListBox", {0, 72, 400, 224}, "",
         kCommon | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_USETABSTOPS,
         WS_DISABLED | WS_HSCROLL | LBS_SORT | LBS_MULTIPLESEL | LBS_EXTENDEDSEL | LBS_MULTICOLUMN | LBS_NOSEL,
         WS_EX_CLIENTEDGE, 0},
        {ui::状态条1, "msctls_statusbar32", {}, texts::kStatusStart, kCommon | CCS_BOTTOM | SBARS_TOOLTIPS,
         WS_DISABLED | WS_TABSTOP | SBARS_SIZEGRIP, 0, 0},
        {ui::按钮2, "Button", {352, 24, 392, 48}, texts::kMergeButton, kButtonStyle, kNotButtonStyle, 0, 0},
    };
    RECT client{};
    GetClientRect(program.mainWindow(), &client);

    for (const ControlExpectation& expected : expectations) {
        HWND control = program.control(expected.id);
        SCOPED_TRACE(describe(control));
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(sameClass(className(control), expected.kind)) << className(control);
        EXPECT_EQ(windowText(control), expected.text);

        const RECT rect = rectInParent(control);
        if (expected.id == ui::状态条1) {
            // Docked along the bottom over the full width, covering the lower edge of the list.
            EXPECT_EQ(rect.left, 0);
            EXPECT_EQ(rect.right, client.right);
            EXPECT_EQ(rect.bottom, client.bottom);
            EXPECT_LT(rect.top, 224);
        } else {
            EXPECT_EQ(rect.left, expected.rect.left);
            EXPECT_EQ(rect.top, expected.rect.top);
            EXPECT_EQ(rect.right, expected.rect.right);
            EXPECT_EQ(rect.bottom, expected.rect.bottom);
        }

        const LONG_PTR style = GetWindowLongPtrA(control, GWL_STYLE);
        const LONG_PTR exStyle = GetWindowLongPtrA(control, GWL_EXSTYLE);
        EXPECT_EQ(style & expected.style, expected.style) << std::hex << "style 0x" << style;
        EXPECT_EQ(style & expected.notStyle, 0) << std::hex << "style 0x" << style;
        EXPECT_EQ(exStyle & expected.exStyle, expected.exStyle) << std::hex << "extended style 0x" << exStyle;
        EXPECT_EQ(exStyle & expected.notExStyle, 0) << std::hex << "extended style 0x" << exStyle;
    }
}

TEST_F(MainWindow, ControlsStackFromTheMergeButtonDownToThePathBox) {
    std::vector<int> stacking;
    for (HWND child = GetWindow(program.mainWindow(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        stacking.push_back(GetDlgCtrlID(child));
    }
    const std::vector<int> expected = {ui::按钮2, ui::状态条1, ui::列表框1, ui::标签1, ui::按钮1, ui::编辑框1, ui::选择框1};
    EXPECT_EQ(stacking, expected);
}

// Another process's font handles read as null under Wine, so the font shows in what it draws: the
// texts' ink has the size the default GUI font gives it, and the list's entry height is that of a
// list box in that font plus one.
TEST_F(MainWindow, ControlsDrawInTheDefaultGuiFont) {
    const HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    struct Drawn {
        int id;
        const char* text;
        int border;  // pixels of frame to leave out of the measure
    };
    const Drawn drawn[] = {
        {ui::按钮1, texts::kChooseButton, 3},
        {ui::按钮2, texts::kMergeButton, 3},
        {ui::标签1, texts::kPathLabel, 0},
        {ui::状态条1, texts::kStatusStart, 3},
    };
    for (const Drawn& control : drawn) {
        SCOPED_TRACE(describe(program.control(control.id)));
        ScreenShot shot(clientRectOnScreen(program.control(control.id)));
        const RECT ink = shot.inkBounds(
            {control.border, control.border, shot.width() - control.border, shot.height() - control.border}, face);
        const TextInk expected = textInk(control.text, font);
        EXPECT_EQ(ink.right - ink.left, expected.width());
        EXPECT_EQ(ink.bottom - ink.top, expected.height());
    }

    // The path box, once the caret has left it.
    ASSERT_TRUE(program.typeIntoPathBox("abc"));
    pressKey(VK_TAB);
    ASSERT_EQ(waitForFocus(program.control(ui::按钮1)), program.control(ui::按钮1));
    // The caret leaves the screen a moment after the focus.
    const TextInk typed = textInk("abc", font);
    RECT ink{};
    waitUntil([&] {
        ScreenShot box(clientRectOnScreen(program.control(ui::编辑框1)));
        ink = box.inkBounds({0, 0, box.width(), box.height()}, GetSysColor(COLOR_WINDOW));
        return ink.right - ink.left == typed.width() && ink.bottom - ink.top == typed.height();
    }, std::chrono::seconds(3));
    EXPECT_EQ(ink.right - ink.left, typed.width());
    EXPECT_EQ(ink.bottom - ink.top, typed.height());

    HWND probe = CreateWindowExA(0, "ListBox", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(probe, nullptr);
    SendMessageA(probe, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    const LRESULT defaultHeight = SendMessageA(probe, LB_GETITEMHEIGHT, 0, 0);
    DestroyWindow(probe);
    EXPECT_EQ(SendMessageA(program.control(ui::列表框1), LB_GETITEMHEIGHT, 0, 0), defaultHeight + 1);
}

TEST_F(MainWindow, StartsWithAnEmptyFocusedPathBoxAnEmptyListAndTheStartStatus) {
    EXPECT_EQ(program.text(ui::编辑框1), "");
    EXPECT_EQ(describe(program.focus()), describe(program.control(ui::编辑框1)));
    EXPECT_EQ(program.entryCount(), 0);
    EXPECT_EQ(program.selectedIndex(), -1);
    EXPECT_EQ(program.statusText(), texts::kStatusStart);
}

TEST_F(MainWindow, TabAndShiftTabCycleThroughTheTabOrder) {
    const int forward[] = {ui::按钮1, ui::选择框1, ui::列表框1, ui::按钮2, ui::编辑框1};
    for (int id : forward) {
        pressKey(VK_TAB);
        EXPECT_EQ(describe(waitForFocus(program.control(id))), describe(program.control(id))) << "after Tab";
    }
    const int backward[] = {ui::按钮2, ui::列表框1, ui::选择框1, ui::按钮1, ui::编辑框1};
    for (int id : backward) {
        pressKey(VK_TAB, kShift);
        EXPECT_EQ(describe(waitForFocus(program.control(id))), describe(program.control(id))) << "after Shift+Tab";
    }
}

// Key presses are taken in order, so the Tab after each Enter shows both that the Enter has been
// handled and that it left the focus where it was.
TEST_F(MainWindow, EnterClicksNoButtonAndKeepsTheFocus) {
    const int tabOrder[] = {ui::编辑框1, ui::按钮1, ui::选择框1, ui::列表框1, ui::按钮2};
    for (size_t i = 0; i < std::size(tabOrder); ++i) {
        HWND next = program.control(tabOrder[(i + 1) % std::size(tabOrder)]);
        SCOPED_TRACE("Enter on the " + describe(program.control(tabOrder[i])));
        pressKey(VK_RETURN);
        pressKey(VK_TAB);
        EXPECT_EQ(describe(waitForFocus(next)), describe(next));
        EXPECT_FALSE(program.messageBox()) << program.messageBox().title;
    }
    EXPECT_EQ(program.text(ui::编辑框1), "");
    EXPECT_EQ(SendMessageA(program.control(ui::选择框1), BM_GETCHECK, 0, 0), BST_UNCHECKED) << "Enter checked the box";
}

// Another process's menus can't be read under Wine; the menu bar is reached by keyboard and read
// from the screen. Entered from the keyboard, the menu bar highlights its first menu: with one
// menu, the rest of the bar stays empty, and the menu opens to a popup of one item.
TEST_F(MainWindow, MenuBarHoldsOneMenuOfOneItem) {
    const RECT client = clientRectOnScreen(program.mainWindow());
    const RECT bar = {client.left, client.top - GetSystemMetrics(SM_CYMENU), client.right, client.top};
    const COLORREF barColour = ScreenShot(bar).pixel(bar.right - bar.left - 1, 1);
    const COLORREF highlight = GetSysColor(COLOR_MENUHILIGHT);

    PostMessageA(program.mainWindow(), WM_SYSCOMMAND, SC_KEYMENU, 0);
    int highlightRight = 0, highlightHeight = 0;
    ASSERT_TRUE(waitUntil([&] {
        ScreenShot shot(bar);
        highlightRight = 0;
        while (highlightRight < shot.width() && shot.pixel(highlightRight, 1) == highlight) ++highlightRight;
        highlightHeight = 0;
        for (int y = 0; y < shot.height(); ++y) highlightHeight += shot.pixel(0, y) == highlight;
        return highlightRight > 0;
    })) << "the menu bar shows no highlighted menu";
    ScreenShot shot(bar);
    EXPECT_FALSE(shot.hasOtherThan({highlightRight, 0, shot.width(), shot.height()}, {barColour}))
        << "the menu bar shows more than its first menu";

    pressKey(VK_DOWN);
    HWND popup = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        popup = FindWindowA("#32768", nullptr);
        DWORD owner = 0;
        if (popup) GetWindowThreadProcessId(popup, &owner);
        return popup && IsWindowVisible(popup) && owner == program.processId();
    })) << "the menu does not open";
    RECT popupRect{};
    GetWindowRect(popup, &popupRect);
    EXPECT_LT(popupRect.bottom - popupRect.top, 2 * highlightHeight) << "the popup holds more than one item";

    pressKey(VK_ESCAPE);
    pressKey(VK_ESCAPE);
    EXPECT_TRUE(waitUntil([&] { return !IsWindowVisible(popup); }));
}

TEST_F(MainWindow, EscWhileTypingEndsTheProgramWithExitCode0) {
    ASSERT_TRUE(program.typeIntoPathBox("abc"));
    ASSERT_EQ(describe(program.focus()), describe(program.control(ui::编辑框1)));
    pressKey(VK_ESCAPE);
    DWORD exitCode = 0xDEAD;
    ASSERT_TRUE(program.waitForExit(exitCode));
    EXPECT_EQ(exitCode, 0u);
}

TEST_F(MainWindow, LabelIsVioletAtTheLeftCentredAndEntriesBlue) {
    TempFolder folder("colours");
    ASSERT_TRUE(folder.ok() && folder.addFile("clip.flv"));
    ASSERT_TRUE(program.typeIntoPathBox(folder.path()));
    ASSERT_TRUE(waitUntil([&] { return program.statusText() == texts::kStatusListed; }));

    ScreenShot label(clientRectOnScreen(program.control(ui::标签1)));
    EXPECT_TRUE(label.contains(kViolet));
    EXPECT_FALSE(label.contains(kBlack));
    const TextInk expected = textInk(texts::kPathLabel, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    const RECT ink = label.inkBounds({0, 0, label.width(), label.height()}, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(ink.left, expected.bounds.left);
    EXPECT_NEAR(ink.top, (label.height() - expected.lineHeight) / 2 + expected.bounds.top, 1);

    // Only the part above the status bar, which covers the list's lower edge.
    RECT listArea = clientRectOnScreen(program.control(ui::列表框1));
    RECT statusBar{};
    GetWindowRect(program.control(ui::状态条1), &statusBar);
    listArea.bottom = std::min(listArea.bottom, statusBar.top);
    ScreenShot list(listArea);
    EXPECT_TRUE(list.contains(kBlue));
    EXPECT_TRUE(list.contains(kWhite));
    EXPECT_FALSE(list.contains(kBlack));
}

class FolderListing : public MainWindow {};

TEST_F(FolderListing, TypedFolderListsItsFlvFilesInSearchOrderWithTheirStatusTexts) {
    TempFolder folder("listing");
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(folder.addFile("a.flv"));
    ASSERT_TRUE(folder.addFile("B.FLV"));
    ASSERT_TRUE(folder.addFile("c.flv", {}, FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(folder.addFolder("d.flv"));
    ASSERT_TRUE(folder.addFile("d.flv\\inner.flv"));
    ASSERT_TRUE(folder.addFile("e.txt"));

    // Every text on the way names no folder with matches.
    const std::string path = folder.path();
    ASSERT_TRUE(program.typeIntoPathBox(path.substr(0, path.size() - 1)));
    EXPECT_EQ(program.statusText(), texts::kStatusReady);
    EXPECT_EQ(program.entryCount(), 0);

    ASSERT_TRUE(program.typeIntoPathBox(path.substr(path.size() - 1)));
    ASSERT_TRUE(waitUntil([&] { return program.statusText() == texts::kStatusListed; })) << program.statusText();
    std::vector<std::string> entries = program.entries();
    EXPECT_EQ(entries, listedEntries(path));
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{folder / "B.FLV", folder / "a.flv", folder / "c.flv"}));
    EXPECT_EQ(program.selectedIndex(), -1);
}

// Typed Chinese characters reach the path box as their GBK bytes, so a folder with a Chinese name
// is found.
TEST_F(FolderListing, TypedChineseFolderNameIsListed) {
    TempFolder parent("typed");
    ASSERT_TRUE(parent.ok());
    ASSERT_TRUE(parent.addFolder("视频片段"));
    ASSERT_TRUE(parent.addFile("视频片段\\第1段.flv"));
    ASSERT_TRUE(program.typeIntoPathBox(parent / "视频片段"));
    ASSERT_TRUE(waitUntil([&] { return program.statusText() == texts::kStatusListed; }))
        << testing::PrintToString(program.text(ui::编辑框1));
    EXPECT_EQ(program.text(ui::编辑框1), parent / "视频片段");
    EXPECT_EQ(program.entries(), std::vector<std::string>{parent / "视频片段\\第1段.flv"});
}

// The status bar reads "就绪！" while the entries arrive and changes only after the last one; a list
// longer than the box gets its vertical scroll bar.
TEST_F(FolderListing, StatusReadsReadyUntilTheLastEntryIsListed) {
    constexpr int kFiles = 200;
    TempFolder folder("filling");
    ASSERT_TRUE(folder.ok());
    for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(folder.addFile("clip" + std::to_string(i) + ".flv"));

    ASSERT_TRUE(program.typeIntoPathBox(folder.path()));
    int samplesWhileFilling = 0;
    bool listed = false;
    const auto deadline = std::chrono::steady_clock::now() + e2e::kStepTimeout;
    while (!listed) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the list never finished filling";
        const std::string status = program.statusText();
        const int count = program.entryCount();
        listed = status == texts::kStatusListed;
        if (listed) break;
        ASSERT_EQ(status, texts::kStatusReady) << "with " << count << " entries";
        ASSERT_TRUE(program.running());
        if (count > 0 && count < kFiles) ++samplesWhileFilling;
        Sleep(5);
    }
    EXPECT_GT(samplesWhileFilling, 0) << "the list never seen filling";
    EXPECT_EQ(program.entries(), listedEntries(folder.path()));
    EXPECT_TRUE(GetWindowLongPtrA(program.control(ui::列表框1), GWL_STYLE) & WS_VSCROLL) << "no vertical scroll bar";
}

// Closing the window is an ordinary user action, also while a handler pumps: the handler stops
// and the program ends normally, without the fatal error report.
TEST_F(FolderListing, ClosingWhileTheListFillsEndsWithExitCode0AndNoBox) {
    constexpr int kFiles = 2000;  // long enough a list that it is still filling when the window closes
    TempFolder folder("closing");
    ASSERT_TRUE(folder.ok());
    for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(folder.addFile("clip" + std::to_string(i) + ".flv"));

    ASSERT_TRUE(program.typeIntoPathBox(folder.path()));
    int count = 0;
    ASSERT_TRUE(waitUntil([&] { return (count = program.entryCount()) > 0; }));
    program.close();
    ASSERT_LT(count, kFiles) << "the list was full before the close";

    bool sawBox = false;
    DWORD exitCode = 0xDEAD;
    EXPECT_TRUE(waitUntil([&] {
        sawBox = sawBox || program.messageBox();
        return !program.running();
    }));
    EXPECT_FALSE(sawBox) << program.messageBox().text;
    ASSERT_TRUE(program.waitForExit(exitCode));
    EXPECT_EQ(exitCode, 0u);
}

// A relative path is looked up below the program's folder, not below the folder it was started in.
class StartUp : public ProgramTest {};

TEST_F(StartUp, RelativeFolderIsLookedUpBelowTheProgramFolder) {
    const std::string exe = programPath();
    const std::string name = "qorvela-relative-" + std::to_string(GetCurrentProcessId());
    TempFolder folder = TempFolder::at(exe.substr(0, exe.rfind('\\')) + "\\" + name);
    ASSERT_TRUE(folder.ok()) << folder.path();
    ASSERT_TRUE(folder.addFile("a.flv"));
    ASSERT_TRUE(folder.addFile("b.flv"));
    TempFolder elsewhere("start-folder");
    ASSERT_TRUE(elsewhere.ok());
    ASSERT_TRUE(program.start(elsewhere.path()));

    ASSERT_TRUE(program.typeIntoPathBox(name));
    ASSERT_TRUE(waitUntil([&] { return program.statusText() == texts::kStatusListed; })) << program.statusText();
    std::vector<std::string> expected;
    for (const std::string& file : searchOrder(folder.path(), "*.flv")) expected.push_back(name + "\\" + file);
    EXPECT_EQ(program.entries(), expected);
}

// The shipped i686 program, started once by tests/e2e/i686_start.sh under 32-bit Wine: this test
// attaches to it and leaves its exit code to the script.
}  // namespace
