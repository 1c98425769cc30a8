// The segment merge: the entries of the file list become all.flv in the folder of the path box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "merge/seam.h"

namespace merge {

// Every input after the first that adds bytes loses this many bytes from its start.
inline constexpr int64_t kCutLength = 32;
// An output of at least this many bytes is a success.
inline constexpr int64_t kSuccessSize = 1000;

// The folder path followed by "\all.flv", with no test of any kind: a trailing backslash gives two
// in a row, which the file system accepts.
std::string outputPath(std::string_view folder);

// Every pair of consecutive backslashes becomes one, in one pass from left to right: a pair is
// passed over whole, so three in a row become two. A lead byte (0x81 to 0xFE) takes its trail
// byte along, so a double-byte character never forms part of a pair.
std::string collapseBackslashPairs(std::string_view path);

// The command line that opens the file manager with the output selected.
std::string fileManagerCommandLine(std::string_view output);

// How a merge ended. Each has shown its box already, except WindowGone, which has no window left
// to show one in.
enum class MergeResult {
    Joined,        // the output reached the success size and was revealed
    Failed,        // too small, or a write failed: the output was deleted (or the deletion tried)
    EmptyList,     // the file list was empty: nothing was touched
    CannotCreate,  // the output could not be created: the caller ends the program
    WindowGone,    // the main window went away during a pump: the unfinished output was deleted
};

struct MergeOutcome {
    MergeResult result = MergeResult::EmptyList;
    std::string output;  // the output path, fixed at the start of the run
    int64_t size = -1;   // the output's size at the size test; -1 when it was not taken or found
};

// The command behind the merge button: joins the file list into the output and says how it went.
// Stops at once, deleting the unfinished output, when the main window goes away during one of its
// pumps.
MergeOutcome segmentMerge(WindowOps& window, FileSystem& files);

}  // namespace merge
