#include "ui/main_window.h"

#include <commctrl.h>

#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "texts/window.h"
#include "ui/commands.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/menus.h"
#include "ui/window_state.h"

namespace ui {

namespace {

constexpr int kAppIcon = 1;

// The event table: which handler each command notification runs.
struct CommandBinding {
    int id;
    WORD notification;
    void (*handler)(HWND main);
};

void onPathChanged(HWND main) {
    // A write from a command runs the handler itself, exactly once.
    if (!isWritingPathBox(main) && !listHeld(main)) pathChangeHandler(main);
}

constexpr CommandBinding kCommandTable[] = {
    {编辑框1, EN_CHANGE, onPathChanged},
    {按钮1, BN_CLICKED, chooseFolderCommand},
    {按钮2, BN_CLICKED, segmentMergeCommand},
    {kMenuRemove, 0, removeCommand},
    {kMenuRemoveAll, 0, removeAllCommand},
    {kMenuAbout, 0, aboutCommand},
};

bool isMainWindow(HWND window) {
    char name[64];
    return window && GetClassNameA(window, name, sizeof name) && lstrcmpA(name, kWindowClass) == 0;
}

// The path box's and the list's own procedures run below ours through the common controls'
// subclass chain, which keeps each control a wide window: the wide message loop then hands a typed
// Chinese character to the edit control whole, which Wine's ANSI edit procedure would turn into two
// question marks.
enum SubclassId : UINT_PTR { kPathBoxSubclass = 1, kFileListSubclass = 2 };

// A single-line edit draws its line at the top of its client area. Shrinking the client area
// from above and below centres the line in the 24-pixel box, the odd pixel going below.
int pathBoxLineHeight(HWND box) {
    HDC dc = GetDC(box);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(box, WM_GETFONT, 0, 0)));
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    return metrics.tmHeight;
}

LRESULT CALLBACK pathBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
    case WM_NCCALCSIZE: {
        LRESULT result = DefSubclassProc(box, message, wParam, lParam);
        RECT* client = reinterpret_cast<RECT*>(lParam);
        int spare = (client->bottom - client->top) - pathBoxLineHeight(box);
        if (spare > 0) {
            client->top += spare / 2;
            client->bottom -= spare - spare / 2;
        }
        return result;
    }
    case WM_NCPAINT: {
        LRESULT result = DefSubclassProc(box, message, wParam, lParam);
        RECT window, client;
        GetWindowRect(box, &window);
        GetClientRect(box, &client);
        MapWindowPoints(box, nullptr, reinterpret_cast<POINT*>(&client), 2);
        OffsetRect(&client, -window.left, -window.top);
        OffsetRect(&window, -window.left, -window.top);
        InflateRect(&window, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
        HDC dc = GetWindowDC(box);
        HBRUSH background = GetSysColorBrush(COLOR_WINDOW);
        RECT above = {window.left, window.top, window.right, client.top};
        RECT below = {window.left, client.bottom, window.right, window.bottom};
        FillRect(dc, &above, background);
        FillRect(dc, &below, background);
        ReleaseDC(box, dc);
        return result;
    }
    case WM_NCHITTEST: {
        // The bands above and below the line belong to the box, not to its frame.
        LRESULT hit = DefSubclassProc(box, message, wParam, lParam);
        return hit == HTNOWHERE || hit == HTBORDER ? HTCLIENT : hit;
    }
    case WM_SETTEXT:
    case WM_CHAR:
    case WM_PASTE:
    case WM_CUT:
    case WM_CLEAR:
    case WM_UNDO:
    case EM_UNDO:
    case EM_REPLACESEL:
        // While the list is held the box keeps the folder the join is about, whoever writes to it.
        if (listHeld(GetParent(box))) return message == WM_SETTEXT ? FALSE : 0;
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(box, pathBoxProc, kPathBoxSubclass);
        break;
    }
    return DefSubclassProc(box, message, wParam, lParam);
}

// The file list's right-button-pressed event runs before the list box sees the press.
LRESULT CALLBACK fileListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
    case WM_RBUTTONDOWN:
        listContextMenu(GetParent(list));
        // The window may have been closed while the menu was open, the list with it: the press
        // then has no list left to go to.
        if (!IsWindow(list)) return 0;
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(list, fileListProc, kFileListSubclass);
        break;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

