/*
 * Helpers for the Windows tests that reach the disk through the wide calls and read the process
 * list. Each path goes through widePath first, which turns an ANSI path into its wide form.
 * removeTree then walks a folder depth first, and processesNamed collects matching ids from one
 * snapshot of the running processes.
 */
#include "tests/common/test_files.h"

#include <tlhelp32.h>

#include <vector>

#include "platform/win32_handles.h"

namespace testfiles {

// The first call only measures the converted length, and the second fills a string of that size. A
// drive path such as "C:\x" becomes "\\?\C:\x", while UNC or relative paths pass unchanged.
std::wstring widePath(const std::string& path) {
    const int length = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), &wide[0], length);
    const bool drivePath = wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\';
    return drivePath ? L"\\\\?\\" + wide : wide;
}

bool exists(const std::string& path) { return GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

namespace {

void removeWideTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // Attributes are cleared first so read-only files and folders can still be removed. The value
    // read before this call still decides file or folder.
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

std::set<DWORD> processesNamed(const char* name) {
    std::set<DWORD> ids;
    platform::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    // Gives an empty set when no snapshot can be taken or it holds no entry.
    if (!snapshot || !Process32First(snapshot.get(), &entry)) return ids;
    do {
        // Compares the bare program file name, ignoring case.
        if (lstrcmpiA(entry.szExeFile, name) == 0) ids.insert(entry.th32ProcessID);
    } while (Process32Next(snapshot.get(), &entry));
    return ids;
}

}  // namespace testfiles
