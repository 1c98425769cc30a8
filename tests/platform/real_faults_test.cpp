// The scan and the merge on a real file system that does not keep still or keep small: the disk
// changed between the scan and the merge, things standing where all.flv goes, paths beyond 260
// characters, GBK names, a folder of 100 000 entries and an output past 4 GiB.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "texts/window.h"
#include "merge/merge.h"
#include "merge/scan.h"
#include "platform/win32_handles.h"
#include "tests/merge/fakes.h"
#include "tests/platform/scratch.h"

namespace {

using namespace scratch;
using fakes::FakeWindow;

// The folder's files whose names end in ".flv" in any letter case, in the order of the directory
// search: the scan's result, found without the scan.
std::vector<std::string> flvFilesInSearchOrder(const std::string& folder) {
    std::vector<std::string> order;
    WIN32_FIND_DATAA data;
    platform::FindHandle search(FindFirstFileA((folder + "\\*").c_str(), &data));
    if (!search) return order;
    do {
        const std::string name = data.cFileName;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.size() < 4) continue;
        if (lstrcmpiA(name.c_str() + name.size() - 4, ".flv") == 0) order.push_back(folder + "\\" + name);
    } while (FindNextFileA(search.get(), &data));
    return order;
}

// What the merge makes of `paths`, given the bytes each file was written with: the first whole,
// every later one from its byte 32 on; a path missing from `bytes` adds nothing.
// The join of the listed paths' bytes; a path without bytes is a file that has gone.
std::string joined(const std::vector<std::string>& paths, const std::map<std::string, std::string>& bytes) {
    std::vector<std::string> inputs;
    for (const std::string& path : paths) {
        const auto file = bytes.find(path);
        inputs.push_back(file == bytes.end() ? std::string() : file->second);
    }
    return expected::join(inputs);
}

std::string commandLineFor(const std::string& output) { return "explorer /n,/select,\"" + output + "\""; }

double secondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER now() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter;
}

// The scan of a typed path, then the merge on what it listed, with the real file system.
class ScanThenMerge {
public:
    FakeWindow window;
    FileSystemWithoutFileManager files;

    void scan(const std::string& pathBox) {
        window.pathBox = pathBox;
        merge::pathChangeHandler(window, files);
    }
    // Only the merge's calls stay in the log.
    merge::MergeResult merge() {
        window.log.clear();
        return merge::segmentMerge(window, files).result;
    }
};

