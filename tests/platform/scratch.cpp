#include "tests/platform/scratch.h"

#include <gtest/gtest.h>

#include <psapi.h>

#include "platform/win32_handles.h"

namespace scratch {

using platform::UniqueFile;

std::wstring widePath(const std::string& path) {
    const int length = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), &wide[0], length);
    const bool drivePath = wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\';
    return drivePath ? L"\\\\?\\" + wide : wide;
}

std::string pattern(size_t length, int seed) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed) * 31 + i / 251) & 0xff);
    return bytes;
}

namespace {

UniqueFile openFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    return UniqueFile(
        CreateFileW(widePath(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

void writeFile(const std::string& path, const std::string& bytes) {
    UniqueFile file = openFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_TRUE(file) << path;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

std::string readFile(const std::string& path, int64_t offset, DWORD length) {
    UniqueFile file = openFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!file) return "<missing>";
    LARGE_INTEGER at;
    at.QuadPart = offset;
    SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN);
    std::string bytes(length, '\0');
    DWORD got = 0;
    ReadFile(file.get(), &bytes[0], length, &got, nullptr);
    bytes.resize(got);
    return bytes;
}

bool exists(const std::string& path) { return GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

void makeSparse(const std::string& path, int64_t length) {
    UniqueFile file = openFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_TRUE(file) << path;
    LARGE_INTEGER end;
    end.QuadPart = length;
    ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file.get()));
}

void writeAt(const std::string& path, int64_t offset, const std::string& bytes) {
    UniqueFile file = openFile(path, GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_TRUE(file) << path;
    LARGE_INTEGER at;
    at.QuadPart = offset;
    ASSERT_TRUE(SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

namespace {

void removeWideTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    // The names are gathered first, so the folder does not change under its own search.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    platform::FindHandle search(FindFirstFileW((path + L"\\*").c_str(), &found));
    if (search) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") names.push_back(name);
        } while (FindNextFileW(search.get(), &found));
    }
    search.reset();
    for (const std::wstring& name : names) removeWideTree(path + L"\\" + name);
    RemoveDirectoryW(path.c_str());
}

}  // namespace

void removeTree(const std::string& path) { removeWideTree(widePath(path)); }

namespace {

PROCESS_MEMORY_COUNTERS memoryCounters() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

}  // namespace

SIZE_T workingSet() { return memoryCounters().WorkingSetSize; }
SIZE_T peakWorkingSet() { return memoryCounters().PeakWorkingSetSize; }

ScratchFolder::ScratchFolder(const std::string& parent) {
    std::string base = parent;
    if (base.empty()) {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        base = temp;
    }
    if (base.back() != '\\') base += '\\';
    static int serial = 0;
    path_ = base + "qorvela-merge-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { removeTree(path_); }

}  // namespace scratch
