// The merge button's choice between the two joins, and the timeline join run in the window.
//
// The byte join breaks FLV segments that each begin with their own header and onMetaData (each
// cut at byte 32 lands inside a tag, and players stop at the first seam). Before such a join the
// window asks; for every other list it runs the byte join without a word, as it always has.
// With "合并为 MP4" checked there is nothing to ask: only the timeline join writes MP4.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "merge/merge.h"
#include "merge/timeline.h"

namespace ui {

enum class JoinChoice {
    ByteJoin,       // no question, or "否"
    TimelineJoin,   // "是", or "合并为 MP4" checked
    Cancelled,      // "取消", Esc or the box's close button: nothing is written
    WindowGone,     // the main window went away meanwhile
    NothingListed,  // "合并为 MP4" checked and the list empty: told as the byte join tells it
};

// The list's entries, the output path and the join asked for, as they are at the click on 合并:
// the question and the timeline join are about these, and nothing the window shows may change
// them meanwhile.
struct ListedJoin {
    std::vector<std::string> entries;
    std::string output;  // all.flv, or all.mp4 with "合并为 MP4" checked
    merge::TimelineOptions options;
};
ListedJoin listedAtClick(HWND main);

// Looks at the listed inputs' first bytes and asks "合并方式" when the byte join would break them.
JoinChoice chooseJoin(HWND main, const ListedJoin& listed);

// The timeline join of the listed entries, in their order, through the Win32 stream back end.
// The window stays usable: the join runs on a thread of its own while this one runs the window's
// messages and shows the share written in the status bar. Shows the box that ends it (every way
// it fails is "合并失败！" with a line naming the file and the reason). When the window goes
// during the join, an unfinished result is removed and a finished one stays.
merge::MergeOutcome timelineMerge(HWND main, const ListedJoin& listed);

}  // namespace ui