TEST(Win32ScanThenMerge, DiskChangedAfterTheScanIsMetByTheMerge) {
    enum class Outcome { Joined, FailedAndDeleted, CannotCreate };
    const struct {
        const char* name;
        std::vector<int> gone;  // the entries whose files go after the scan
        bool replacedByFolders;
        bool folderGone;
        Outcome outcome;
    } cases[] = {
        {"an input deleted", {1}, false, false, Outcome::Joined},
        {"an input replaced by a folder of its name", {1}, true, false, Outcome::Joined},
        {"entry 0 deleted", {0}, false, false, Outcome::Joined},
        {"every input deleted", {0, 1, 2}, false, false, Outcome::FailedAndDeleted},
        {"the whole folder deleted", {}, false, true, Outcome::CannotCreate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        std::map<std::string, std::string> bytes = {
            {folder / "a.flv", pattern(1000, 1)}, {folder / "b.flv", pattern(600, 2)}, {folder / "c.flv", pattern(600, 3)}};
        for (const auto& [path, content] : bytes) writeFile(path, content);
        ScanThenMerge run;
        run.scan(folder.path());
        const std::vector<std::string> entries = run.window.entries;
        ASSERT_EQ(entries, flvFilesInSearchOrder(folder.path()));

        for (int index : c.gone) {
            ASSERT_TRUE(DeleteFileA(entries[index].c_str()));
            if (c.replacedByFolders) {
                ASSERT_TRUE(CreateDirectoryA(entries[index].c_str(), nullptr));
            }
            bytes.erase(entries[index]);
        }
        if (c.folderGone) removeTree(folder.path());

        const merge::MergeResult result = run.merge();
        const std::string output = folder / "all.flv";
        switch (c.outcome) {
        case Outcome::Joined:
            EXPECT_EQ(result, merge::MergeResult::Joined);
            EXPECT_EQ(run.window.log.back(), kSuccessBox);
            EXPECT_TRUE(readFile(output) == joined(entries, bytes));
            EXPECT_EQ(run.files.started, std::vector<std::string>{commandLineFor(output)});
            break;
        case Outcome::FailedAndDeleted:
            EXPECT_EQ(result, merge::MergeResult::Failed);
            EXPECT_EQ(run.window.log.back(), kFailureBox);
            EXPECT_FALSE(exists(output));
            break;
        case Outcome::CannotCreate:
            EXPECT_EQ(result, merge::MergeResult::CannotCreate);
            EXPECT_EQ(run.window.log, std::vector<std::string>{kCannotCreateBox});
            EXPECT_FALSE(exists(folder.path()));
            break;
        }
    }
}

TEST(Win32MergeOutput, AllFlvThatIsAFolderOrAHiddenOrSystemFileEndsTheProgramAndKeepsItsContent) {
    const struct {
        const char* name;
        DWORD attribute;  // of an all.flv file; 0: all.flv is a folder
    } cases[] = {
        {"a folder", 0},
        {"a hidden file", FILE_ATTRIBUTE_HIDDEN},
        {"a system file", FILE_ATTRIBUTE_SYSTEM},
    };
    const std::string old = pattern(2000, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string output = folder / "all.flv";
        // The content that must stay: the file's own bytes, or a file inside the folder.
        const std::string kept = c.attribute ? output : output + "\\kept.flv";
        if (c.attribute) {
            writeFile(kept, old);
            ASSERT_TRUE(SetFileAttributesA(output.c_str(), c.attribute));
        } else {
            ASSERT_TRUE(CreateDirectoryA(output.c_str(), nullptr));
            writeFile(kept, old);
        }
        writeFile(folder / "a.flv", pattern(1000, 1));

        ScanThenMerge run;
        run.window.pathBox = folder.path();
        run.window.entries = {folder / "a.flv"};
        EXPECT_EQ(run.merge(), merge::MergeResult::CannotCreate);
        EXPECT_EQ(run.window.log, std::vector<std::string>{kCannotCreateBox});
        EXPECT_TRUE(readFile(kept) == old) << "all.flv lost its content";
        if (c.attribute) {
            EXPECT_TRUE(GetFileAttributesA(output.c_str()) & c.attribute);
        }
    }
}

// A folder below `parent` whose path is exactly `length` characters long, made of nested folders
// (a name holds 255 characters at most), through the wide calls that reach beyond 260.
std::string folderOfLength(const std::string& parent, size_t length) {
    std::string path = parent;
    while (path.size() < length) {
        const size_t room = length - path.size();
        size_t name = std::min<size_t>(room - 1, 100);
        if (room - (name + 1) == 1) --name;  // a lone character left over could not be a name
        path += "\\" + std::string(name, 'd');
        CreateDirectoryW(widePath(path).c_str(), nullptr);
    }
    return path;
}

// The ANSI file calls take no path beyond 260 characters: Windows takes 259 at most, Wine 260, and
// the cases keep clear of both. A longer path is no path to the program: a search on it finds
// nothing, an input on it adds nothing and an output on it cannot be created.
TEST(Win32ScanThenMerge, PathsBeyond260CharactersAreNoPathsAndNeverLeaveADamagedOutput) {
    const struct {
        const char* name;
        size_t folderLength;
        bool listed;  // the search text "<folder>\*.flv" fits, while every full path is longer
        bool outputCreatable;
    } cases[] = {
        {"folder of 246 characters: its files beyond 260", 246, true, true},
        {"folder of 300 characters", 300, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder base;
        const std::string folder = folderOfLength(base.path(), c.folderLength);
        const std::vector<std::string> inputs = {folder + "\\segment-0001.flv", folder + "\\segment-0002.flv"};
        for (const std::string& input : inputs) writeFile(input, pattern(1000, 1));
        ASSERT_GT(inputs[0].size(), 260u);

        ScanThenMerge run;
        run.scan(folder);
        if (c.listed) {
            EXPECT_EQ(run.window.entries, flvFilesInSearchOrder(folder));
            EXPECT_EQ(run.window.entries.size(), 2u);
            EXPECT_EQ(run.window.statusText, texts::kStatusListed);
        } else {
            EXPECT_TRUE(run.window.entries.empty());
            EXPECT_EQ(run.window.statusText, texts::kStatusReady);
        }

        run.window.entries = inputs;
        const merge::MergeResult result = run.merge();
        if (c.outputCreatable) {
            // Created, but no input could be read: the empty output is a failure and goes.
            EXPECT_EQ(result, merge::MergeResult::Failed);
            EXPECT_EQ(run.window.log.back(), kFailureBox);
        } else {
            EXPECT_EQ(result, merge::MergeResult::CannotCreate);
            EXPECT_EQ(run.window.log, std::vector<std::string>{kCannotCreateBox});
        }
        EXPECT_FALSE(exists(folder + "\\all.flv"));
        EXPECT_TRUE(run.files.started.empty());
    }
}

// "衆" is 0xD0 0x5C in GBK and "乗" 0x81 0x5C: their second bytes are those of a backslash.
TEST(Win32ScanThenMerge, GbkNamesWithBackslashTrailBytesAndSpacesAreListedJoinedAndRevealedExactly) {
    ScratchFolder base;
    const std::string folder = base / "视频 片段 衆";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::map<std::string, std::string> bytes = {
        {folder + "\\乗 第1段.flv", pattern(800, 1)},
        {folder + "\\第 2 段 衆.flv", pattern(300, 2)},
        {folder + "\\衆乗 3.FLV", pattern(200, 3)},
    };
    for (const auto& [path, content] : bytes) writeFile(path, content);
    writeFile(folder + "\\衆.txt", pattern(100, 4));

    for (const std::string& pathBox : {folder, folder + "\\"}) {
        SCOPED_TRACE(pathBox);
        ScanThenMerge run;
        run.scan(pathBox);
        ASSERT_EQ(run.window.entries.size(), 3u);
        EXPECT_EQ(run.window.entries, flvFilesInSearchOrder(folder));

        EXPECT_EQ(run.merge(), merge::MergeResult::Joined);
        EXPECT_EQ(run.window.log.back(), kSuccessBox);
        EXPECT_TRUE(readFile(folder + "\\all.flv") == joined(run.window.entries, bytes));
        // The folder's last trail byte and the separator after it are no pair to collapse.
        EXPECT_EQ(run.files.started, std::vector<std::string>{commandLineFor(folder + "\\all.flv")});
        DeleteFileA((folder + "\\all.flv").c_str());
    }
}

// The folder of 100 000 empty entries, a tenth of them *.flv, that tests/wine/wide_folder.sh makes
// on the Linux side (Wine would take some twenty minutes to make them); CTest names it here.
TEST(Win32FolderScan, FolderOf100000EntriesListsEveryFlvInSearchOrderInBoundedMemory) {
    const char* wide = std::getenv("QORVELA_WIDE_FOLDER");
    if (!wide) GTEST_SKIP() << "QORVELA_WIDE_FOLDER names no folder (the CTest run sets it)";
    std::string folder = std::string("Z:") + wide;
    std::replace(folder.begin(), folder.end(), '/', '\\');
    const SIZE_T before = workingSet(), peakBefore = peakWorkingSet();
    const std::vector<std::string> expected = flvFilesInSearchOrder(folder);
    ASSERT_EQ(expected.size(), 10000u);

    ScanThenMerge run;
    // The peak working set cannot be reset, and earlier tests may have raised it above anything
    // the scan takes, so the working set is also sampled at the pumps: with input waiting, the
    // search pumps after every entry as the listing does.
    run.window.input = true;
    SIZE_T highest = before;
    run.window.onPump = [&](int number) {
        if (number % 100 == 99) highest = std::max(highest, workingSet());
    };
    const LARGE_INTEGER start = now();
    run.scan(folder);
    const double seconds = secondsSince(start);
    const SIZE_T peakAfter = peakWorkingSet();
    if (peakAfter > peakBefore) highest = std::max(highest, peakAfter);

    EXPECT_EQ(run.window.entries, expected);
    EXPECT_EQ(run.window.statusText, texts::kStatusListed);
    std::printf("100 000 entries: scan and listing %.2f s; working set at most %zu KiB above the test's start, "
                "peak working set up by %zu KiB\n",
                seconds, static_cast<size_t>((highest - before) >> 10), static_cast<size_t>((peakAfter - peakBefore) >> 10));
    RecordProperty("scan_ms", static_cast<int>(seconds * 1000));
    RecordProperty("working_set_growth_kib", static_cast<int>((highest - before) >> 10));
    // Generous: ten thousand short paths, the window's copy of them and the search itself.
    EXPECT_LT(highest - before, static_cast<SIZE_T>(64 * kMiB));
}

// Each input is just past 2 GiB and below 4 GiB; only the join crosses 4 GiB, inside the second
// input's part. The output's length is 4 GiB and 600 bytes, so a size read in 32 bits would see
// 600 bytes and call the run a failure.
TEST(Win32MergeOutput, OutputCrossing4GiBWhereTwoInputsMeetIsExactAndASuccess) {
    const int64_t fourGiB = int64_t{1} << 32;
    const int64_t inputLength = (int64_t{1} << 31) + 316;
    const int64_t outputLength = 2 * inputLength - 32;
    ASSERT_EQ(outputLength, fourGiB + 600);
    ScratchFolder folder;
    const std::string a = folder / "a.flv", b = folder / "b.flv", output = folder / "all.flv";
    makeSparse(a, inputLength);
    makeSparse(b, inputLength);
    const std::string aHead = pattern(100, 1), aTail = pattern(64, 2), bHeader = pattern(32, 3), bFirst = pattern(64, 4),
                      boundary = pattern(64, 5), bTail = pattern(50, 6);
    writeAt(a, 0, aHead);
    writeAt(a, inputLength - 64, aTail);
    writeAt(b, 0, bHeader + bFirst);
    // Byte k of b (k >= 32) lands at output offset inputLength + k - 32.
    writeAt(b, fourGiB - 32 - inputLength + 32, boundary);
    writeAt(b, inputLength - 50, bTail);

    ScanThenMerge run;
    run.window.pathBox = folder.path();
    run.window.entries = {a, b};
    const LARGE_INTEGER start = now();
    EXPECT_EQ(run.merge(), merge::MergeResult::Joined);
    const double seconds = secondsSince(start);
    std::printf("two inputs of 2 GiB + 316 bytes joined past 4 GiB in %.2f s\n", seconds);
    RecordProperty("join_ms", static_cast<int>(seconds * 1000));

    EXPECT_EQ(run.window.log.back(), kSuccessBox);
    EXPECT_EQ(run.files.started, std::vector<std::string>{commandLineFor(output)});
    EXPECT_EQ(run.files.fileSize(output), outputLength);
    EXPECT_EQ(readFile(output, 0, 100), aHead);
    EXPECT_EQ(readFile(output, inputLength - 64, 128), aTail + bFirst);
    EXPECT_EQ(readFile(output, fourGiB - 33, 66), '\0' + boundary + '\0');
    EXPECT_EQ(readFile(output, outputLength - 51, 100), '\0' + bTail);
}

}  // namespace
