// The merge button from outside: a folder of segments typed into the path box, "合并", and what the
// user then sees: status texts, message boxes, all.flv on disk, the file manager, the exit code.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "texts/window.h"
#include "tests/e2e/desktop.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/flv_files.h"
#include "tests/e2e/merge_fixture.h"
#include "ui/layout.h"

namespace {

using e2e::Program;
using e2e::TempFolder;

using e2e::exists;
using e2e::pattern;
using e2e::readAll;

class MergeTest : public e2e::MergeFixture {
protected:
    MergeTest() : MergeFixture("merge") {}

    // What the merge should write for the listed entries.
    std::string expectedOutput() const { return e2e::joinOf(program.entries()); }

    void expectBox(const e2e::MessageBoxView& box, const char* text, const char* title) {
        ASSERT_TRUE(box) << "no message box";
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.title, title);
    }
};

TEST_F(MergeTest, SuccessWritesTheJoinedBytesShowsTheFileAndSaysSo) {
    ASSERT_TRUE(folder.addFile("part1.flv", pattern(600, 1)));
    ASSERT_TRUE(folder.addFile("part2.flv", pattern(500, 2)));
    ASSERT_TRUE(folder.addFile("part3.flv", pattern(300, 3)));
    ASSERT_TRUE(folder.addFile("notes.txt", pattern(300, 4)));
    startWithFolderListed(folder.path());
    ASSERT_EQ(program.entryCount(), 3);
    const std::string expected = expectedOutput();

    fileManagersBefore = e2e::fileManagerProcesses();
    program.clickButton(ui::按钮2);
    e2e::MessageBoxView box = program.waitForMessageBox();
    expectBox(box, texts::kBoxMerged, texts::kBoxMergedTitle);
    EXPECT_EQ(program.statusText(), texts::kStatusMerged);
    EXPECT_TRUE(readAll(folder / "all.flv") == expected) << "all.flv differs from the joined segments";
    EXPECT_FALSE(IsWindowEnabled(mergeButton())) << "合并 is usable while its merge runs";

    // The file manager was started before the box, with the output selected.
    const std::vector<std::string> started = e2e::endFileManagersStartedSince(fileManagersBefore);
    const std::string expectedLine = "explorer /n,/select,\"" + folder / "all.flv" + "\"";
    EXPECT_NE(std::find(started.begin(), started.end(), expectedLine), started.end())
        << "no file manager started with " << expectedLine << " (" << started.size() << " started: "
        << (started.empty() ? std::string() : started.front()) << ")";

    program.pressOk(box);
    ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(mergeButton()) != FALSE; })) << "合并 stays disabled";
    EXPECT_TRUE(readAll(folder / "all.flv") == expected);
}

// As a user does: merge, list the folder again (all.flv of the first run now listed too, on NTFS
// first), merge again. The second all.flv is the first one again, header and all.
TEST_F(MergeTest, MergingTheSameFolderTwiceGivesTheSameFile) {
    const std::string first = pattern(1500, 1), second = pattern(700, 2);
    ASSERT_TRUE(folder.addFile("seg01.flv", first));
    ASSERT_TRUE(folder.addFile("seg02.flv", second));
    startWithFolderListed(folder.path());
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 2) {
            PostMessageA(program.mainWindow(), WM_COMMAND, ui::kMenuRemoveAll, 0);
            ASSERT_TRUE(program.waitForPosted());
            ASSERT_TRUE(program.writePathBox(folder.path()));
            // Where all.flv stands is the file system's order; on NTFS it comes first.
            std::vector<std::string> listed = program.entries();
            std::sort(listed.begin(), listed.end());
            ASSERT_EQ(listed, (std::vector<std::string>{folder / "all.flv", folder / "seg01.flv", folder / "seg02.flv"}));
        }
        fileManagersBefore = e2e::fileManagerProcesses();
        program.clickButton(ui::按钮2);
        e2e::MessageBoxView box = program.waitForMessageBox();
        expectBox(box, texts::kBoxMerged, texts::kBoxMergedTitle);
        EXPECT_TRUE(readAll(folder / "all.flv") == first + second.substr(32)) << readAll(folder / "all.flv").size() << " bytes";
        program.pressOk(box);
        ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(mergeButton()) != FALSE; }));
        e2e::endFileManagersStartedSince(fileManagersBefore);
    }
}

