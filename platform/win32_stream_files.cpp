#include "platform/win32_stream_files.h"

#include <algorithm>
#include <vector>

#include "platform/win32_handles.h"

namespace platform {

namespace {

// Small writes gather here; spans at least this large go out on their own.
constexpr size_t kOutputBuffer = size_t{1} << 20;
// The largest single ReadFile/WriteFile: well inside a DWORD.
constexpr int64_t kLargestCall = int64_t{8} << 20;

bool writeAll(HANDLE file, const char* data, size_t length) {
    while (length > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length, static_cast<size_t>(kLargestCall)));
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

class Win32Input : public merge::RandomAccessInput {
public:
    Win32Input(UniqueFile file, int64_t size) : file_(std::move(file)), size_(size) {}

    int64_t size() const override { return size_; }

    int64_t readAt(int64_t offset, char* buffer, int64_t length) override {
        // A synchronous handle reads at the offset the OVERLAPPED gives, with no seek between.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
        at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
        DWORD got = 0;
        const DWORD wanted = static_cast<DWORD>(std::min(length, kLargestCall));
        if (!ReadFile(file_.get(), buffer, wanted, &got, &at)) {
            return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
        }
        return got;
    }

private:
    UniqueFile file_;
    int64_t size_;
};

class Win32Output : public merge::SequentialOutput {
public:
    explicit Win32Output(UniqueFile file) : file_(std::move(file)) { buffer_.reserve(kOutputBuffer); }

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
        return keep(writeAll(file_.get(), data, length));
    }

    bool copy(merge::RandomAccessInput& input, int64_t offset, int64_t length) override {
        if (damaged_) return false;
        while (length > 0) {
            if (buffer_.size() == kOutputBuffer && !flush()) return false;
            const size_t room = kOutputBuffer - buffer_.size();
            const size_t chunk = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(room)));
            const size_t used = buffer_.size();
            buffer_.resize(used + chunk);
            const int64_t got = input.readAt(offset, buffer_.data() + used, static_cast<int64_t>(chunk));
            if (got <= 0) {
                // An input that ends before its size has changed since it was measured.
                if (got == 0) SetLastError(ERROR_HANDLE_EOF);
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
        if (damaged_ || !flush()) return false;
        file_.reset();
        return true;
    }

private:
    bool keep(bool fine) {
        if (!fine) damaged_ = true;
        return fine;
    }

    bool flush() {
        const bool written = writeAll(file_.get(), buffer_.data(), buffer_.size());
        buffer_.clear();
        return keep(written);
    }

    UniqueFile file_;
    std::vector<char> buffer_;
    bool damaged_ = false;
};

// The volume and the file's index on it: one file under any of its names.
bool identify(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // No access asked: a file that others hold open in any way can still be identified.
    UniqueFile file(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file && GetFileInformationByHandle(file.get(), &info);
}

}  // namespace

std::unique_ptr<merge::RandomAccessInput> Win32StreamFiles::openInput(const std::string& path) {
    // Read sharing only, as in the byte join: a file some handle writes is not taken in while it
    // may be changing.
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return nullptr;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) return nullptr;
    return std::make_unique<Win32Input>(std::move(file), static_cast<int64_t>(size.QuadPart));
}

bool Win32StreamFiles::sameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first, second;
    return identify(a, first) && identify(b, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

std::unique_ptr<merge::SequentialOutput> Win32StreamFiles::createOutput(const std::string& path) {
    // As the byte join: an existing read-only, hidden or system file keeps its bytes.
    const DWORD existing = GetFileAttributesA(path.c_str());
    constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & kKeptAttributes)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Shared for reading: a player may look at the result while it grows, nobody may write it.
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return nullptr;
    return std::make_unique<Win32Output>(std::move(file));
}

void Win32StreamFiles::deleteFile(const std::string& path) { DeleteFileA(path.c_str()); }

}  // namespace platform
