// The file system back end of the merge engine's seam, on the Win32 ANSI calls.
#pragma once

#include "merge/seam.h"

namespace platform {

class Win32FileSystem : public merge::FileSystem {
public:
    std::unique_ptr<merge::DirectorySearch> startSearch(const std::string& searchText, merge::DirEntry& first) override;
    bool createEmpty(const std::string& path) override;
    std::unique_ptr<merge::OutputFile> openOutput(const std::string& path) override;
    int64_t fileSize(const std::string& path) override;
    void deleteFile(const std::string& path) override;
    void startFileManager(const std::string& commandLine) override;
};

// The size of the chunks in which the merge copies its inputs: the merge's memory stays at about
// this much whatever the inputs' sizes.
inline constexpr unsigned kCopyChunkSize = 1u << 20;

}  // namespace platform
