// The file system back end of the merge engine's seam on POSIX systems, for the console front end.
// It keeps the Windows behaviour that the joined bytes depend on: "*.flv" matched without letter
// case, folders passed over, hidden (dot) files listed, the output never read as an input while it
// is written, and the order in which an NTFS directory returns its names.
//
// The back end serves one folder as the root of its drive: the engine's path "\name" is the file
// root/name, the name taken byte for byte (a backslash inside a Linux name stays part of the name).
// The console front end hands the engine an empty folder path, so the scan's prefix is "\" and the
// output is "\all.flv", both inside that folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "merge/seam.h"
#include "platform/copy_observer.h"

namespace platform {

// The whole name matches the wildcard pattern ('*' any run of bytes, '?' any one byte), ASCII
// letters without regard to case, as the Windows directory search matches long names.
bool matchesPattern(std::string_view name, std::string_view pattern);

// The order in which an NTFS directory returns its names: ordinal comparison of the upper-cased
// names. Only ASCII letters are folded; other bytes compare by value, which for UTF-8 is the order
// of the code points. Names that differ in letter case only (impossible on Windows) fall back to
// their bytes, so the order is total.
bool directoryOrderLess(std::string_view a, std::string_view b);

// Bytes the kernel copies per call, and the buffer of the plain read/write copy used where the
// file system refuses the kernel copy: the merge's memory stays bounded whatever the input sizes.
inline constexpr int64_t kKernelCopyChunk = int64_t{8} << 20;
inline constexpr size_t kPlainCopyBuffer = size_t{1} << 20;

// Writes all of `data`, through short writes and interruptions; false with errno set when it cannot
// (EIO for a write that took nothing).
bool writeAll(int fd, const char* data, size_t length);

class PosixFileSystem : public merge::FileSystem {
public:
    explicit PosixFileSystem(std::string root);

    // The file an engine path names: root/name for "\name".
    std::string nativePath(std::string_view enginePath) const;
    void setObserver(CopyObserver* observer) { observer_ = observer; }

    std::unique_ptr<merge::DirectorySearch> startSearch(const std::string& searchText, merge::DirEntry& first) override;
    // Failures leave errno saying why.
    bool createEmpty(const std::string& path) override;
    std::unique_ptr<merge::OutputFile> openOutput(const std::string& path) override;
    int64_t fileSize(const std::string& path) override;
    void deleteFile(const std::string& path) override;
    // A console has no file manager to show the file in: does nothing. The front end names the
    // output itself.
    void startFileManager(const std::string& commandLine) override;

private:
    std::string root_;
    CopyObserver* observer_ = nullptr;
};

}  // namespace platform
