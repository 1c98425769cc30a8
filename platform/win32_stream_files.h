// The timeline join's file access on the Win32 ANSI calls: inputs read at offsets, the output
// written through a buffer.
#pragma once

#include <memory>
#include <string>

#include "merge/stream_seam.h"

namespace platform {

class Win32StreamFiles : public merge::StreamFiles {
public:
    std::unique_ptr<merge::RandomAccessInput> openInput(const std::string& path) override;
    bool sameFile(const std::string& a, const std::string& b) override;
    std::unique_ptr<merge::SequentialOutput> createOutput(const std::string& path, const std::string& replacing) override;
    bool replaceFile(const std::string& from, const std::string& to) override;
    bool deleteFile(const std::string& path) override;
};

}  // namespace platform
