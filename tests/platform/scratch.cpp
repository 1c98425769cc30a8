/*
 * Gives the platform tests their disk helpers: every file call opens through openFile, which
 * passes the wide form of the path to CreateFileW and wraps the handle in UniqueFile, so it closes
 * on return, even when an ASSERT returns early. ScratchFolder builds its name from the process id
 * and a counter, makes the folder under the temp folder or a given parent, and removes the whole
 * tree when it goes. Each memory reading takes a fresh GetProcessMemoryInfo snapshot.
 */
#include "tests/platform/scratch.h"

#include <gtest/gtest.h>

#include <psapi.h>

#include "platform/win32_handles.h"

namespace scratch {

using platform::UniqueFile;

namespace {

UniqueFile openFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    return UniqueFile(
        CreateFileW(widePath(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

void writeFile(const std::string& path, const std::string& bytes) {
    // CREATE_ALWAYS with no sharing cuts an existing file to zero length first, so afterwards the
    // file holds exactly `bytes`.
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

void makeSparse(const std::string& path, int64_t length) {
    UniqueFile file = openFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_TRUE(file) << path;
    LARGE_INTEGER end;
    end.QuadPart = length;
    // Moving the pointer to `length` and then calling SetEndOfFile gives the file that length
    // without writing anything; the unwritten bytes read back as zeros.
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
    // The counter is static, so folders made one after another in a run never share a name, and
    // the process id keeps separate test processes apart.
    static int serial = 0;
    path_ = base + "qorvela-merge-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { removeTree(path_); }

}  // namespace scratch