TEST_F(MergeTest, A999ByteResultFailsAndIsDeletedAfterTheBox) {
    ASSERT_TRUE(folder.addFile("only.flv", pattern(999, 1)));
    startWithFolderListed(folder.path());

    fileManagersBefore = e2e::fileManagerProcesses();
    program.clickButton(ui::按钮2);
    e2e::MessageBoxView box = program.waitForMessageBox();
    expectBox(box, texts::kBoxFailed, texts::kBoxFailedTitle);
    EXPECT_EQ(program.statusText(), texts::kStatusMerging);

    program.pressOk(box);
    ASSERT_TRUE(e2e::waitUntil([&] { return !exists(folder / "all.flv"); })) << "all.flv was not deleted";
    ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(mergeButton()) != FALSE; }));
    EXPECT_EQ(program.statusText(), texts::kStatusMerging);
    EXPECT_TRUE(e2e::endFileManagersStartedSince(fileManagersBefore).empty()) << "a failure started the file manager";
}

TEST_F(MergeTest, EmptyListSaysSoAndTouchesNothing) {
    ASSERT_TRUE(folder.addFile("notes.txt", "no segments here"));
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.typeIntoPathBox(folder.path()));
    ASSERT_TRUE(e2e::waitUntil([&] { return program.statusText() == texts::kStatusReady; }));
    ASSERT_EQ(program.entryCount(), 0);

    program.clickButton(ui::按钮2);
    e2e::MessageBoxView box = program.waitForMessageBox();
    expectBox(box, texts::kBoxEmptyList, texts::kBoxFriendlyTitle);
    program.pressOk(box);
    ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(mergeButton()) != FALSE; }));
    EXPECT_EQ(program.statusText(), texts::kStatusReady);
    EXPECT_FALSE(exists(folder / "all.flv"));
}

// 合并 pressed from the keyboard: the focus is back on it once its box has been closed. (A failure,
// so that no file manager comes up and takes the foreground.)
TEST_F(MergeTest, MergePressedFromTheKeyboardHasTheFocusAgainAfterItsBox) {
    ASSERT_TRUE(folder.addFile("part1.flv", pattern(600, 1)));
    ASSERT_TRUE(folder.addFile("part2.flv", pattern(300, 2)));
    startWithFolderListed(folder.path());
    // From the path box: 选择, 合并为 MP4, the file list, 合并.
    for (int i = 0; i < 4; ++i) e2e::pressKey(VK_TAB);
    ASSERT_TRUE(e2e::waitUntil([&] { return program.focus() == mergeButton(); }));

    e2e::pressKey(VK_SPACE);
    e2e::MessageBoxView box = program.waitForMessageBox();
    expectBox(box, texts::kBoxFailed, texts::kBoxFailedTitle);
    program.pressOk(box);
    ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(mergeButton()) != FALSE; }));
    EXPECT_TRUE(e2e::waitUntil([&] { return program.focus() == mergeButton(); }))
        << "the focus is on " << e2e::className(program.focus()) << " " << e2e::windowText(program.focus());
}

// A file of zeros that takes no room on the disk but takes its time to read.
bool addSparseFile(const std::string& path, int64_t length) {
    platform::UniqueFile file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER end;
    end.QuadPart = length;
    return file && SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
}

// While a merge started from the keyboard runs, Tab still moves the focus and Esc still closes
// the window, which stops the merge.
TEST_F(MergeTest, TabAndEscWorkWhileAMergeFromTheKeyboardRuns) {
    ASSERT_TRUE(folder.addFile("a.flv", pattern(1200, 1)));
    // Long enough to copy that the keys arrive at its pumps.
    for (char name = 'b'; name <= 'q'; ++name) {
        ASSERT_TRUE(addSparseFile(folder / (std::string(1, name) + ".flv"), int64_t{1} << 30));
    }
    startWithFolderListed(folder.path());
    for (int i = 0; i < 4; ++i) e2e::pressKey(VK_TAB);
    ASSERT_TRUE(e2e::waitUntil([&] { return program.focus() == mergeButton(); }));

    fileManagersBefore = e2e::fileManagerProcesses();
    e2e::pressKey(VK_SPACE);
    ASSERT_TRUE(e2e::waitUntil([&] { return program.statusText() == texts::kStatusMerging; }));
    e2e::pressKey(VK_TAB);
    EXPECT_TRUE(e2e::waitUntil([&] { return program.focus() == program.control(ui::编辑框1); }))
        << "Tab did not reach the window during the merge";
    e2e::pressKey(VK_ESCAPE);
    DWORD exitCode = 0xDEAD;
    ASSERT_TRUE(program.waitForExit(exitCode, std::chrono::seconds(60)))
        << "Esc did not close the window (a message box: " << program.messageBox().text << ")";
    EXPECT_EQ(exitCode, 0u);
    EXPECT_FALSE(exists(folder / "all.flv"));
}

