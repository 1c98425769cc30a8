#include "app/program.h"
#include "merge/merge.h"
#include "platform/win32_file_system.h"
#include "ui/commands.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/timeline_merge.h"
#include "ui/window_state.h"

namespace ui {

namespace {

// 按钮2 stays disabled while a merge runs: a second merge started from one of its pumps would
// find the output held open, fail to create it and end the program over a half-made all.flv.
// A disabled control loses the focus, and with the focus nowhere the window's keys (Tab, Esc)
// never reach it: when the button had the focus, the window itself holds it during the merge (the
// focus rule keeps it there while the saved control is disabled), and the button gets it back.
class MergeButtonHeld {
public:
    explicit MergeButtonHeld(HWND main) : main_(main), button_(GetDlgItem(main, 按钮2)) {
        hadFocus_ = GetFocus() == button_;
        EnableWindow(button_, FALSE);
        if (hadFocus_) {
            windowState(main_).savedFocus = button_;
            SetFocus(main_);
        }
    }
    MergeButtonHeld(const MergeButtonHeld&) = delete;
    MergeButtonHeld& operator=(const MergeButtonHeld&) = delete;
    // On every way out, unless the window went away during the merge. A focus the user moved
    // meanwhile stays where the user put it.
    ~MergeButtonHeld() {
        if (!IsWindow(main_) || !IsWindow(button_)) return;
        EnableWindow(button_, TRUE);
        if (hadFocus_ && GetFocus() == main_) SetFocus(button_);
    }

private:
    HWND main_;
    HWND button_;
    bool hadFocus_ = false;
};

}  // namespace

void segmentMergeCommand(HWND main) {
    // A click can still arrive at a disabled button (a BM_CLICK sent to it, a key already queued
    // for it): the disabled state itself says that a merge is running.
    HWND button = GetDlgItem(main, 按钮2);
    if (!button || !IsWindowEnabled(button)) return;

    MergeButtonHeld held(main);
    merge::MergeOutcome outcome;
    switch (chooseJoin(main)) {
    case JoinChoice::ByteJoin: {
        Win32WindowOps window(main);
        platform::Win32FileSystem files;
        outcome = merge::segmentMerge(window, files);
        break;
    }
    case JoinChoice::TimelineJoin:
        outcome = timelineMerge(main);
        break;
    case JoinChoice::Cancelled:
    case JoinChoice::WindowGone:
        return;
    }
    // Its box has told the user to run the program as administrator: without a place for its
    // output the program has nothing left to do.
    if (outcome.result == merge::MergeResult::CannotCreate) app::endProgram(0);
}

}  // namespace ui
