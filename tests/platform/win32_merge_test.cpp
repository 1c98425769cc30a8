// The merge's file operations on real files under Wine, alone and driven by the engine.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "texts/window.h"
#include "merge/merge.h"
#include "merge/scan.h"
#include "platform/win32_file_system.h"
#include "platform/win32_handles.h"
#include "tests/merge/fakes.h"
#include "tests/platform/scratch.h"

namespace {

using namespace scratch;
using fakes::FakeWindow;
using platform::UniqueFile;

// Each test gets a fresh scratch folder, a fake window that logs statuses, pumps and boxes, and
// the real file calls, with the file manager's start only recorded.
class Win32Merge : public ::testing::Test {
protected:
    ScratchFolder folder;
    FakeWindow window;
    FileSystemWithoutFileManager files;

    std::string output() const { return folder / "all.flv"; }
    // Fills the path box and the entries as a scan would, then merges them.
    void run(const std::vector<std::string>& entries) {
        window.pathBox = folder.path();
        window.entries = entries;
        merge::segmentMerge(window, files);
    }
};

TEST_F(Win32Merge, JoinsEntryZeroWholeAndLaterEntriesFromTheirByte32) {
    // Sizes at the edge of the 32-byte header: b adds its 8 bytes past byte 32, c has exactly 32
    // and adds nothing, d adds one byte; 1000 + 8 + 0 + 1 = 1009 bytes in all.
    const std::string a = pattern(1000, 1), b = pattern(40, 2), c = pattern(32, 3), d = pattern(33, 4);
    writeFile(folder / "a.flv", a);
    writeFile(folder / "b.flv", b);
    writeFile(folder / "c.flv", c);
    writeFile(folder / "d.flv", d);
    run({folder / "a.flv", folder / "b.flv", folder / "c.flv", folder / "d.flv"});
    EXPECT_EQ(readFile(output()), a + b.substr(32) + d.substr(32));
    EXPECT_EQ(window.log.back(), kSuccessBox);
    // The file manager is asked for a new window with all.flv selected, and its path is in quotes.
    EXPECT_EQ(files.started, std::vector<std::string>{"explorer /n,/select,\"" + output() + "\""});
}

TEST_F(Win32Merge, FolderPathWithATrailingBackslashWorksAndTheFileManagerGetsOneBackslash) {
    const std::string a = pattern(1200, 1);
    writeFile(folder / "a.flv", a);
    // The path box ends in a backslash, yet the output path and the command line must still have
    // only one separator before all.flv.
    window.pathBox = folder.path() + "\\";
    window.entries = {folder / "a.flv"};
    merge::segmentMerge(window, files);
    EXPECT_EQ(readFile(output()), a);
    EXPECT_EQ(files.started, std::vector<std::string>{"explorer /n,/select,\"" + output() + "\""});
}

TEST_F(Win32Merge, AllFlvInTheListAddsNothingWhereverItStandsAndTakesNoInputsPlace) {
    const std::string a = pattern(1000, 1), b = pattern(500, 2);
    writeFile(output(), pattern(3000, 9));  // an all.flv from an earlier run, found by the scan
    writeFile(folder / "a.flv", a);
    writeFile(folder / "b.flv", b);
    // all.flv appears first, between the inputs and last; none of its 3000 bytes are copied, and a
    // is still copied whole because skipping entry 0 does not make b the first input.
    run({output(), folder / "a.flv", output(), folder / "b.flv", output()});
    EXPECT_EQ(readFile(output()), a + b.substr(32));
}

TEST_F(Win32Merge, SecondMergeOfAScannedFolderGivesTheFirstOnesBytesAgain) {
    // Names that sort after "all", as most do: the second scan lists all.flv first.
    const std::string a = pattern(1500, 1), b = pattern(700, 2);
    writeFile(folder / "seg01.flv", a);
    writeFile(folder / "seg02.flv", b);
    // Round 1 lists two segments and writes all.flv; round 2's scan also finds that all.flv,
    // giving three entries, and the output must still be a whole followed by b from byte 32.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        window = FakeWindow{};
        window.pathBox = folder.path();
        merge::pathChangeHandler(window, files);
        ASSERT_EQ(window.entries.size(), static_cast<size_t>(round + 1));
        const merge::MergeOutcome outcome = merge::segmentMerge(window, files);
        EXPECT_EQ(outcome.result, merge::MergeResult::Joined);
        EXPECT_EQ(readFile(output()), a + b.substr(32));
    }
}

