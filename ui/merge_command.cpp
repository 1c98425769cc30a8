#include <initializer_list>
#include <vector>

#include "app/program.h"
#include "merge/merge.h"
#include "platform/win32_file_system.h"
#include "texts/outcomes.h"
#include "ui/commands.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/timeline_merge.h"
#include "ui/window_state.h"

namespace ui {

namespace {

// Controls disabled while a merge runs, each enabled again on every way out unless the window went
// away meanwhile. A disabled control loses the focus, and with the focus nowhere the window's keys
// (Tab, Esc) never reach it: when one of them had the focus, the window itself holds it meanwhile
// (the focus rule keeps it there while the saved control is disabled), and the control gets it
// back, unless the user moved it meanwhile.
class ControlsHeld {
public:
    ControlsHeld(HWND main, std::initializer_list<ControlId> ids) : main_(main) {
        HWND focus = GetFocus();
        for (ControlId id : ids) {
            HWND control = GetDlgItem(main, id);
            if (!control) continue;
            if (control == focus) hadFocus_ = control;
            EnableWindow(control, FALSE);
            held_.push_back(control);
        }
        if (hadFocus_) {
            windowState(main_).savedFocus = hadFocus_;
            SetFocus(main_);
        }
    }
    ControlsHeld(const ControlsHeld&) = delete;
    ControlsHeld& operator=(const ControlsHeld&) = delete;
    ~ControlsHeld() { release(); }

    void release() {
        if (released_ || !IsWindow(main_)) return;
        released_ = true;
        for (HWND control : held_) {
            if (IsWindow(control)) EnableWindow(control, TRUE);
        }
        if (hadFocus_ && IsWindow(hadFocus_) && GetFocus() == main_) SetFocus(hadFocus_);
    }

private:
    HWND main_;
    std::vector<HWND> held_;
    HWND hadFocus_ = nullptr;
    bool released_ = false;
};

// The list, the path box, 选择 and "合并为 MP4" are inert from the click to the box that ends a
// timeline join: the question is about what was listed at the click, and so is the join. The
// commands that change the list ask the window's state, as a posted command or a drop reaches them
// all the same.
class ListHeld {
public:
    explicit ListHeld(HWND main) : main_(main), controls_(main, {编辑框1, 按钮1, 列表框1, 选择框1}) { hold(true); }
    ListHeld(const ListHeld&) = delete;
    ListHeld& operator=(const ListHeld&) = delete;
    ~ListHeld() { release(); }

    void release() {
        if (!IsWindow(main_)) return;
        hold(false);
        controls_.release();
    }

private:
    void hold(bool held) {
        MainWindowState& state = windowState(main_);
        state.listHeld = held;
        if (state.dropTarget) state.dropTarget->hold(held);
    }

    HWND main_;
    ControlsHeld controls_;
};

}  // namespace

void segmentMergeCommand(HWND main) {
    // A click can still arrive at a disabled button (a BM_CLICK sent to it, a key already queued
    // for it): the disabled state itself says that a merge is running. 按钮2 stays disabled while a
    // merge runs: a second merge started from one of its pumps would find the output held open,
    // fail to create it and end the program over a half-made all.flv.
    HWND button = GetDlgItem(main, 按钮2);
    if (!button || !IsWindowEnabled(button)) return;

    ControlsHeld mergeHeld(main, {按钮2});
    ListHeld listHeld(main);
    const ListedJoin listed = listedAtClick(main);
    merge::MergeOutcome outcome;
    switch (chooseJoin(main, listed)) {
    case JoinChoice::ByteJoin: {
        // The byte join reads the list as it goes, and lets the window change it meanwhile.
        listHeld.release();
        Win32WindowOps window(main);
        platform::Win32FileSystem files;
        outcome = merge::segmentMerge(window, files);
        break;
    }
    case JoinChoice::TimelineJoin:
        outcome = timelineMerge(main, listed);
        break;
    case JoinChoice::NothingListed: {
        const texts::Told& told = texts::told(texts::Outcome::EmptyList);
        Win32WindowOps(main).messageBox(told.text, told.title, told.icon);
        return;
    }
    case JoinChoice::Cancelled:
    case JoinChoice::WindowGone:
        return;
    }
    // Its box has told the user to run the program as administrator: without a place for its
    // output the program has nothing left to do.
    if (outcome.result == merge::MergeResult::CannotCreate) app::endProgram(0);
}

}  // namespace ui
