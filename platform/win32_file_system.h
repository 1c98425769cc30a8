// The file system back end of the merge engine's seam, on the Win32 ANSI calls.
#pragma once

#include "merge/seam.h"

namespace platform {

class Win32FileSystem : public merge::FileSystem {
public:
    std::unique_ptr<merge::DirectorySearch> startSearch(const std::string& searchText, merge::DirEntry& first) override;
};

}  // namespace platform