// The warning, then the program ends by itself with exit code 0; the old all.flv keeps its bytes.
void expectCannotCreate(Program& program, const std::string& output, const std::string& old) {
    program.clickButton(ui::按钮2);
    e2e::MessageBoxView box = program.waitForMessageBox();
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box.text, texts::kBoxCannotCreate);
    EXPECT_EQ(box.title, texts::kBoxFriendlyTitle);
    program.pressOk(box);
    DWORD exitCode = 0xDEAD;
    ASSERT_TRUE(program.waitForExit(exitCode)) << "the program did not end";
    EXPECT_EQ(exitCode, 0u);
    EXPECT_TRUE(readAll(output) == old) << "all.flv was changed";
}

// Drive R: is a read-only file system holding a read-only all.flv (tests/platform/merge_drives.sh):
// a folder that not even root can write to.
TEST_F(MergeTest, AFolderThatCannotBeWrittenEndsTheProgramWithZeroAfterTheWarning) {
    const DWORD attributes = GetFileAttributesA("R:\\all.flv");
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) {
        GTEST_SKIP() << "no read-only drive R:: run through ctest, or tests/platform/merge_drives.sh setup";
    }
    const std::string old = readAll("R:\\all.flv");
    startWithFolderListed("R:");
    ASSERT_EQ(program.entries(), std::vector<std::string>{"R:\\all.flv"});
    expectCannotCreate(program, "R:\\all.flv", old);
}

TEST_F(MergeTest, AnAllFlvHeldOpenElsewhereEndsTheProgramWithZeroAfterTheWarning) {
    const std::string old = pattern(1500, 9);
    ASSERT_TRUE(folder.addFile("part1.flv", pattern(1200, 1)));
    ASSERT_TRUE(folder.addFile("all.flv", old));
    startWithFolderListed(folder.path());
    platform::UniqueFile held(CreateFileA((folder / "all.flv").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    expectCannotCreate(program, folder / "all.flv", old);
}

// Both clicks are queued before the first runs, so the second arrives during the first merge's
// pumps, at a disabled button: it starts nothing, and the first merge ends as if alone.
TEST_F(MergeTest, PressingMergeTwiceRunsOneMerge) {
    ASSERT_TRUE(folder.addFile("part1.flv", pattern(1200, 1)));
    ASSERT_TRUE(folder.addFile("part2.flv", pattern(800, 2)));
    ASSERT_TRUE(folder.addFile("part3.flv", pattern(800, 3)));
    startWithFolderListed(folder.path());
    const std::string expected = expectedOutput();

    fileManagersBefore = e2e::fileManagerProcesses();
    program.clickButton(ui::按钮2);
    program.clickButton(ui::按钮2);
    e2e::MessageBoxView box = program.waitForMessageBox();
    expectBox(box, texts::kBoxMerged, texts::kBoxMergedTitle);
    EXPECT_TRUE(readAll(folder / "all.flv") == expected);
    program.pressOk(box);

    ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(mergeButton()) != FALSE; }));
    ASSERT_TRUE(program.waitForPosted());
    EXPECT_FALSE(program.messageBox()) << "a second merge ran";
    EXPECT_TRUE(program.running());
    EXPECT_TRUE(readAll(folder / "all.flv") == expected);
}

// The close request is queued behind the click, so the merge's first pump dispatches it.
TEST_F(MergeTest, ClosingTheWindowMidMergeEndsWithZeroAndLeavesNoAllFlv) {
    ASSERT_TRUE(folder.addFile("part1.flv", pattern(1200, 1)));
    ASSERT_TRUE(folder.addFile("part2.flv", pattern(800, 2)));
    ASSERT_TRUE(folder.addFile("part3.flv", pattern(800, 3)));
    startWithFolderListed(folder.path());

    fileManagersBefore = e2e::fileManagerProcesses();
    program.clickButton(ui::按钮2);
    program.close();
    DWORD exitCode = 0xDEAD;
    ASSERT_TRUE(program.waitForExit(exitCode)) << "the program did not end (a message box: "
                                                << program.messageBox().text << ")";
    EXPECT_EQ(exitCode, 0u);
    EXPECT_FALSE(exists(folder / "all.flv"));
    EXPECT_TRUE(e2e::endFileManagersStartedSince(fileManagersBefore).empty());
}

// 合并 clicked as a user does (once it is what shows at its place), and the box that follows.
e2e::MessageBoxView clickMergeForBox(const Program& program) {
    std::string covering;
    if (!e2e::clickUncovered(program.control(ui::按钮2), covering)) {
        ADD_FAILURE() << "合并 stayed covered by " << covering;
        return {};
    }
    return program.waitForMessageBox(std::chrono::minutes(3));
}

