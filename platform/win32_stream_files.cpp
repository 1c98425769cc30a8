#include "platform/win32_stream_files.h"

#include <algorithm>

#include "platform/buffered_output.h"
#include "platform/win32_file_system.h"
#include "platform/win32_handles.h"

namespace platform {

namespace {

// The largest single ReadFile: well inside a DWORD.
constexpr int64_t kLargestRead = int64_t{8} << 20;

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
        const DWORD wanted = static_cast<DWORD>(std::min(length, kLargestRead));
        if (!ReadFile(file_.get(), buffer, wanted, &got, &at)) {
            return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
        }
        return got;
    }

private:
    UniqueFile file_;
    int64_t size_;
};

class Win32Output : public BufferedOutput {
public:
    explicit Win32Output(UniqueFile file) : file_(std::move(file)) {}

private:
    bool writeOut(const char* data, size_t length) override { return writeAll(file_.get(), data, length); }
    bool closeFile() override {
        file_.reset();
        return true;
    }
    void inputEndedEarly() override { SetLastError(ERROR_HANDLE_EOF); }

    UniqueFile file_;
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

std::unique_ptr<merge::SequentialOutput> Win32StreamFiles::createOutput(const std::string& path,
                                                                      const std::string& replacing) {
    // As the byte join: an existing read-only, hidden or system file keeps its bytes.
    if (refusedAsKept(replacing)) return nullptr;
    const DWORD existing = GetFileAttributesA(replacing.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // A player that holds the old result open without letting others delete it would stop the
    // replacement at the very end: better to say so before anything is written. Asking for
    // deletion only, every sharing granted, conflicts with nothing else.
    if (existing != INVALID_FILE_ATTRIBUTES) {
        UniqueFile probe(CreateFileA(replacing.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe) return nullptr;
    }
    // Shared for reading: a player may look at the result while it grows, nobody may write it.
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return nullptr;
    return std::make_unique<Win32Output>(std::move(file));
}

bool Win32StreamFiles::replaceFile(const std::string& from, const std::string& to) {
    // Write-through: the move returns once the new name is on the disk, so a crash right after
    // it finds the new result or the old one.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool Win32StreamFiles::deleteFile(const std::string& path) {
    return DeleteFileA(path.c_str()) != FALSE || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace platform
