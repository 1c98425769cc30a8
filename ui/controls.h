// The operations that handlers call on the main window's controls, and the window back end of the
// merge engine's seam built on them. Every operation on a control of a window that no longer
// exists ends in the fatal error report.
#pragma once

#include <windows.h>

#include <string>

#include "merge/seam.h"

namespace ui {

std::string folderPath(HWND main);
// Shows the text in the path box, then runs the path change handler once, also when the text
// equals the old one; the edit control's own change notification for this write is ignored.
void writePathBox(HWND main, const std::string& text);
int entryCount(HWND main);
std::string entryPath(HWND main, int index);
void appendEntry(HWND main, const std::string& text);
void deleteEntry(HWND main, int index);
void clearFileList(HWND main);
int selectedIndex(HWND main);
void setStatusText(HWND main, const char* text);
// Whether "合并为 MP4" is checked.
bool mp4Chosen(HWND main);

// Dispatches waiting messages the way the message loop does, leaving the quit request queued.
// Returns whether the main window still exists.
bool pumpPendingEvents(HWND main);

// The path box's write in progress: its change notification raises no event.
bool isWritingPathBox(HWND main);

// The path change handler of the path box, run on the Win32 back ends.
void pathChangeHandler(HWND main);

class Win32WindowOps : public merge::WindowOps {
public:
    explicit Win32WindowOps(HWND main) : main_(main) {}

    std::string folderPath() override { return ui::folderPath(main_); }
    int entryCount() override { return ui::entryCount(main_); }
    std::string entryPath(int index) override { return ui::entryPath(main_, index); }
    void appendEntry(const std::string& path) override { ui::appendEntry(main_, path); }
    void setStatusText(const char* text) override { ui::setStatusText(main_, text); }
    void messageBox(const char* text, const char* title, merge::Icon icon) override;
    bool pumpPendingEvents() override { return ui::pumpPendingEvents(main_); }
    bool inputWaiting() override { return GetInputState() != 0; }

private:
    HWND main_;
};

}  // namespace ui
