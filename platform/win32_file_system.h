// The file system back end of the merge engine's seam, on the Win32 ANSI calls.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "merge/seam.h"

namespace platform {

// Writes all of `data` at the file's position, through short writes; false when it cannot, with the
// last error saying why (ERROR_WRITE_FAULT for a write that took nothing, which sets none itself).
bool writeAll(HANDLE file, const char* data, size_t length);

// Windows refuses to empty a read-only, hidden or system file when the creation does not ask for
// those attributes; Wine empties it all the same (a read-only one too, when run as root). True,
// with the last error ERROR_ACCESS_DENIED, for such an existing file, so it keeps its bytes on
// either.
bool refusedAsKept(const std::string& path);

// The system's text for an error, without the full stop and line break it ends in (the caller's
// line supplies its own); empty when the system has none.
std::wstring systemText(DWORD error);

class Win32FileSystem : public merge::FileSystem {
public:
    std::unique_ptr<merge::DirectorySearch> startSearch(const std::string& searchText, merge::DirEntry& first) override;
    bool createEmpty(const std::string& path) override;
    std::unique_ptr<merge::OutputFile> openOutput(const std::string& path) override;
    int64_t fileSize(const std::string& path) override;
    bool deleteFile(const std::string& path) override;
    void startFileManager(const std::string& commandLine) override;
};

// The size of the chunks in which the merge copies its inputs: the merge's memory stays at about
// this much whatever the inputs' sizes.
inline constexpr unsigned kCopyChunkSize = 1u << 20;

}  // namespace platform