void drawLabel(const DRAWITEMSTRUCT& item) {
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    char text[64];
    int length = GetWindowTextA(item.hwndItem, text, sizeof text);
    HGDIOBJ old = SelectObject(item.hDC, reinterpret_cast<HFONT>(SendMessageA(item.hwndItem, WM_GETFONT, 0, 0)));
    SetTextColor(item.hDC, kLabelColour);
    SetBkMode(item.hDC, TRANSPARENT);
    RECT area = item.rcItem;
    DrawTextA(item.hDC, text, length, &area, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
    SelectObject(item.hDC, old);
}

HWND firstTabStop(HWND main) {
    for (ControlId id : kTabOrder) {
        HWND window = GetDlgItem(main, id);
        if (window && IsWindowVisible(window) && IsWindowEnabled(window)) return window;
    }
    return nullptr;
}

void restoreFocus(HWND main) {
    HWND last = windowState(main).savedFocus;
    if (last && IsWindow(last) && GetParent(last) == main && IsWindowVisible(last) && !IsWindowEnabled(last)) {
        // Only held for a while (合并 during its merge): the window keeps the focus, so its keys
        // still work, until the control takes it back.
        if (GetFocus() != main) SetFocus(main);
        return;
    }
    if (!last || !IsWindow(last) || GetParent(last) != main || !IsWindowVisible(last)) last = firstTabStop(main);
    if (last) SetFocus(last);
}

// Moves the focus along the tab order, skipping hidden and disabled controls.
void moveFocus(HWND main, bool backwards) {
    constexpr int count = static_cast<int>(std::size(kTabOrder));
    HWND focus = GetFocus();
    int current = -1;
    for (int i = 0; i < count; ++i) {
        if (GetDlgItem(main, kTabOrder[i]) == focus) current = i;
    }
    int step = backwards ? count - 1 : 1;
    int start = current >= 0 ? current : (backwards ? 0 : count - 1);
    for (int n = 1; n <= count; ++n) {
        HWND candidate = GetDlgItem(main, kTabOrder[(start + n * step) % count]);
        if (candidate && IsWindowVisible(candidate) && IsWindowEnabled(candidate)) {
            SetFocus(candidate);
            return;
        }
    }
}

bool keyDown(int key) { return GetKeyState(key) < 0; }

// The main window sees every key press before the focused control. Returns true when it took
// the key.
bool previewKey(const MSG& message) {
    if (message.message != WM_KEYDOWN) return false;
    HWND main = GetAncestor(message.hwnd, GA_ROOT);
    if (!isMainWindow(main)) return false;
    bool ctrl = keyDown(VK_CONTROL), shift = keyDown(VK_SHIFT), alt = keyDown(VK_MENU);
    if (message.wParam == VK_TAB && !ctrl && !alt) {
        moveFocus(main, shift);
        return true;
    }
    if (message.wParam == VK_ESCAPE && !ctrl && !shift && !alt) {
        SendMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    }
    return false;
}

LRESULT CALLBACK mainWindowProc(HWND main, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        // The state comes with the creation request and belongs to the window from here on, so
        // every later message finds it; WM_NCDESTROY frees it.
        auto* holder = static_cast<std::unique_ptr<MainWindowState>*>(
            reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams);
        SetWindowLongPtrA(main, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(holder->release()));
        break;
    }
    case WM_COMMAND:
        for (const CommandBinding& binding : kCommandTable) {
            if (binding.id == LOWORD(wParam) && binding.notification == HIWORD(wParam)) {
                binding.handler(main);
                return 0;
            }
        }
        break;
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->CtlID == 标签1) {
            drawLabel(*item);
            return TRUE;
        }
        break;
    }
    case WM_CTLCOLOREDIT:
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
        SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    case WM_CTLCOLORLISTBOX:
        SetTextColor(reinterpret_cast<HDC>(wParam), kListTextColour);
        SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && GetParent(focus) == main) windowState(main).savedFocus = focus;
        } else if (!HIWORD(wParam)) {
            restoreFocus(main);
        }
        return 0;
    case WM_SETFOCUS:
        restoreFocus(main);
        return 0;
    case WM_SIZE:
        SendMessageA(GetDlgItem(main, 状态条1), WM_SIZE, 0, 0);
        break;
    case WM_DESTROY:
        revokeDropTarget(main);
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        // The controls are gone by now; the drop target's last reference goes with the state.
        delete &windowState(main);
        SetWindowLongPtrA(main, GWLP_USERDATA, 0);
        break;
    }
    return DefWindowProcA(main, message, wParam, lParam);
}

