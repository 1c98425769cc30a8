// The segment merge: the entries of the file list become all.flv in the folder of the path box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "merge/seam.h"

namespace merge {

// Every input after the first that adds bytes loses this many bytes from its start.
inline constexpr int64_t kCutLength = 32;

// The byte join's cuts, entry after entry in list order: the first entry that adds bytes goes in
// whole, every entry after it from byte kCutLength on. An entry that adds nothing (an empty or
// unreadable file, the output itself) does not take the first's place: the output still begins
// with an input's header.
class EntryCuts {
public:
    // How many of the next entry's first bytes are left out.
    int64_t cut() const { return started_ ? kCutLength : 0; }
    // The next entry added `bytes` (0 or less: nothing).
    void took(int64_t bytes) {
        if (bytes > 0) started_ = true;
    }
    // What the next entry, of `size` bytes (less than 0: unknown), adds; counted as taken.
    int64_t adds(int64_t size) {
        const int64_t added = size > cut() ? size - cut() : 0;
        took(added);
        return added;
    }

private:
    bool started_ = false;
};
// An output of at least this many bytes is a success.
inline constexpr int64_t kSuccessSize = 1000;

// The folder path followed by "\all.flv", with no test of any kind: a trailing backslash gives two
// in a row, which the file system accepts.
std::string outputPath(std::string_view folder);
// The same with "\all.mp4": what a join into MP4 writes.
std::string mp4OutputPath(std::string_view folder);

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
