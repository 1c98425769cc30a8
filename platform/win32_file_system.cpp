#include "platform/win32_file_system.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "texts/window.h"
#include "merge/scan.h"
#include "platform/win32_handles.h"

namespace platform {

namespace {

merge::DirEntry toEntry(const WIN32_FIND_DATAA& data) {
    return merge::DirEntry{data.cFileName, data.dwFileAttributes};
}

class Win32DirectorySearch : public merge::DirectorySearch {
public:
    explicit Win32DirectorySearch(FindHandle handle) : handle_(std::move(handle)) {}

    bool next(merge::DirEntry& entry) override {
        if (!handle_) return false;
        WIN32_FIND_DATAA data;
        if (!FindNextFileA(handle_.get(), &data)) {
            // Ran out: let the search go at once rather than when its owner ends.
            handle_.reset();
            return false;
        }
        entry = toEntry(data);
        return true;
    }

private:
    FindHandle handle_;
};

bool isAllZero(const char* data, DWORD length) {
    return length > 0 && data[0] == 0 && std::memcmp(data, data + 1, length - 1) == 0;
}

class Win32OutputFile : public merge::OutputFile {
public:
    explicit Win32OutputFile(UniqueFile file) : file_(std::move(file)) {}

    void seekToEnd() override {
        LARGE_INTEGER zero{};
        SetFilePointerEx(file_.get(), zero, nullptr, FILE_END);
    }

    int64_t writeFrom(const std::string& inputPath, int64_t offset) override {
        // Read sharing only: a file that some handle has open for writing, the output included,
        // is not taken in while it may be changing.
        UniqueFile input(CreateFileA(inputPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!input) return 0;
        // The length is taken once, at the open. The read sharing keeps it from changing; should
        // some file system not keep to sharing, an input that is the output itself still ends
        // instead of chasing its own writes.
        LARGE_INTEGER length;
        if (!GetFileSizeEx(input.get(), &length) || length.QuadPart <= offset) return 0;
        int64_t remaining = length.QuadPart - offset;
        LARGE_INTEGER start;
        start.QuadPart = offset;
        if (!SetFilePointerEx(input.get(), start, nullptr, FILE_BEGIN)) return 0;
        // One buffer for the whole run: no input, whatever its size, is held whole in memory.
        if (!buffer_) buffer_.reset(new (std::nothrow) char[kCopyChunkSize]);
        if (!buffer_) return 0;

        int64_t added = 0;
        bool zerosPassedLast = false;
        while (remaining > 0) {
            const DWORD wanted = static_cast<DWORD>(std::min<int64_t>(remaining, kCopyChunkSize));
            DWORD got = 0;
            if (!ReadFile(input.get(), buffer_.get(), wanted, &got, nullptr) || got == 0) break;
            remaining -= got;
            added += got;
            if (isAllZero(buffer_.get(), got) && passOverZeros(got)) {
                zerosPassedLast = true;
                continue;
            }
            if (!writeAll(file_.get(), buffer_.get(), got)) return merge::kWriteFailed;
            zerosPassedLast = false;
        }
        // Zeros passed over at the very end belong to the file only once its end is behind them.
        if (zerosPassedLast && !SetEndOfFile(file_.get())) return merge::kWriteFailed;
        return added;
    }

private:
    // A chunk of zeros at the output's end is passed over instead of written, so it becomes a
    // hole where the file system keeps holes: the output of a sparse input stays sparse. Inside
    // the file the zeros must be written over what is there, so this declines.
    bool passOverZeros(DWORD length) {
        LARGE_INTEGER zero{}, position, size;
        if (!SetFilePointerEx(file_.get(), zero, &position, FILE_CURRENT) || !GetFileSizeEx(file_.get(), &size)) {
            return false;
        }
        if (position.QuadPart < size.QuadPart) return false;
        LARGE_INTEGER ahead;
        ahead.QuadPart = length;
        return SetFilePointerEx(file_.get(), ahead, nullptr, FILE_CURRENT) != FALSE;
    }

    UniqueFile file_;
    std::unique_ptr<char[]> buffer_;
};

// The largest single WriteFile: well inside a DWORD.
constexpr size_t kLargestWrite = size_t{8} << 20;

}  // namespace

bool writeAll(HANDLE file, const char* data, size_t length) {
    while (length > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min(length, kLargestWrite));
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

std::wstring systemText(DWORD error) {
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  static_cast<DWORD>(std::size(text)), nullptr);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ' ||
                          text[length - 1] == L'.' || text[length - 1] == L'\x3002')) {
        --length;
    }
    return std::wstring(text, length);
}

bool refusedAsKept(const std::string& path) {
    const DWORD existing = GetFileAttributesA(path.c_str());
    constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (existing == INVALID_FILE_ATTRIBUTES || (existing & kKeptAttributes) == 0) return false;
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
}

std::unique_ptr<merge::DirectorySearch> Win32FileSystem::startSearch(const std::string& searchText,
                                                                     merge::DirEntry& first) {
    WIN32_FIND_DATAA data;
    FindHandle handle(FindFirstFileA(searchText.c_str(), &data));
    if (!handle) return nullptr;
    first = toEntry(data);
    return std::make_unique<Win32DirectorySearch>(std::move(handle));
}

bool Win32FileSystem::createEmpty(const std::string& path) {
    if (refusedAsKept(path)) return false;
    // Share mode 0: the creation fails while any other handle is open on the file, so an output
    // that something still reads or writes is never emptied under it.
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

std::unique_ptr<merge::OutputFile> Win32FileSystem::openOutput(const std::string& path) {
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return nullptr;
    return std::make_unique<Win32OutputFile>(std::move(file));
}

int64_t Win32FileSystem::fileSize(const std::string& path) {
    WIN32_FIND_DATAA data;
    FindHandle found(FindFirstFileA(path.c_str(), &data));
    if (!found) return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

bool Win32FileSystem::deleteFile(const std::string& path) {
    return DeleteFileA(path.c_str()) != FALSE || GetLastError() == ERROR_FILE_NOT_FOUND;
}

void Win32FileSystem::startFileManager(const std::string& commandLine) {
    // The file manager is named by its full path in the Windows folder: left to the command line,
    // the system would look beside the program and in the current folder first, and run any
    // explorer.exe it found there.
    UINT needed = GetWindowsDirectoryA(nullptr, 0);
    if (needed == 0) return;
    std::vector<char> folder(needed);
    UINT length = GetWindowsDirectoryA(folder.data(), needed);
    if (length == 0 || length >= needed) return;
    const std::string program = merge::folderPrefix(std::string_view(folder.data(), length)) + texts::kFileManagerProgram;

    // CreateProcessA may write into the command line, so it gets a copy of its own.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        return;
    }
    UniqueKernelHandle process(started.hProcess);
    UniqueKernelHandle thread(started.hThread);
    WaitForInputIdle(process.get(), 1000);
}

}  // namespace platform