TEST_F(Win32Merge, InputHeldOpenForWritingAddsNothingWhileOneOnlyReadIsTaken) {
    const struct {
        const char* name;
        DWORD access;
        DWORD share;
        bool taken;
    } cases[] = {
        {"held for writing", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"held for reading and writing", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"held for reading", GENERIC_READ, FILE_SHARE_READ, true},
    };
    const std::string a = pattern(1000, 1), b = pattern(300, 2), c = pattern(300, 3);
    writeFile(folder / "a.flv", a);
    writeFile(folder / "b.flv", b);
    writeFile(folder / "c.flv", c);
    for (const auto& held : cases) {
        SCOPED_TRACE(held.name);
        // The other handle stays open while the merge runs and closes at the end of each case.
        UniqueFile other(CreateFileA((folder / "b.flv").c_str(), held.access, held.share, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(other);
        run({folder / "a.flv", folder / "b.flv", folder / "c.flv"});
        // b is copied only when the other handle just reads; while it is held for writing, b adds
        // nothing and c still follows from its byte 32.
        EXPECT_EQ(readFile(output()), a + (held.taken ? b.substr(32) : std::string()) + c.substr(32));
    }
}

TEST_F(Win32Merge, OutputHeldOpenElsewhereOrInAMissingFolderCannotBeCreated) {
    writeFile(folder / "a.flv", pattern(1000, 1));
    const std::string old = pattern(2000, 7);
    const struct {
        const char* name;
        DWORD heldAccess;  // another handle open on all.flv; 0: none
        bool missingFolder;
    } cases[] = {
        {"all.flv open for reading elsewhere", GENERIC_READ, false},
        {"all.flv open for writing elsewhere", GENERIC_WRITE, false},
        {"a folder that does not exist", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window = FakeWindow{};
        // The missing-folder case writes no all.flv and holds no handle; the other two cases leave
        // an old all.flv open elsewhere, with reading and writing shared.
        const std::string where = c.missingFolder ? folder / "missing" : folder.path();
        UniqueFile other;
        if (c.heldAccess) {
            writeFile(output(), old);
            other.reset(CreateFileA(output().c_str(), c.heldAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(other);
        }
        window.pathBox = where;
        window.entries = {folder / "a.flv"};
        EXPECT_EQ(merge::segmentMerge(window, files).result, merge::MergeResult::CannotCreate);
        EXPECT_EQ(window.log, std::vector<std::string>{kCannotCreateBox});
        other.reset();
        if (c.heldAccess) {
            EXPECT_TRUE(readFile(output()) == old) << "all.flv was changed";
        }
    }
}

// Drive R: (tests/platform/merge_drives.sh) holds a read-only all.flv on a read-only file system:
// Wine keeps the read-only attribute in the permission bits, which a test run as root would pass
// over, so a read-only all.flv in a scratch folder would not show the refusal there.
TEST_F(Win32Merge, ReadOnlyAllFlvCannotBeCreatedAndKeepsItsBytes) {
    const std::string readOnly = "R:\\all.flv";
    const DWORD attributes = GetFileAttributesA(readOnly.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) {
        GTEST_SKIP() << "no read-only all.flv on R:: run through ctest, or tests/platform/merge_drives.sh setup";
    }
    const std::string old = readFile(readOnly);
    writeFile(folder / "a.flv", pattern(1000, 1));
    // With the drive alone in the path box, the output goes to the root of R:, where the read-only
    // all.flv stands; the input lies in the scratch folder.
    window.pathBox = "R:";
    window.entries = {folder / "a.flv"};
    EXPECT_EQ(merge::segmentMerge(window, files).result, merge::MergeResult::CannotCreate);
    EXPECT_EQ(window.log, std::vector<std::string>{kCannotCreateBox});
    EXPECT_EQ(readFile(readOnly), old);
}

// Drive S: (tests/platform/merge_drives.sh) has room for far less than the output.
TEST_F(Win32Merge, OutputOnAFullDriveFailsAndIsDeletedThoughPast1000Bytes) {
    ULARGE_INTEGER freeBytes{};
    // The drive must exist and have at most 1 MiB free; on a larger drive the sizes below would
    // not run out of room.
    if (!GetDiskFreeSpaceExA("S:\\", &freeBytes, nullptr, nullptr) || freeBytes.QuadPart > kMiB) {
        GTEST_SKIP() << "no small drive S:: run through ctest, or tests/platform/merge_drives.sh setup";
    }
    const size_t room = static_cast<size_t>(freeBytes.QuadPart);
    // With room at 1 000 000, a takes 504 096 bytes and leaves 495 904, while b's 504 064 bytes
    // past its header need more than that, so the write of b fails.
    writeFile(folder / "a.flv", pattern(room / 2 + 4096, 1));
    writeFile(folder / "b.flv", pattern(room / 2 + 4096, 2));
    writeFile(folder / "c.flv", pattern(5000, 3));

    // Only the output folder is on S:, while the inputs stay on the scratch drive, so only the
    // output's writes run out of room.
    ScratchFolder full("S:\\");
    window.pathBox = full.path();
    window.entries = {folder / "a.flv", folder / "b.flv", folder / "c.flv"};
    merge::segmentMerge(window, files);

    EXPECT_FALSE(exists(full / "all.flv"));
    // After the failure the status still shows merging; the failure is reported by a box alone.
    EXPECT_EQ(window.statusText, texts::kStatusMerging);
    EXPECT_TRUE(files.started.empty());
    // The write of b.flv failed: no pump ran after it and c.flv was never reached.
    const std::vector<std::string> tail(window.log.end() - 3, window.log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"status:" + std::string(texts::kStatusMerging), "pump", kFailureBox}));
}

TEST_F(Win32Merge, InputBeyond4GiBIsCopiedWholeInBoundedMemory) {
    const int64_t fourGiB = int64_t{1} << 32;
    // The low 32 bits of this length are 3 MiB + 77, so any size kept in 32 bits would come out
    // wrong.
    const int64_t bigLength = fourGiB + 3 * kMiB + 77;
    const std::string big = folder / "big.flv";
    makeSparse(big, bigLength);
    const std::string head = pattern(100, 1), boundary = pattern(64, 2), tail = pattern(50, 3);
    writeAt(big, 0, head);
    writeAt(big, fourGiB - 32, boundary);  // straddles the 4 GiB line
    writeAt(big, bigLength - 50, tail);
    const std::string second = pattern(100, 4);
    writeFile(folder / "b.flv", second);

    const SIZE_T peakBefore = peakWorkingSet();
    run({big, folder / "b.flv"});
    const SIZE_T peakAfter = peakWorkingSet();

    EXPECT_EQ(window.log.back(), kSuccessBox);
    // big is copied whole, and b's 100 bytes add 68 from byte 32 on, so the output is bigLength +
    // 68.
    EXPECT_EQ(files.fileSize(output()), bigLength + 68);
    EXPECT_EQ(readFile(output(), 0, 100), head);
    EXPECT_EQ(readFile(output(), 100, 4096), std::string(4096, '\0'));
    EXPECT_EQ(readFile(output(), fourGiB - 33, 66), '\0' + boundary + '\0');
    EXPECT_EQ(readFile(output(), fourGiB + 32, kMiB), std::string(kMiB, '\0'));
    // The last 51 bytes of big's copy, one zero and then tail, are followed by b's 68 bytes; the
    // request for 200 returns just those 119.
    EXPECT_EQ(readFile(output(), bigLength - 51, 200), '\0' + tail + second.substr(32));
    // Holding the input whole would take more than 4 GiB.
    EXPECT_LT(peakAfter - peakBefore, static_cast<SIZE_T>(64 * kMiB)) << "peak working set before " << peakBefore;
}

// The back end's copy alone, into an output of known content: runs of zeros inside the file are
// written over what is there, zeros at its end still count in its length.
TEST(Win32OutputFile, CopiesRunsOfZerosExactlyWhereverTheyFall) {
    ScratchFolder folder;
    // The run is exactly one copy chunk long, using the back end's own chunk size, so the cases
    // place runs against the chunks the copy reads.
    const std::string chunkOfZeros(platform::kCopyChunkSize, '\0');
    const std::string someZeros(1000, '\0');
    const struct {
        const char* name;
        std::string before;  // the output's content, the copy starting at its start
        std::string input;
        int64_t offset;
        bool seekToEnd;
    } cases[] = {
        {"zeros over existing bytes", std::string(3 * kMiB, 'x'), chunkOfZeros + chunkOfZeros + "tail", 0, false},
        {"zeros ending the input", "", "head" + chunkOfZeros + chunkOfZeros + someZeros, 0, false},
        {"only zeros, at the end", "abc", chunkOfZeros + chunkOfZeros, 0, true},
        {"a chunk of zeros, then data", "abc", "1234" + chunkOfZeros.substr(4) + "data", 0, true},
        {"offset past the end", "abc", "short", 32, true},
        {"offset at the start of a run of zeros", "", "head" + chunkOfZeros + "z", 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = folder / "all.flv", input = folder / "in.flv";
        writeFile(output, c.before);
        writeFile(input, c.input);
        std::string expected = c.before;
        // The expected content is the input from `offset` on, empty when the offset is at or past
        // its end, either appended after the old bytes or laid over their start.
        std::string copied = c.offset < static_cast<int64_t>(c.input.size()) ? c.input.substr(static_cast<size_t>(c.offset)) : "";
        if (c.seekToEnd) expected += copied;
        else expected.replace(0, copied.size(), copied);
        {
            // The back end exists only inside this block, so the output file is closed before it
            // is read back.
            platform::Win32FileSystem files;
            std::unique_ptr<merge::OutputFile> file = files.openOutput(output);
            ASSERT_TRUE(file);
            if (c.seekToEnd) file->seekToEnd();
            // writeFrom returns the count of bytes it copied, here the input's length less the
            // offset; calling seekToEnd first appends instead of overwriting from the start.
            EXPECT_EQ(file->writeFrom(input, c.offset), static_cast<int64_t>(copied.size()));
        }
        EXPECT_TRUE(readFile(output) == expected) << "lengths " << readFile(output).size() << " and " << expected.size();
    }
}

TEST(Win32OutputFile, InputThatCannotBeOpenedAddsNothing) {
    ScratchFolder folder;
    CreateDirectoryA((folder / "sub.flv").c_str(), nullptr);
    const std::string output = folder / "all.flv";
    writeFile(output, "kept");
    platform::Win32FileSystem files;
    std::unique_ptr<merge::OutputFile> file = files.openOutput(output);
    ASSERT_TRUE(file);
    file->seekToEnd();
    // An empty path, a missing file and a folder each add nothing at either offset, and the bytes
    // already in all.flv stay as they were.
    for (const std::string& path : {std::string(), folder / "missing.flv", folder / "sub.flv"}) {
        EXPECT_EQ(file->writeFrom(path, 0), 0) << path;
        EXPECT_EQ(file->writeFrom(path, 32), 0) << path;
    }
    file.reset();
    EXPECT_EQ(readFile(output), "kept");
    RemoveDirectoryA((folder / "sub.flv").c_str());
}

TEST(Win32FileSystem, SizeIsTheDirectoryEntrysFull64BitLengthOrMinusOne) {
    ScratchFolder folder;
    platform::Win32FileSystem files;
    writeFile(folder / "small.flv", pattern(999, 1));
    makeSparse(folder / "huge.flv", (int64_t{1} << 32) + 5);
    // A size of 4 GiB + 5 read in 32 bits would come out as 5; a missing file gives -1, not zero.
    EXPECT_EQ(files.fileSize(folder / "small.flv"), 999);
    EXPECT_EQ(files.fileSize(folder / "huge.flv"), (int64_t{1} << 32) + 5);
    EXPECT_EQ(files.fileSize(folder / "missing.flv"), -1);
    files.deleteFile(folder / "huge.flv");
    EXPECT_FALSE(exists(folder / "huge.flv"));
}

// Returns the program file behind a process handle, or empty text when it cannot be read; `length`
// comes back as the count of characters written.
std::string programOf(HANDLE process) {
    char path[MAX_PATH];
    DWORD length = MAX_PATH;
    return QueryFullProcessImageNameA(process, 0, path, &length) ? std::string(path, length) : std::string();
}

// An explorer.exe in the current folder is what a bare "explorer" would find first.
TEST(Win32FileSystem, FileManagerIsTheOneInTheWindowsFolderNeverOneInTheCurrentFolder) {
    ScratchFolder folder;
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string windowsFolder = std::string(windows) + "\\";
    // Another program from the Windows folder is copied into the scratch folder under the file
    // manager's name, and that folder becomes the current folder below.
    ASSERT_TRUE(CopyFileA((std::string(windows) + "\\notepad.exe").c_str(), (folder / "explorer.exe").c_str(), FALSE));
    writeFile(folder / "all.flv", pattern(1000, 1));
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(folder.path().c_str());

    // Called before the first snapshot, so a desktop process that starts now is not mistaken for
    // the one the call launches.
    GetDesktopWindow();  // Wine's desktop, an explorer.exe of its own, starts now if it has not yet
    const std::set<DWORD> before = testfiles::processesNamed("explorer.exe");
    platform::Win32FileSystem files;
    files.startFileManager(merge::fileManagerCommandLine(folder / "all.flv"));
    SetCurrentDirectoryA(previous);

    std::vector<std::string> started;
    for (DWORD id : testfiles::processesNamed("explorer.exe")) {
        // Only processes that are new since the snapshot are checked; each one is named by its
        // program file, then ended and waited for up to five seconds.
        if (before.count(id)) continue;
        platform::UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, id));
        if (!process) continue;
        started.push_back(programOf(process.get()));
        TerminateProcess(process.get(), 0);
        WaitForSingleObject(process.get(), 5000);
    }
    // Wine may hand the file manager on to another process of its own, and report the program
    // file of either as the one in system32.
    EXPECT_FALSE(started.empty());
    for (const std::string& program : started) {
        // The program path must begin with the Windows folder, compared without regard to letter
        // case; the copy in the scratch folder would begin with the temp path instead.
        const std::string folderOfProgram = program.substr(0, windowsFolder.size());
        EXPECT_EQ(lstrcmpiA(folderOfProgram.c_str(), windowsFolder.c_str()), 0) << program;
    }
}

}  // namespace
