#include "platform/posix_stream_files.h"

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

// Small writes gather here; spans at least this large go out on their own.
constexpr size_t kOutputBuffer = size_t{1} << 20;
// Copies up to this size are read through the buffer: below it, the kernel's copy costs more in
// calls than it saves.
constexpr int64_t kSmallestKernelCopy = int64_t{256} << 10;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }
    int get() const { return fd_; }
    void release() { fd_ = -1; }
    // The result of close(2); a descriptor already closed counts as closed well.
    bool close() {
        if (fd_ < 0) return true;
        const int saved = errno;
        const bool closed = ::close(fd_) == 0;
        if (closed) errno = saved;
        fd_ = -1;
        return closed;
    }

private:
    int fd_;
};

class PosixInput : public merge::RandomAccessInput {
public:
    PosixInput(int fd, int64_t size) : fd_(fd), size_(size) {}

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
    Descriptor fd_;
    int64_t size_;
};

class PosixOutput : public merge::SequentialOutput {
public:
    explicit PosixOutput(int fd) : fd_(fd) { buffer_.reserve(kOutputBuffer); }

    bool write(const char* data, size_t length) override {
        if (damaged_) return false;
        if (buffer_.size() + length <= kOutputBuffer) {
            buffer_.insert(buffer_.end(), data, data + length);
            return true;
        }
        if (!flush()) return false;
        if (length < kOutputBuffer) {
            buffer_.insert(buffer_.end(), data, data + length);
            return true;
        }
        return keep(writeAll(fd_.get(), data, length));
    }

    bool copy(merge::RandomAccessInput& input, int64_t offset, int64_t length) override {
        if (damaged_) return false;
        auto* posix = dynamic_cast<PosixInput*>(&input);
        if (length >= kSmallestKernelCopy && posix) {
            if (!flush()) return false;
            if (kernelCopy(posix->fd(), offset, length)) return true;
        }
        // Through the buffer, a buffer's worth at a time.
        while (length > 0) {
            if (buffer_.size() == kOutputBuffer && !flush()) return false;
            const size_t room = kOutputBuffer - buffer_.size();
            const size_t chunk = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(room)));
            const size_t used = buffer_.size();
            buffer_.resize(used + chunk);
            const int64_t got = input.readAt(offset, buffer_.data() + used, static_cast<int64_t>(chunk));
            if (got <= 0) {
                if (got == 0) errno = EIO;  // the input ended before its size: it changed
                buffer_.resize(used);
                return keep(false);
            }
            buffer_.resize(used + static_cast<size_t>(got));
            offset += got;
            length -= got;
        }
        return true;
    }

    bool finish() override {
        if (damaged_) return false;
        if (!flush()) return false;
        return keep(fd_.close());
    }

private:
    bool keep(bool fine) {
        if (!fine) damaged_ = true;
        return fine;
    }

    bool flush() {
        const bool written = writeAll(fd_.get(), buffer_.data(), buffer_.size());
        buffer_.clear();
        return keep(written);
    }

    // The kernel copies while it will; where it refuses at once (another file system, no
    // support), false leaves the span to the buffer. A span the kernel began is finished here.
    bool kernelCopy(int input, int64_t offset, int64_t length) {
#if defined(__linux__) || defined(__FreeBSD__)
        auto position = static_cast<off_t>(offset);
        bool begun = false;
        while (length > 0) {
            const size_t chunk = static_cast<size_t>(std::min<int64_t>(length, kKernelCopyChunk));
            const ssize_t copied = copy_file_range(input, &position, fd_.get(), nullptr, chunk, 0);
            if (copied < 0 && errno == EINTR) continue;
            if (copied <= 0) {
                if (!begun) return false;
                // Part of the span is out already: what is left goes through the buffer.
                return copy(*fallback(input), static_cast<int64_t>(position), length);
            }
            begun = true;
            length -= copied;
        }
        return true;
#else
        (void)input;
        (void)offset;
        (void)length;
        return false;
#endif
    }

    // A view of the input by its descriptor alone, for the rest of a span the kernel stopped on.
    std::unique_ptr<merge::RandomAccessInput> fallback(int input) {
        class Borrowed : public merge::RandomAccessInput {
        public:
            explicit Borrowed(int fd) : fd_(fd) {}
            int64_t size() const override { return 0; }
            int64_t readAt(int64_t offset, char* buffer, int64_t length) override {
                for (;;) {
                    const ssize_t got = pread(fd_, buffer, static_cast<size_t>(length), static_cast<off_t>(offset));
                    if (got < 0 && errno == EINTR) continue;
                    return got;
                }
            }

        private:
            int fd_;
        };
        return std::make_unique<Borrowed>(input);
    }

    Descriptor fd_;
    std::vector<char> buffer_;
    bool damaged_ = false;
};

}  // namespace

std::unique_ptr<merge::RandomAccessInput> PosixStreamFiles::openInput(const std::string& path) {
    // O_NONBLOCK: a FIFO under an input's name must not hold the join up; only regular files
    // are read.
    const int fd = ::open(names_.nativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    Descriptor owner(fd);
    struct stat info;
    if (fstat(fd, &info) != 0) return nullptr;
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    owner.release();
    return std::make_unique<PosixInput>(fd, static_cast<int64_t>(info.st_size));
}

bool PosixStreamFiles::sameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    return stat(names_.nativePath(a).c_str(), &first) == 0 && stat(names_.nativePath(b).c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::unique_ptr<merge::SequentialOutput> PosixStreamFiles::createOutput(const std::string& path) {
    const std::string native = names_.nativePath(path);
    // As the byte join: a file nobody may write is read-only, and is not emptied even for root;
    // a folder or anything else that is no regular file is not replaced.
    struct stat existing;
    if (stat(native.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            errno = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
            return nullptr;
        }
        if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            errno = EACCES;
            return nullptr;
        }
    }
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixOutput>(fd);
}

void PosixStreamFiles::deleteFile(const std::string& path) { unlink(names_.nativePath(path).c_str()); }

}  // namespace platform
