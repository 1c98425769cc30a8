// The Win32 back end of the folder scan on a real file system under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "texts/window.h"
#include "merge/scan.h"
#include "platform/win32_file_system.h"
#include "tests/merge/fakes.h"

namespace {

// Makes the folder under the temp folder if it is not there yet; a folder left by an earlier run
// is kept with whatever it holds.
std::string tempFolder(const char* name) {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    std::string folder = std::string(base) + name;
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Each file holds the three bytes FLV; `attributes` lets a test make hidden, read-only or system
// files.
void writeFile(const std::string& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written;
    WriteFile(file, "FLV", 3, &written, nullptr);
    CloseHandle(file);
}

// The order in which the directory search returns the names, found independently of the scan.
std::vector<std::string> searchOrder(const std::string& folder, const std::vector<std::string>& wanted) {
    std::vector<std::string> order;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return order;
    do {
        // Only names in `wanted` are kept, so leftovers from an earlier run, other files and the
        // dot entries do not enter the expected order.
        if (std::find(wanted.begin(), wanted.end(), data.cFileName) != wanted.end()) {
            order.push_back(folder + "\\" + data.cFileName);
        }
    } while (FindNextFileA(search, &data));
    FindClose(search);
    return order;
}

// Runs the scan with a fake window and the real back end, and returns the list the scan filled.
std::vector<std::string> listed(const std::string& pathBox) {
    fakes::FakeWindow window;
    platform::Win32FileSystem files;
    window.pathBox = pathBox;
    merge::pathChangeHandler(window, files);
    return window.entries;
}

TEST(Win32FolderScan, ListsMatchingFilesOfTheFolderOnlyInSearchOrder) {
    std::string folder = tempFolder("qorvela-scan");
    writeFile(folder + "\\a.flv");
    writeFile(folder + "\\B.FLV");
    writeFile(folder + "\\c.flv", FILE_ATTRIBUTE_HIDDEN);
    writeFile(folder + "\\r.flv", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
    writeFile(folder + "\\e.txt");
    CreateDirectoryA((folder + "\\d.flv").c_str(), nullptr);
    writeFile(folder + "\\d.flv\\inner.flv");

    // Hidden, read-only and system files are listed, and so is the upper-case name; the .txt file,
    // the folder named d.flv and the file inside that folder are not.
    EXPECT_EQ(listed(folder), searchOrder(folder, {"a.flv", "B.FLV", "c.flv", "r.flv"}));
    // A trailing backslash on the typed path still gives the same four entries.
    EXPECT_EQ(listed(folder + "\\").size(), 4u);
}

TEST(Win32FolderScan, FileOrMissingFolderListsNothing) {
    std::string folder = tempFolder("qorvela-scan-none");
    writeFile(folder + "\\only.flv");
    // A file, a missing folder, blanks and a path that does not exist each leave the list empty
    // and the status at ready.
    for (const std::string& path : {folder + "\\only.flv", folder + "\\missing", std::string("   "),
                                    std::string("Q:\\no\\such\\folder\\at\\all")}) {
        fakes::FakeWindow window;
        platform::Win32FileSystem files;
        window.pathBox = path;
        merge::pathChangeHandler(window, files);
        EXPECT_TRUE(window.entries.empty()) << path;
        EXPECT_EQ(window.statusText, texts::kStatusReady) << path;
    }
}

TEST(Win32FolderScan, FolderWhoseLastCharacterEndsInByte5CGetsItsBackslash) {
    // 0x95 0x5C is one GBK character; its trail byte is no separator.
    std::string folder = tempFolder("qorvela-scan-\x95\x5c");
    writeFile(folder + "\\x.flv");
    EXPECT_EQ(listed(folder), std::vector<std::string>{folder + "\\x.flv"});
}

TEST(Win32FolderScan, DriveWithAndWithoutBackslashGiveTheSameEntries) {
    // Q: is mapped to an empty test folder by the test's launcher.
    if (GetDriveTypeA("Q:\\") == DRIVE_NO_ROOT_DIR) GTEST_SKIP() << "drive Q: is not mapped";
    writeFile("Q:\\root.flv");
    EXPECT_EQ(listed("Q:"), std::vector<std::string>{"Q:\\root.flv"});
    EXPECT_EQ(listed("Q:\\"), std::vector<std::string>{"Q:\\root.flv"});
    DeleteFileA("Q:\\root.flv");
}

TEST(Win32FolderScan, EndedSearchReleasesItsHandle) {
    std::string folder = tempFolder("qorvela-scan-handles");
    writeFile(folder + "\\one.flv");
    platform::Win32FileSystem files;
    merge::DirEntry entry;
    // startSearch puts the first match into `entry` before any call to next.
    auto search = files.startSearch(folder + "\\*.flv", entry);
    ASSERT_TRUE(search);
    EXPECT_EQ(entry.name, "one.flv");
    // With only one file present, the first call to next already meets the end, so the search has
    // ended before the deletes below.
    EXPECT_FALSE(search->next(entry));
    EXPECT_FALSE(search->next(entry));  // asking again after the end is harmless
    // With the search closed, the folder can go.
    EXPECT_TRUE(DeleteFileA((folder + "\\one.flv").c_str()));
    EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));
}

}  // namespace
