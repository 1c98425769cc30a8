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
#include <utility>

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

// Owns one file descriptor. Closing keeps errno, so a failure's reason survives the clean-up that
// follows it on the way out.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&&) = delete;
    UniqueFd(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes it now: the result of close(2), with errno saying why it failed; one closed already
    // counts as closed well.
    bool close();

private:
    int fd_;
};

// Opens a regular file with `flags` (O_CLOEXEC, O_NOCTTY and O_NONBLOCK added, a file it creates
// readable and writable by all); anything else is refused with EISDIR for a folder, EINVAL for the
// rest. `size`, when given, receives the file's length. A failure leaves errno saying why.
UniqueFd openRegular(const std::string& nativePath, int flags, int64_t* size = nullptr);

// Windows does not empty a read-only file, even for an administrator; a file that nobody may
// write is read-only, as Windows sees it. True, with errno EACCES, for such an existing file:
// root, who passes over the mode, is refused too.
bool refusedAsReadOnly(const std::string& nativePath);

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
    bool deleteFile(const std::string& path) override;
    // A console has no file manager to show the file in: does nothing. The front end names the
    // output itself.
    void startFileManager(const std::string& commandLine) override;

private:
    std::string root_;
    CopyObserver* observer_ = nullptr;
};

}  // namespace platform
