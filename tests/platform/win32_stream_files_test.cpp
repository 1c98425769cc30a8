// The timeline join's Win32 file access on a real file system: its result takes the old one's
// place in one step, and what a player holds open is told, not passed over.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/win32_handles.h"
#include "platform/win32_stream_files.h"
#include "tests/platform/scratch.h"

namespace {

using scratch::readFile;
using scratch::ScratchFolder;
using scratch::writeFile;

// Any failure of GetFileAttributesA counts as absent here, not only a file that is missing.
bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// As a player opens a file: reading, letting others read and write, not delete.
platform::UniqueFile openAsAPlayer(const std::string& path) {
    // Leaving out FILE_SHARE_DELETE means that while this handle is open, deleting or renaming the
    // file, or opening it with delete access, fails with a sharing violation.
    return platform::UniqueFile(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(Win32StreamFiles, AResultReplacesTheOldOneOnlyWhenPutInPlace) {
    ScratchFolder folder;
    platform::Win32StreamFiles files;
    const std::string output = folder / "all.flv", unfinished = folder / "all.flv.joining";
    writeFile(output, "older");
    // The result is written under the unfinished name; the output keeps its old bytes until
    // replaceFile, as the read after finish() checks.
    auto file = files.createOutput(unfinished, output);
    ASSERT_TRUE(file) << GetLastError();
    ASSERT_TRUE(file->write("newer", 5));
    ASSERT_TRUE(file->finish());
    EXPECT_EQ(readFile(output), "older");
    // replaceFile moves the unfinished file over the output, so the unfinished name no longer
    // exists afterwards.
    ASSERT_TRUE(files.replaceFile(unfinished, output)) << GetLastError();
    EXPECT_EQ(readFile(output), "newer");
    EXPECT_FALSE(exists(unfinished));
}

TEST(Win32StreamFiles, AFileAPlayerHoldsIsNeitherReplacedNorDeletedAndSaysSo) {
    ScratchFolder folder;
    platform::Win32StreamFiles files;
    const std::string output = folder / "all.flv", unfinished = folder / "all.flv.joining";
    writeFile(output, "older");
    {
        platform::UniqueFile player = openAsAPlayer(output);
        ASSERT_TRUE(player);
        // Clearing the error first makes sure the check that follows sees an error set by this
        // call, not one left over from an earlier call.
        SetLastError(0);
        // createOutput refuses at once when the output is held without delete sharing, and creates
        // no unfinished file.
        EXPECT_FALSE(files.createOutput(unfinished, output)) << "a result that could never take its place";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(exists(unfinished));
    }
    writeFile(unfinished, "unfinished");
    {
        platform::UniqueFile player = openAsAPlayer(unfinished);
        ASSERT_TRUE(player);
        SetLastError(0);
        EXPECT_FALSE(files.deleteFile(unfinished));
        EXPECT_NE(GetLastError(), 0u);
        EXPECT_TRUE(exists(unfinished));
    }
    // The player's handle closed at the end of its scope, so the delete now goes through.
    EXPECT_TRUE(files.deleteFile(unfinished));
    EXPECT_FALSE(exists(unfinished));
    EXPECT_TRUE(files.deleteFile(folder / "missing.flv")) << "a file that is not there counts as removed";
    EXPECT_EQ(readFile(output), "older");
}

}  // namespace
