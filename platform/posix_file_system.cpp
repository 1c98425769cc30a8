#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

class DirCloser {
public:
    explicit DirCloser(DIR* dir) : dir_(dir) {}
    DirCloser(const DirCloser&) = delete;
    DirCloser& operator=(const DirCloser&) = delete;
    ~DirCloser() {
        if (dir_) closedir(dir_);
    }
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

class PosixDirectorySearch : public merge::DirectorySearch {
public:
    explicit PosixDirectorySearch(std::vector<merge::DirEntry> entries) : entries_(std::move(entries)) {}

    bool next(merge::DirEntry& entry) override {
        if (next_ >= entries_.size()) return false;
        entry = std::move(entries_[next_++]);
        return true;
    }

private:
    std::vector<merge::DirEntry> entries_;
    size_t next_ = 1;  // entry 0 went out with the start of the search
};

class PosixOutputFile : public merge::OutputFile {
public:
    PosixOutputFile(const PosixFileSystem& files, CopyObserver* observer, UniqueFd fd)
        : files_(files), observer_(observer), fd_(std::move(fd)) {}

    void seekToEnd() override { lseek(fd_.get(), 0, SEEK_END); }

    int64_t writeFrom(const std::string& inputPath, int64_t offset) override {
        if (damaged_) return merge::kWriteFailed;
        UniqueFd input = openRegular(files_.nativePath(inputPath), O_RDONLY);
        if (!input) {
            problem(inputPath, InputProblem::CannotOpen, errno);
            return 0;
        }
        // The output is shared for writing, so Windows would refuse to open it for reading; here
        // the same file, by any of its names, is simply not read.
        struct stat in, out;
        if (fstat(input.get(), &in) == 0 && fstat(fd_.get(), &out) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino) {
            problem(inputPath, InputProblem::IsTheOutput, 0);
            return 0;
        }
        const int64_t added = copy(inputPath, input.get(), static_cast<off_t>(offset));
        if (added == merge::kWriteFailed) damaged_ = true;
        return added;
    }

private:
    // The kernel copies while it will; where the file system refuses (another file system, no
    // support) or a call fails, the plain loop goes on from the same place and tells a read error
    // (the bytes so far are kept) from a write error (the output is damaged). Gives the bytes added,
    // or kWriteFailed.
    int64_t copy(const std::string& inputPath, int input, off_t position) {
        const off_t start = position;
        int64_t lastChunk = 0;
        bool kernelCopy = kHaveKernelCopy;
        bool kernelCopied = false;
        for (;;) {
            if (observer_ && !observer_->proceed(lastChunk)) {
                errno = EINTR;
                return merge::kWriteFailed;
            }
            lastChunk = 0;
            if (kernelCopy) {
                const ssize_t copied = kernelCopyChunk(input, &position);
                if (copied > 0) {
                    lastChunk = copied;
                    kernelCopied = true;
                } else if (copied == 0 && kernelCopied) {
                    return position - start;
                } else if (copied == 0 || errno != EINTR) {
                    // An end at once is confirmed by a plain read: files of /proc and the like
                    // report no size and give the kernel copy nothing.
                    kernelCopy = false;
                }
                continue;
            }
            if (buffer_.empty()) buffer_.resize(kPlainCopyBuffer);
            const ssize_t got = pread(input, buffer_.data(), buffer_.size(), position);
            if (got == 0) return position - start;
            if (got < 0) {
                if (errno == EINTR) continue;
                problem(inputPath, InputProblem::ReadError, errno);
                return position - start;
            }
            if (!writeAll(fd_.get(), buffer_.data(), static_cast<size_t>(got))) return merge::kWriteFailed;
            position += got;
            lastChunk = got;
        }
    }

#if defined(__linux__) || defined(__FreeBSD__)
    static constexpr bool kHaveKernelCopy = true;
    ssize_t kernelCopyChunk(int input, off_t* position) {
        return copy_file_range(input, position, fd_.get(), nullptr, static_cast<size_t>(kKernelCopyChunk), 0);
    }
#else
    static constexpr bool kHaveKernelCopy = false;
    ssize_t kernelCopyChunk(int, off_t*) {
        errno = ENOSYS;
        return -1;
    }
#endif

    void problem(const std::string& inputPath, InputProblem kind, int error) {
        if (observer_) observer_->inputProblem(inputPath, kind, error);
    }

    const PosixFileSystem& files_;
    CopyObserver* observer_;
    UniqueFd fd_;
    std::vector<char> buffer_;
    bool damaged_ = false;
};

}  // namespace

UniqueFd::~UniqueFd() {
    const int saved = errno;
    close();
    errno = saved;
}

