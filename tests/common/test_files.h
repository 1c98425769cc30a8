// What both Windows test programs (the platform tests and the end-to-end driver) need of the disk
// and of the process list. Paths are absolute ANSI paths; the helpers reach them through the wide
// calls in their \\?\ form, so they also work where the program's ANSI calls cannot (beyond 260
// characters). No test framework here: the benchmark links it too.
#pragma once

#include <windows.h>

#include <set>
#include <string>

#include "tests/common/expected_bytes.h"

namespace testfiles {

// The path as the wide calls take it, with the \\?\ form for a drive path.
std::wstring widePath(const std::string& path);
using expected::pattern;
bool exists(const std::string& path);
// Removes a file or a folder with all it holds, whatever their attributes and depth.
void removeTree(const std::string& path);
// The running processes whose program file has this name, by id.
std::set<DWORD> processesNamed(const char* name);

}  // namespace testfiles
