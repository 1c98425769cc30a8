// The segment merge: the entries of the file list become all.flv in the folder of the path box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "merge/seam.h"

namespace merge {

// Every input but the first loses this many bytes from its start.
inline constexpr int64_t kCutLength = 32;
// An output of at least this many bytes is a success.
inline constexpr int64_t kSuccessSize = 1000;

// The folder path followed by "\all.flv", with no test of any kind: a trailing backslash gives two
// in a row, which the file system accepts.
std::string outputPath(std::string_view folder);

// Every pair of consecutive backslashes becomes one, in one pass from left to right: a pair is
// passed over whole, so three in a row become two. A lead byte takes its trail byte along, so a
// double-byte character never forms part of a pair.
std::string collapseBackslashPairs(std::string_view path);

// The command line that opens the file manager with the output selected.
std::string fileManagerCommandLine(std::string_view output);

// The command behind the merge button. Ends the program (exit code 0) when the output cannot be
// created. Stops at once, deleting the unfinished output, when the main window goes away during
// one of its pumps.
void segmentMerge(WindowOps& window, FileSystem& files);

}  // namespace merge
