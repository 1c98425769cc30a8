// The main window's layout: its settings and its controls, as data.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace ui {

// Control identifiers, named as the window layout names the controls.
enum ControlId : int {
    编辑框1 = 101,  // path box
    按钮1 = 102,    // "选择"
    标签1 = 103,    // "路径："
    列表框1 = 104,  // file list
    状态条1 = 105,  // status bar
    按钮2 = 106,    // "合并"
    选择框1 = 107,  // "合并为 MP4"
};

// Menu item identifiers.
enum MenuId : int {
    kMenuRemove = 201,
    kMenuRemoveAll = 202,
    kMenuAbout = 301,
};

inline constexpr int kWindowWidth = 405;
inline constexpr int kWindowHeight = 273;
inline constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
inline constexpr char kWindowClass[] = "QorvelaFlvJoinerMain";

inline constexpr COLORREF kLabelColour = RGB(144, 0, 255);
inline constexpr COLORREF kListTextColour = RGB(0, 0, 255);
inline constexpr int kStatusPartRight = 400;

// Every control clips its siblings, so where two overlap the upper one stays whole.
inline constexpr DWORD kControlStyle = WS_CHILD | WS_CLIPSIBLINGS;

struct ControlLayout {
    ControlId id;
    const wchar_t* className;
    DWORD style;
    DWORD exStyle;
    int left, top, width, height;
};

// In creation order. The drop target 拖放对象1 has no window: it is made once they all exist.
inline constexpr ControlLayout kControls[] = {
    {编辑框1, L"Edit", WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 56, 24, 240, 24},
    {按钮1, L"Button", WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE, 0, 304, 24, 40, 24},
    {标签1, L"Static", SS_OWNERDRAW, 0, 8, 24, 40, 24},
    {列表框1, L"ListBox", WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_USETABSTOPS,
     WS_EX_CLIENTEDGE, 0, 72, 400, 152},
    // Docked to the bottom by CCS_BOTTOM, which overrides this rectangle.
    {状态条1, L"msctls_statusbar32", CCS_BOTTOM | SBARS_TOOLTIPS, 0, 0, 221, 369, 20},
    {按钮2, L"Button", WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE, 0, 352, 24, 40, 24},
    // In the free strip between the path row and the list, its box under the path box's left edge.
    {选择框1, L"Button", WS_TABSTOP | BS_AUTOCHECKBOX, 0, 56, 48, 96, 24},
};

// Stacking order, top to bottom.
inline constexpr ControlId kStacking[] = {按钮2, 状态条1, 列表框1, 标签1, 按钮1, 编辑框1, 选择框1};

// Tab order: the reading order, 合并 last.
inline constexpr ControlId kTabOrder[] = {编辑框1, 按钮1, 选择框1, 列表框1, 按钮2};

}  // namespace ui