// The shipped i686 program, started by i686_start.sh under 32-bit Wine (through qemu's i386
// emulation): its window, a typed folder listed, a byte join with the exact bytes, a
// timeline join of segments past 4 GiB, and Esc.
TEST(ShippedProgram, ListsATypedFolderJoinsItBothWaysAndEndsOnEsc) {
    if (!std::getenv("QORVELA_ATTACH")) GTEST_SKIP() << "run by i686_start.sh with a program running";
    Program program;
    ASSERT_TRUE(program.attach(std::chrono::minutes(5))) << "no window captioned as the program";
    EXPECT_TRUE(program.is32Bit()) << "attached to a program that is not the i686 build";
    EXPECT_EQ(e2e::windowText(program.mainWindow()), texts::kCaption);
    EXPECT_EQ(program.statusText(), texts::kStatusStart);

    TempFolder folder("i686");
    ASSERT_TRUE(folder.ok() && folder.addFile("a.flv", pattern(700, 1)) && folder.addFile("B.FLV", pattern(400, 2)) &&
                folder.addFile("c.txt", pattern(50, 3)));
    ASSERT_TRUE(program.typeIntoPathBox(folder.path(), std::chrono::minutes(3)));
    ASSERT_TRUE(e2e::waitUntil([&] { return program.statusText() == texts::kStatusListed; }, std::chrono::minutes(3)))
        << program.statusText();
    const std::vector<std::string> entries = program.entries();
    ASSERT_EQ(entries.size(), 2u);
    const std::string expected = readAll(entries[0]) + readAll(entries[1]).substr(32);

    std::set<DWORD> fileManagersBefore = e2e::fileManagerProcesses();
    e2e::MessageBoxView box = clickMergeForBox(program);
    ASSERT_TRUE(box) << "no message box after 合并 (status \"" << program.statusText() << "\")";
    EXPECT_EQ(box.text, texts::kBoxMerged);
    EXPECT_EQ(box.title, texts::kBoxMergedTitle);
    EXPECT_TRUE(readAll(folder / "all.flv") == expected) << "all.flv differs from the joined segments";
    program.pressOk(box);
    e2e::endFileManagersStartedSince(fileManagersBefore);
    ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(program.control(ui::按钮2)) != FALSE; },
                               std::chrono::minutes(2)));

    // Two segments of just over 2 GiB (sparse: they take no room) that the byte join would break:
    // the question, Yes, and a result past 4 GiB that a 32-bit program must address whole.
    TempFolder segments("i686-timeline");
    e2e::FlvShape shape;
    shape.frames = 260;
    shape.frameBytes = 8 << 20;
    ASSERT_TRUE(segments.ok() && e2e::writeFlv(segments / "a.flv", shape) && e2e::writeFlv(segments / "b.flv", shape));
    PostMessageA(program.mainWindow(), WM_COMMAND, ui::kMenuRemoveAll, 0);
    ASSERT_TRUE(program.waitForPosted(std::chrono::minutes(2)));
    ASSERT_TRUE(program.writePathBox(segments.path(), std::chrono::minutes(3)));
    ASSERT_EQ(program.entryCount(), 2);
    fileManagersBefore = e2e::fileManagerProcesses();
    e2e::MessageBoxView question = clickMergeForBox(program);
    ASSERT_TRUE(question) << "no question (status \"" << program.statusText() << "\")";
    EXPECT_EQ(question.title, texts::kJoinQuestionTitle);
    PostMessageA(question.window, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(question.window, IDYES)));
    ASSERT_TRUE(e2e::waitUntil([&] { return !IsWindow(question.window); }, std::chrono::minutes(2)));
    box = program.waitForMessageBox(std::chrono::minutes(10));
    ASSERT_TRUE(box) << "the timeline join did not end: " << program.statusText();
    // b.flv starts at 0 again: moved to follow a.flv's 260 frames of 40 ms.
    EXPECT_EQ(box.text, std::string(texts::kBoxMerged) + "\nb.flv：时间戳调整 10400 毫秒，接在前一个文件之后");
    const e2e::FlvWalk walk = e2e::walkFlv(segments / "all.flv");
    EXPECT_EQ(walk.problem, "");
    EXPECT_GT(walk.size, int64_t{1} << 32);
    EXPECT_TRUE(walk.startsWithMetadata);
    EXPECT_EQ(walk.scriptTags, 1);
    EXPECT_EQ(walk.evenVideoTimes, 2 * shape.frames);
    // Generous: the join holds its copy window and its index, never the inputs or the output.
    EXPECT_LT(program.peakWorkingSet(), size_t{256} << 20);
    program.pressOk(box);
    e2e::endFileManagersStartedSince(fileManagersBefore);

    ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(program.control(ui::按钮2)) != FALSE; },
                               std::chrono::minutes(2)));
    SetForegroundWindow(program.mainWindow());
    e2e::pressKey(VK_ESCAPE);
    EXPECT_TRUE(program.waitForWindowGone(std::chrono::minutes(2)));
}

}  // namespace