const char* startText(ControlId id) {
    switch (id) {
    case 按钮1: return texts::kChooseButton;
    case 标签1: return texts::kPathLabel;
    case 按钮2: return texts::kMergeButton;
    case 选择框1: return texts::kMp4CheckBox;
    case 状态条1: return texts::kStatusStart;
    default: return "";
    }
}

// A text of the program in its wide form, converted as the ANSI calls convert it.
std::wstring wideText(const char* text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 1) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    wide.pop_back();
    return wide;
}

// Every control is a wide window, as the message loop is wide (dispatchMessage); its texts still go
// in and out through the ANSI calls, in the program's code page.
bool createControl(HWND main, HINSTANCE instance, const ControlLayout& layout, HFONT font) {
    HWND window = CreateWindowExW(layout.exStyle, layout.className, wideText(startText(layout.id)).c_str(),
                                  kControlStyle | layout.style, layout.left, layout.top, layout.width, layout.height,
                                  main, reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)), instance, nullptr);
    if (!window) return false;
    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    switch (layout.id) {
    case 编辑框1:
        SendMessageA(window, EM_LIMITTEXT, 0, 0);
        if (!SetWindowSubclass(window, pathBoxProc, kPathBoxSubclass, 0)) return false;
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        break;
    case 列表框1: {
        LRESULT height = SendMessageA(window, LB_GETITEMHEIGHT, 0, 0);
        if (height > 0) SendMessageA(window, LB_SETITEMHEIGHT, 0, MAKELPARAM(height + 1, 0));
        if (!SetWindowSubclass(window, fileListProc, kFileListSubclass, 0)) return false;
        break;
    }
    case 状态条1: {
        int parts[] = {kStatusPartRight};
        SendMessageA(window, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(parts));
        SendMessageA(window, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(texts::kStatusStart));
        break;
    }
    default:
        break;
    }
    return true;
}

bool registerWindowClass(HINSTANCE instance) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = mainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(kAppIcon), IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    windowClass.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(kAppIcon), IMAGE_ICON,
                                                        GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExA(&windowClass) != 0;
}

}  // namespace

MainWindowState& windowState(HWND main) {
    return *reinterpret_cast<MainWindowState*>(GetWindowLongPtrA(main, GWLP_USERDATA));
}

void dispatchMessage(MSG& message) {
    if (previewKey(message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

HWND buildMainWindow(HINSTANCE instance) {
    INITCOMMONCONTROLSEX common = {sizeof common, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&common);
    if (!registerWindowClass(instance)) return nullptr;

    std::unique_ptr<MainWindowState> state(new (std::nothrow) MainWindowState);
    if (!state) return nullptr;
    HMENU menuBar = buildMenuBar();
    int left = (GetSystemMetrics(SM_CXSCREEN) - kWindowWidth) / 2;
    int top = (GetSystemMetrics(SM_CYSCREEN) - kWindowHeight) / 2;
    // The window takes the state over at WM_NCCREATE; a creation that fails before that leaves it here.
    HWND main = CreateWindowExA(0, kWindowClass, texts::kCaption, kWindowStyle, left, top, kWindowWidth,
                                kWindowHeight, nullptr, menuBar, instance, &state);
    if (!main) {
        if (menuBar) DestroyMenu(menuBar);
        return nullptr;
    }

    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    for (const ControlLayout& layout : kControls) {
        if (!createControl(main, instance, layout, font)) {
            DestroyWindow(main);
            return nullptr;
        }
    }
    createDropTarget(main);

    HWND above = HWND_TOP;
    for (ControlId id : kStacking) {
        HWND window = GetDlgItem(main, id);
        SetWindowPos(window, above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        above = window;
    }
    for (const ControlLayout& layout : kControls) ShowWindow(GetDlgItem(main, layout.id), SW_SHOWNA);

    dropRegistration(main);

    ShowWindow(main, SW_SHOWNORMAL);
    SetForegroundWindow(main);
    UpdateWindow(main);
    return main;
}

}  // namespace ui
