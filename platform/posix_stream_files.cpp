#include "platform/posix_stream_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/buffered_output.h"

namespace platform {

namespace {

// Copies up to this size are read through the buffer: below it, the kernel's copy costs more in
// calls than it saves.
constexpr int64_t kSmallestKernelCopy = int64_t{256} << 10;

class PosixInput : public merge::RandomAccessInput {
public:
    PosixInput(UniqueFd fd, int64_t size) : fd_(std::move(fd)), size_(size) {}

    int64_t size() const override { return size_; }

    int64_t readAt(int64_t offset, char* buffer, int64_t length) override {
        for (;;) {
            const ssize_t got = pread(fd_.get(), buffer, static_cast<size_t>(length), static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            return got;
        }
    }

    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
    int64_t size_;
};

class PosixOutput : public BufferedOutput {
public:
    explicit PosixOutput(UniqueFd fd) : fd_(std::move(fd)) {}

private:
    bool writeOut(const char* data, size_t length) override { return writeAll(fd_.get(), data, length); }
    bool closeFile() override { return fd_.close(); }
    void inputEndedEarly() override { errno = EIO; }

    // The kernel copies while it will; where it refuses at once (another file system, no support),
    // the span is left to the buffer, and so is the rest of a span it stops on part-way.
    int64_t systemCopy(merge::RandomAccessInput& input, int64_t offset, int64_t length) override {
#if defined(__linux__) || defined(__FreeBSD__)
        auto* posix = dynamic_cast<PosixInput*>(&input);
        if (length < kSmallestKernelCopy || !posix) return 0;
        if (!flush()) return -1;
        auto position = static_cast<off_t>(offset);
        int64_t copied = 0;
        while (copied < length) {
            const size_t chunk = static_cast<size_t>(std::min<int64_t>(length - copied, kKernelCopyChunk));
            const ssize_t got = copy_file_range(posix->fd(), &position, fd_.get(), nullptr, chunk, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            copied += got;
        }
        return copied;
#else
        (void)input;
        (void)offset;
        (void)length;
        return 0;
#endif
    }

    UniqueFd fd_;
};

}  // namespace

std::unique_ptr<merge::RandomAccessInput> PosixStreamFiles::openInput(const std::string& path) {
    int64_t size = 0;
    UniqueFd fd = openRegular(names_.nativePath(path), O_RDONLY, &size);
    if (!fd) return nullptr;
    return std::make_unique<PosixInput>(std::move(fd), size);
}

bool PosixStreamFiles::sameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    return stat(names_.nativePath(a).c_str(), &first) == 0 && stat(names_.nativePath(b).c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::unique_ptr<merge::SequentialOutput> PosixStreamFiles::createOutput(const std::string& path,
                                                                      const std::string& replacing) {
    const std::string kept = names_.nativePath(replacing);
    // A folder or anything else that is no regular file is not replaced, nor is a read-only one,
    // though rename(2) would replace it: the byte join keeps it too.
    struct stat existing;
    if (stat(kept.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        errno = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    if (refusedAsReadOnly(kept)) return nullptr;
    // No link is followed: the unfinished file is the join's own.
    UniqueFd fd(::open(names_.nativePath(path).c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0666));
    if (!fd) return nullptr;
    return std::make_unique<PosixOutput>(std::move(fd));
}

bool PosixStreamFiles::replaceFile(const std::string& from, const std::string& to) {
    return rename(names_.nativePath(from).c_str(), names_.nativePath(to).c_str()) == 0;
}

bool PosixStreamFiles::deleteFile(const std::string& path) {
    return unlink(names_.nativePath(path).c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
