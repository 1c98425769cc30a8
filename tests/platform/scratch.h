// The platform tests' own view of the disk: scratch folders, fixture files and what the merge
// left behind. Every path here is an absolute ANSI path; the helpers reach it through the wide
// calls in their \\?\ form, so fixtures can also be made and checked where the program's ANSI
// calls cannot reach (beyond 260 characters).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "texts/window.h"
#include "platform/win32_file_system.h"
#include "tests/common/test_files.h"
#include "tests/merge/fakes.h"

namespace scratch {

inline constexpr int64_t kMiB = int64_t{1} << 20;

using testfiles::exists;
using testfiles::pattern;
using testfiles::removeTree;
using testfiles::widePath;


void writeFile(const std::string& path, const std::string& bytes);
// The bytes at [offset, offset + length), or fewer at the end of the file; "<missing>" when the
// file cannot be opened.
std::string readFile(const std::string& path, int64_t offset = 0, DWORD length = 64 << 20);
// Extends the file to `length` without writing, so the disk holds only the bytes put in later.
void makeSparse(const std::string& path, int64_t length);
void writeAt(const std::string& path, int64_t offset, const std::string& bytes);

SIZE_T workingSet();
SIZE_T peakWorkingSet();

// A fresh folder of the test's own, removed with all it holds.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& parent = std::string());
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// The real file operations, but the file manager's start is only recorded.
class FileSystemWithoutFileManager : public platform::Win32FileSystem {
public:
    std::vector<std::string> started;
    void startFileManager(const std::string& commandLine) override { started.push_back(commandLine); }
};

// The merge's boxes as the fake window logs them.
const std::string kFailureBox = fakes::boxLine(texts::kBoxFailed, texts::kBoxFailedTitle, merge::Icon::Information);
const std::string kSuccessBox = fakes::boxLine(texts::kBoxMerged, texts::kBoxMergedTitle, merge::Icon::Information);
const std::string kCannotCreateBox = fakes::boxLine(texts::kBoxCannotCreate, texts::kBoxFriendlyTitle, merge::Icon::Warning);

}  // namespace scratch
