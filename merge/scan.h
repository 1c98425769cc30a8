// The folder scan and the path change handler: a folder path becomes entries of the file list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "merge/seam.h"

namespace merge {

// The folder path followed by one backslash, unless its last character already is one.
std::string folderPrefix(std::string_view folder);

// A directory entry the scan takes: anything that is not a folder.
bool acceptedEntry(uint32_t attributes);

// Appends to `found` the full path of every non-folder entry of `folder` that matches `pattern`,
// in the order of the directory search. Pumps events when input waits after each entry taken.
// Returns false when the main window went away during a pump; `found` then holds what was taken.
bool folderScan(WindowOps& window, FileSystem& files, std::string_view folder, std::string_view pattern,
                std::vector<std::string>& found);

// Runs on every change of the path box text: lists the folder's "*.flv" files at the end of the
// file list, with the status texts.
void pathChangeHandler(WindowOps& window, FileSystem& files);

}  // namespace merge