bool UniqueFd::close() {
    if (fd_ < 0) return true;
    const int saved = errno;
    const bool closed = ::close(fd_) == 0;
    if (closed) errno = saved;
    fd_ = -1;
    return closed;
}

// O_NONBLOCK: opening a FIFO that happens to match would otherwise wait for a partner forever;
// only regular files are taken anyway, and on those the flag changes nothing.
UniqueFd openRegular(const std::string& nativePath, int flags, int64_t* size) {
    UniqueFd fd(::open(nativePath.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (!fd) return UniqueFd();
    struct stat info;
    if (fstat(fd.get(), &info) != 0) return UniqueFd();
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return UniqueFd();  // closing fd keeps errno
    }
    if (size) *size = static_cast<int64_t>(info.st_size);
    return fd;
}

bool refusedAsReadOnly(const std::string& nativePath) {
    struct stat existing;
    if (stat(nativePath.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode) ||
        (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0) {
        return false;
    }
    errno = EACCES;
    return true;
}

bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool matchesPattern(std::string_view name, std::string_view pattern) {
    // One pass with a single backtrack point: the last '*' seen takes one more byte whenever the
    // rest fails to match.
    size_t n = 0, p = 0;
    size_t starPattern = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || upperAscii(pattern[p]) == upperAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starPattern != std::string_view::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool directoryOrderLess(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(upperAscii(a[i]));
        const auto y = static_cast<unsigned char>(upperAscii(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

PosixFileSystem::PosixFileSystem(std::string root) : root_(root.empty() ? "." : std::move(root)) {}

std::string PosixFileSystem::nativePath(std::string_view enginePath) const {
    if (!enginePath.empty() && enginePath.front() == '\\') enginePath.remove_prefix(1);
    if (enginePath.empty()) return root_;
    std::string path = root_;
    if (path.back() != '/') path += '/';
    path += enginePath;
    return path;
}

std::unique_ptr<merge::DirectorySearch> PosixFileSystem::startSearch(const std::string& searchText,
                                                                     merge::DirEntry& first) {
    const size_t split = searchText.rfind('\\');
    const std::string folder = nativePath(split == std::string::npos ? std::string_view() : std::string_view(searchText).substr(0, split));
    const std::string_view pattern =
        split == std::string::npos ? std::string_view(searchText) : std::string_view(searchText).substr(split + 1);

    DirCloser dir(opendir(folder.c_str()));
    if (!dir.get()) return nullptr;
    std::vector<merge::DirEntry> entries;
    while (const dirent* found = readdir(dir.get())) {
        if (!matchesPattern(found->d_name, pattern)) continue;
        merge::DirEntry entry{found->d_name, 0};
        bool isFolder = found->d_type == DT_DIR;
        if (found->d_type == DT_UNKNOWN || found->d_type == DT_LNK) {
            // A link counts as what it leads to, as a Windows search reports a link to a folder
            // as a folder; a dangling one is listed like a file and, unreadable, adds nothing.
            struct stat info;
            isFolder = fstatat(dirfd(dir.get()), found->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        if (isFolder) entry.attributes |= merge::kAttributeDirectory;
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) return nullptr;
    // A Linux directory lists in no meaningful order (ext4 gives hash order, which would join
    // the segments shuffled); Windows users get the order of NTFS, and so do we.
    std::sort(entries.begin(), entries.end(),
              [](const merge::DirEntry& a, const merge::DirEntry& b) { return directoryOrderLess(a.name, b.name); });
    first = entries.front();
    return std::make_unique<PosixDirectorySearch>(std::move(entries));
}

bool PosixFileSystem::createEmpty(const std::string& path) {
    if (refusedAsReadOnly(nativePath(path))) return false;
    // Only a regular file is emptied: a folder, a FIFO or a device under the output's name is
    // refused, as Windows refuses to create a file over a folder.
    return static_cast<bool>(openRegular(nativePath(path), O_WRONLY | O_CREAT | O_TRUNC));
}

std::unique_ptr<merge::OutputFile> PosixFileSystem::openOutput(const std::string& path) {
    UniqueFd fd = openRegular(nativePath(path), O_RDWR);
    if (!fd) return nullptr;
    return std::make_unique<PosixOutputFile>(*this, observer_, std::move(fd));
}

int64_t PosixFileSystem::fileSize(const std::string& path) {
    struct stat info;
    if (stat(nativePath(path).c_str(), &info) != 0) return -1;
    // A folder's entry on Windows reports no size.
    return S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : 0;
}

bool PosixFileSystem::deleteFile(const std::string& path) {
    return unlink(nativePath(path).c_str()) == 0 || errno == ENOENT;
}

void PosixFileSystem::startFileManager(const std::string&) {}

}  // namespace platform
