// The timeline join's file access on POSIX systems: inputs read at offsets, the output written
// through a buffer, with the kernel's own copy for large spans. Paths are the engine's, resolved
// as the folder's back end resolves them.
#pragma once

#include <memory>
#include <string>

#include "merge/stream_seam.h"
#include "platform/posix_file_system.h"

namespace platform {

class PosixStreamFiles : public merge::StreamFiles {
public:
    explicit PosixStreamFiles(const PosixFileSystem& names) : names_(names) {}

    std::unique_ptr<merge::RandomAccessInput> openInput(const std::string& path) override;
    bool sameFile(const std::string& a, const std::string& b) override;
    std::unique_ptr<merge::SequentialOutput> createOutput(const std::string& path, const std::string& replacing) override;
    bool replaceFile(const std::string& from, const std::string& to) override;
    bool deleteFile(const std::string& path) override;

private:
    const PosixFileSystem& names_;
};

}  // namespace platform
