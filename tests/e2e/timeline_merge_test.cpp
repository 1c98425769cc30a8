// "合并" on FLV segments that each begin with their own header and onMetaData: the question, and
// each of its answers as the user sees them: boxes, status texts, the focus, all.flv on disk and
// the exit code. Lists the byte join serves stay as they were: no question.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/win32_handles.h"
#include "texts/window.h"
#include "tests/e2e/desktop.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/flv_files.h"
#include "tests/e2e/merge_fixture.h"
#include "ui/layout.h"

namespace {

using e2e::FlvShape;
using e2e::Program;
using e2e::TempFolder;

using e2e::exists;
using e2e::namesIn;
using e2e::pattern;
using e2e::readAll;

// The share the status bar shows while the timeline join writes: "正在合并... 37%".
bool showsShare(const std::string& status) {
    const std::string start = std::string(texts::kStatusMerging) + " ";
    if (status.size() < start.size() + 2 || status.compare(0, start.size(), start) != 0 || status.back() != '%') {
        return false;
    }
    const std::string digits = status.substr(start.size(), status.size() - start.size() - 1);
    return digits.size() <= 3 && digits.find_first_not_of("0123456789") == std::string::npos;
}

// The failure box's line: the file's name, what went wrong, and the system's reason in brackets.
void expectFailureLine(const std::string& box, const std::string& start) {
    EXPECT_EQ(box.compare(0, start.size(), start), 0) << box;
    EXPECT_GT(box.size(), start.size() + 2) << "no reason given";
    EXPECT_EQ(box.substr(box.size() - 2), "）") << box;
}

class TimelineMergeTest : public e2e::MergeFixture {
protected:
    TimelineMergeTest() : MergeFixture("timeline") {}

    // The folder listed again, as a command writes the path box.
    void list(const std::string& path) {
        ASSERT_TRUE(program.writePathBox(path));
        ASSERT_EQ(program.statusText(), texts::kStatusListed);
    }

    // The question, waited for and checked: its title, its text, its icon, Yes, No and Cancel
    // with Yes the default, no owner, and the window disabled behind it.
    e2e::MessageBoxView question() {
        e2e::MessageBoxView box = program.waitForMessageBox();
        EXPECT_TRUE(box) << "no question";
        if (!box) return box;
        EXPECT_EQ(box.title, texts::kJoinQuestionTitle);
        EXPECT_EQ(box.text, texts::kJoinQuestion);
        for (int button : {IDYES, IDNO, IDCANCEL}) EXPECT_NE(GetDlgItem(box.window, button), nullptr) << button;
        EXPECT_EQ(GetDlgItem(box.window, IDOK), nullptr);
        EXPECT_EQ(GetWindowLongW(GetDlgItem(box.window, IDYES), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON)
            << "Yes is not the default button";
        EXPECT_EQ(GetWindow(box.window, GW_OWNER), nullptr);
        EXPECT_FALSE(IsWindowEnabled(program.mainWindow())) << "the question is not task-modal";
        const HWND icon = e2e::iconOf(box.window);
        EXPECT_NE(icon, nullptr) << "the question has no icon";
        if (icon) {
            e2e::waitUntil([&] { return e2e::showsIcon(icon, IDI_QUESTION); }, std::chrono::milliseconds(3000));
            EXPECT_TRUE(e2e::showsIcon(icon, IDI_QUESTION)) << "not the question icon";
        }
        return box;
    }

    // The question answered as a user does, by a key (Enter takes the default button) or a
    // click on one of its buttons; returns once it has gone.
    void pressOn(const e2e::MessageBoxView& box, WORD key) {
        ASSERT_TRUE(box);
        e2e::pressKey(key);
        ASSERT_TRUE(e2e::waitUntil([&] { return !IsWindow(box.window); })) << "the question stayed";
    }
    void clickOn(const e2e::MessageBoxView& box, int button) {
        ASSERT_TRUE(box);
        e2e::clickAt(e2e::middleOf(GetDlgItem(box.window, button)), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        ASSERT_TRUE(e2e::waitUntil([&] { return !IsWindow(box.window); })) << "the question stayed";
    }

    // A timeline join of gigabytes (sparse segments of 8 MiB frames, so they take no room), started
    // as a user starts it: the folder listed, 合并, Yes.
    void startLargeJoin(int segments, int frames) {
        FlvShape shape;
        shape.frames = frames;
        shape.frameBytes = 8 << 20;
        addSegments(folder, segments, shape);
        startWithFolderListed(folder.path());
        clickMerge();
        pressOn(question(), VK_RETURN);
    }

    // 合并, Yes, and the failure box, its line beginning with `start` and ending in the system's
    // reason in brackets; once it is answered, 合并 is usable again.
    void yesFailsWith(const std::string& start) {
        clickMerge();
        pressOn(question(), VK_RETURN);
        e2e::MessageBoxView box = program.waitForMessageBox();
        ASSERT_TRUE(box);
        expectFailureLine(box.text, std::string(texts::kBoxFailed) + "\n" + start);
        EXPECT_EQ(box.title, texts::kBoxFailedTitle);
        program.pressOk(box);
        ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(mergeButton()) != FALSE; }));
    }
};

// Cancel, then Esc: each time nothing is written, the old all.flv keeps its bytes, the status does
// not change, and 合并 is usable again with the focus back on it.
TEST_F(TimelineMergeTest, CancelOrEscOnTheQuestionWritesNothingAndGivesTheFocusBack) {
    addSegments(folder, 3);
    const std::string old = pattern(1500, 7);
    ASSERT_TRUE(folder.addFile("all.flv", old));
    startWithFolderListed(folder.path());
    ASSERT_EQ(program.entryCount(), 4);
    // From the path box: 选择, 合并为 MP4, the file list, 合并.
    for (int i = 0; i < 4; ++i) e2e::pressKey(VK_TAB);
    ASSERT_TRUE(e2e::waitUntil([&] { return program.focus() == mergeButton(); }));
    fileManagersBefore = e2e::fileManagerProcesses();

    for (const char* answer : {"Cancel", "Esc"}) {
        SCOPED_TRACE(answer);
        e2e::pressKey(VK_SPACE);
        if (std::string(answer) == "Esc") {
            pressOn(question(), VK_ESCAPE);
        } else {
            clickOn(question(), IDCANCEL);
        }
        ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(mergeButton()) != FALSE; })) << "合并 stays disabled";
        EXPECT_TRUE(IsWindowEnabled(program.mainWindow()));
        EXPECT_TRUE(e2e::waitUntil([&] { return program.focus() == mergeButton(); }))
            << "the focus is on " << e2e::className(program.focus());
        ASSERT_TRUE(program.waitForPosted());
        EXPECT_FALSE(program.messageBox()) << "a box after the answer: " << program.messageBox().text;
        EXPECT_EQ(program.statusText(), texts::kStatusListed);
        EXPECT_TRUE(readAll(folder / "all.flv") == old) << "all.flv was changed";
        EXPECT_TRUE(program.running());
    }
    EXPECT_TRUE(e2e::endFileManagersStartedSince(fileManagersBefore).empty());
}

TEST_F(TimelineMergeTest, NoRunsTheByteJoinAsBefore) {
    addSegments(folder, 3);
    startWithFolderListed(folder.path());
    const std::string expected = e2e::joinOf(program.entries());

    clickMerge();
    clickOn(question(), IDNO);
    expectBox(texts::kBoxMerged, texts::kBoxMergedTitle);
    EXPECT_EQ(program.statusText(), texts::kStatusMerged);
    EXPECT_TRUE(readAll(folder / "all.flv") == expected) << "all.flv is not the byte join";
}

// Enter takes the default, Yes: each segment starts at 0 again, and its line says how far it was
// moved; an empty file (an aborted download) adds nothing, and its line says so. Then the same
// folder again, as a user merges twice: the first result is listed now, left out with a line
// saying so, and the second result is the first.
TEST_F(TimelineMergeTest, YesJoinsAlongOneTimelineAndASecondJoinLeavesTheFirstResultOut) {
    FlvShape shape;
    shape.frames = 60;
    addSegments(folder, 3, shape);
    ASSERT_TRUE(folder.addFile("d.flv", ""));
    startWithFolderListed(folder.path());
    const std::string output = folder / "all.flv";
    const std::map<std::string, std::string> lines = {
        {output, "all.flv：是合并结果本身，未合并"},
        {folder / "b.flv", "b.flv：时间戳调整 2400 毫秒，接在前一个文件之后"},
        {folder / "c.flv", "c.flv：时间戳调整 4800 毫秒，接在前一个文件之后"},
        {folder / "d.flv", "d.flv：不含任何标签（0 字节），未合并"},
    };
    // The box's text when the join names the files listed, in the list's order.
    auto boxText = [&] {
        std::string text = texts::kBoxMerged;
        for (const std::string& entry : program.entries()) {
            if (lines.count(entry)) text += "\n" + lines.at(entry);
        }
        return text;
    };

    clickMerge();
    pressOn(question(), VK_RETURN);
    e2e::MessageBoxView box = program.waitForMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box.text, boxText());
    EXPECT_EQ(box.title, texts::kBoxMergedTitle);
    EXPECT_EQ(program.statusText(), texts::kStatusMerged);
    const std::vector<std::string> started = e2e::endFileManagersStartedSince(fileManagersBefore);
    EXPECT_EQ(started, std::vector<std::string>{"explorer /n,/select,\"" + output + "\""});
    program.pressOk(box);
    ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(mergeButton()) != FALSE; }));

    const e2e::FlvWalk walk = e2e::walkFlv(output);
    EXPECT_EQ(walk.problem, "");
    EXPECT_TRUE(walk.startsWithMetadata);
    EXPECT_EQ(walk.scriptTags, 1) << "the later segments' onMetaData are still there";
    EXPECT_EQ(walk.videoTags, 3 * shape.frames);
    EXPECT_EQ(walk.evenVideoTimes, 3 * shape.frames) << "the timeline does not run on from segment to segment";
    const std::string first = readAll(output);

    PostMessageA(program.mainWindow(), WM_COMMAND, ui::kMenuRemoveAll, 0);
    ASSERT_TRUE(program.waitForPosted());
    list(folder.path());
    ASSERT_EQ(program.entryCount(), 5);
    clickMerge();
    pressOn(question(), VK_RETURN);
    expectBox(boxText(), texts::kBoxMergedTitle);
    EXPECT_TRUE(readAll(output) == first) << "the second join differs from the first";
}

// What the byte join was made for, and lists it cannot break because not every file is FLV:
// "合并" joins at once, with the same bytes and boxes as ever.
TEST_F(TimelineMergeTest, NoQuestionForPiecesMadeForTheByteJoinOrFilesThatAreNotFlv) {
    FlvShape piece;
    piece.forByteJoin = true;
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, FlvShape>> flv;
        const char* text;  // a file of text named this, or none
    };
    const Case cases[] = {
        {"pieces made for the byte join", {{"p1.flv", piece}, {"p2.flv", piece}, {"p3.flv", piece}}, nullptr},
        {"segments and a file that is not FLV", {{"s1.flv", FlvShape()}, {"s2.flv", FlvShape()}}, "s3.flv"},
        {"one segment", {{"s1.flv", FlvShape()}}, nullptr},
    };
    ASSERT_TRUE(program.start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder files("no-question");
        for (const auto& [name, shape] : c.flv) {
            ASSERT_TRUE(e2e::writeFlv(files / name, shape));
        }
        if (c.text) {
            ASSERT_TRUE(files.addFile(c.text, pattern(3000, 5)));
        }
        PostMessageA(program.mainWindow(), WM_COMMAND, ui::kMenuRemoveAll, 0);
        ASSERT_TRUE(program.waitForPosted());
        list(files.path());
        const std::string expected = e2e::joinOf(program.entries());

        clickMerge();
        expectBox(texts::kBoxMerged, texts::kBoxMergedTitle);
        EXPECT_TRUE(readAll(files / "all.flv") == expected) << "all.flv is not the byte join";
        e2e::endFileManagersStartedSince(fileManagersBefore);
    }
}

// A segment made for the timeline join that is damaged at its end: joined up to its last whole
// tag, its line naming where it stops, then how it was moved to follow the file before.
TEST_F(TimelineMergeTest, ADamagedSegmentIsJoinedToItsLastWholeTagAndNamedWithWhereItStops) {
    FlvShape shape;
    addSegments(folder, 3, shape);
    // Cut b.flv in the middle of its 31st frame's payload.
    const int64_t frameTag = 11 + int64_t{shape.frameBytes} + 4;
    const int64_t firstFrame = e2e::flvLength(shape) - shape.frames * frameTag;
    const int64_t damagedAt = firstFrame + 30 * frameTag;
    {
        platform::UniqueFile b(CreateFileA((folder / "b.flv").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        LARGE_INTEGER cut;
        cut.QuadPart = damagedAt + 11 + shape.frameBytes / 2;
        ASSERT_TRUE(b && SetFilePointerEx(b.get(), cut, nullptr, FILE_BEGIN) && SetEndOfFile(b.get()));
    }
    startWithFolderListed(folder.path());

    clickMerge();
    pressOn(question(), VK_RETURN);
    expectBox(std::string(texts::kBoxMerged) + "\nb.flv：从第 " + std::to_string(damagedAt) +
                  " 字节起不完整，其后未合并；时间戳调整 2000 毫秒，接在前一个文件之后\nc.flv：时间戳调整 3200 毫秒，接在前一个文件之后",
              texts::kBoxMergedTitle);
    const e2e::FlvWalk walk = e2e::walkFlv(folder / "all.flv");
    EXPECT_EQ(walk.problem, "");
    EXPECT_EQ(walk.videoTags, 2 * shape.frames + 30);
    EXPECT_EQ(walk.evenVideoTimes, walk.videoTags);
}

// A file changed into something else while the question is up: the join names it, writes
// nothing, and the all.flv of an earlier run keeps its bytes.
TEST_F(TimelineMergeTest, AFileThatIsNoLongerFlvFailsNamingItAndWritesNothing) {
    addSegments(folder, 3);
    const std::string old = pattern(2000, 3);
    ASSERT_TRUE(folder.addFile("all.flv", old));
    startWithFolderListed(folder.path());

    clickMerge();
    const e2e::MessageBoxView box = question();
    ASSERT_TRUE(DeleteFileA((folder / "b.flv").c_str()));
    ASSERT_TRUE(folder.addFile("b.flv", pattern(5000, 4)));
    pressOn(box, VK_RETURN);
    expectBox(std::string(texts::kBoxFailed) + "\nb.flv：不是 FLV 文件，未写入任何内容",
              texts::kBoxFailedTitle);
    EXPECT_TRUE(readAll(folder / "all.flv") == old) << "all.flv was changed";
    EXPECT_TRUE(e2e::endFileManagersStartedSince(fileManagersBefore).empty()) << "a failure started the file manager";
}

// Drive S: holds 256 KiB (tests/platform/merge_drives.sh): the segments fit, their join does not.
// The all.flv of an earlier join keeps its bytes, and nothing else is left.
TEST_F(TimelineMergeTest, AFullDriveFailsNamingTheOutputAndTheEarlierResultKeepsItsBytes) {
    if (GetFileAttributesA("S:\\") == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "no small drive S:: run through ctest, or tests/platform/merge_drives.sh setup";
    }
    TempFolder small = TempFolder::at("S:\\timeline-" + std::to_string(GetCurrentProcessId()));
    ASSERT_TRUE(small.ok());
    FlvShape shape;
    shape.frames = 30;
    shape.frameBytes = 1700;  // three segments of about 51 KiB: room for them, not for their join
    addSegments(small, 3, shape);
    const std::string earlier = pattern(2000, 3);
    ASSERT_TRUE(small.addFile("all.flv", earlier));
    startWithFolderListed(small.path());

    yesFailsWith("all.flv：无法写入（");
    EXPECT_TRUE(readAll(small / "all.flv") == earlier) << "the earlier all.flv lost its bytes";
    EXPECT_EQ(namesIn(small.path()), (std::set<std::string>{"a.flv", "b.flv", "c.flv", "all.flv"}));
    EXPECT_EQ(program.statusText(), texts::kStatusMerging);
}

// An all.flv that the user keeps (read-only or hidden) is not replaced: the timeline join fails
// as it fails otherwise, naming the file and the system's reason, and the window stays.
TEST_F(TimelineMergeTest, AnAllFlvThatMayNotBeReplacedFailsTheJoinAndTheWindowStays) {
    addSegments(folder, 3);
    const std::string earlier = pattern(2000, 3);
    for (const DWORD attribute : {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_HIDDEN}}) {
        SCOPED_TRACE(attribute == FILE_ATTRIBUTE_READONLY ? "read-only" : "hidden");
        SetFileAttributesA((folder / "all.flv").c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA((folder / "all.flv").c_str());
        ASSERT_TRUE(folder.addFile("all.flv", earlier, attribute));
        if (!program.running()) startWithFolderListed(folder.path());

        yesFailsWith("all.flv：无法写入（");
        EXPECT_TRUE(program.running()) << "the program ended";
        EXPECT_TRUE(readAll(folder / "all.flv") == earlier) << "all.flv was changed";
        EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"a.flv", "b.flv", "c.flv", "all.flv"}));
    }
    SetFileAttributesA((folder / "all.flv").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Gigabytes to join (sparse files, so they take no room): the status shows the share written
// while the window still takes keys, and closing the window then ends the program with 0 and
// leaves nothing of the join behind. Closed by the close request, then by Esc.
TEST_F(TimelineMergeTest, ALongJoinShowsItsShareAndClosingTheWindowLeavesNoAllFlv) {
    FlvShape shape;
    shape.frames = 128;
    shape.frameBytes = 8 << 20;  // 1 GiB a segment
    addSegments(folder, 4, shape);
    for (const char* how : {"close", "Esc"}) {
        SCOPED_TRACE(how);
        Program running;
        ASSERT_TRUE(running.start());
        ASSERT_TRUE(running.writePathBox(folder.path()));
        fileManagersBefore = e2e::fileManagerProcesses();
        e2e::clickAt(e2e::middleOf(running.control(ui::按钮2)), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        pressOn(running.waitForMessageBox(), VK_RETURN);
        std::string status;
        EXPECT_TRUE(e2e::waitUntil([&] { return showsShare(status = running.statusText()); }))
            << "the status never showed the share: " << status;
        if (std::string(how) == "Esc") {
            // Every control Tab could reach is held while the join runs: the window keeps the
            // focus, so its keys still reach it.
            e2e::pressKey(VK_TAB);
            ASSERT_TRUE(running.waitForPosted());
            EXPECT_EQ(running.focus(), running.mainWindow()) << "the focus is on " << e2e::className(running.focus());
            e2e::pressKey(VK_ESCAPE);
        } else {
            running.close();
        }
        DWORD exitCode = 0xDEAD;
        ASSERT_TRUE(running.waitForExit(exitCode, std::chrono::seconds(60)))
            << "the program did not end (a box: " << running.messageBox().text << ")";
        EXPECT_EQ(exitCode, 0u);
        EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"a.flv", "b.flv", "c.flv", "d.flv"}))
            << "the unfinished result is left behind";
        EXPECT_TRUE(e2e::endFileManagersStartedSince(fileManagersBefore).empty());
    }
}

// A player holds the unfinished file open when the window is closed mid-join: it cannot be
// deleted, and the program says so, naming it, before it ends.
TEST_F(TimelineMergeTest, ClosingMidJoinTellsOfAnUnfinishedFileThatCannotBeDeleted) {
    startLargeJoin(4, 128);  // 4 GiB
    const std::set<std::string> inputs = {"a.flv", "b.flv", "c.flv", "d.flv"};
    std::string unfinished;
    ASSERT_TRUE(e2e::waitUntil([&] {
        for (const std::string& name : namesIn(folder.path())) {
            if (!inputs.count(name)) unfinished = name;
        }
        return !unfinished.empty() && showsShare(program.statusText());
    })) << "the join never got under way";
    // As a player opens a file: reading, letting others read and write, not delete.
    platform::UniqueFile player(CreateFileA((folder / unfinished).c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(player) << GetLastError();

    program.close();
    e2e::MessageBoxView box = program.waitForMessageBox();
    ASSERT_TRUE(box) << "nothing told of " << unfinished;
    expectFailureLine(box.text, std::string(texts::kBoxFailed) + "\n" + unfinished + "：未能删除（");
    EXPECT_EQ(box.title, texts::kBoxFailedTitle);
    program.pressOk(box);
    DWORD exitCode = 0xDEAD;
    ASSERT_TRUE(program.waitForExit(exitCode, std::chrono::seconds(60)));
    EXPECT_EQ(exitCode, 0u);
    player.reset();
    EXPECT_TRUE(DeleteFileA((folder / unfinished).c_str()));
}

// From the click on 合并 to the box, the list, the path box, 选择, 合并为 MP4 and the list's commands do
// nothing: the join is what was listed at the click, and the box names only files listed.
TEST_F(TimelineMergeTest, TheListThePathBoxAndChooseAreInertWhileTheJoinRuns) {
    TempFolder other("other");
    ASSERT_TRUE(other.ok());
    addSegments(other, 2);
    startLargeJoin(4, 128);  // 4 GiB
    const std::vector<std::string> listed = program.entries();
    ASSERT_EQ(listed.size(), 4u);
    ASSERT_TRUE(e2e::waitUntil([&] { return showsShare(program.statusText()); })) << program.statusText();

    for (int id : {ui::编辑框1, ui::按钮1, ui::列表框1, ui::选择框1}) {
        EXPECT_FALSE(IsWindowEnabled(program.control(id))) << "control " << id << " is usable during the join";
    }
    SendMessageA(program.control(ui::列表框1), LB_SETCURSEL, 1, 0);
    PostMessageA(program.mainWindow(), WM_COMMAND, ui::kMenuRemove, 0);
    PostMessageA(program.mainWindow(), WM_COMMAND, ui::kMenuRemoveAll, 0);
    program.clickButton(ui::按钮1);
    ASSERT_TRUE(program.typeIntoPathBox("x"));
    program.writePathBox(other.path());
    ASSERT_TRUE(program.waitForPosted());
    // A folder dragged from another program onto the list is turned away.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    {
        e2e::DragData data(CF_HDROP, e2e::DragData::fileList({other.path()}));
        e2e::DragSource source(e2e::middleOf(program.control(ui::列表框1)));
        DWORD effect = DROPEFFECT_NONE;
        e2e::dragOnto(&data, source, effect);
        EXPECT_FALSE(source.feedback().empty()) << "the drag never reached the window";
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
        for (DWORD shown : source.feedback()) EXPECT_EQ(shown, static_cast<DWORD>(DROPEFFECT_NONE));
    }
    OleUninitialize();
    ASSERT_TRUE(program.waitForPosted());
    EXPECT_FALSE(program.messageBox()) << "a dialog during the join: " << program.messageBox().title;
    EXPECT_EQ(program.entries(), listed);
    EXPECT_EQ(program.text(ui::编辑框1), folder.path());
    EXPECT_TRUE(showsShare(program.statusText())) << program.statusText();

    program.close();
    DWORD exitCode = 0xDEAD;
    ASSERT_TRUE(program.waitForExit(exitCode, std::chrono::seconds(60)));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_FALSE(exists(other / "all.flv"));
}

// The join ends while the About box runs its own loop; the window is then closed: the result is
// whole, and it stays.
TEST_F(TimelineMergeTest, AJoinThatEndsWhileAnotherBoxIsUpKeepsItsResultWhenTheWindowCloses) {
    startLargeJoin(3, 64);  // 1.5 GiB
    const size_t inputs = 3;
    PostMessageA(program.mainWindow(), WM_COMMAND, ui::kMenuAbout, 0);
    e2e::MessageBoxView about = program.waitForMessageBox();
    ASSERT_TRUE(about);
    ASSERT_EQ(about.title, texts::kAboutTitle);
    // Finished: one file besides the inputs, all.flv, its size settled.
    const std::string output = folder / "all.flv";
    int64_t lastSize = -1;
    int steady = 0;
    ASSERT_TRUE(e2e::waitUntil(
        [&] {
            const std::set<std::string> names = namesIn(folder.path());
            if (names.size() != inputs + 1 || !names.count("all.flv")) return false;
            const int64_t size = e2e::walkFlv(output).size;
            steady = size == lastSize ? steady + 1 : 0;
            lastSize = size;
            Sleep(200);
            return steady >= 5;
        },
        std::chrono::seconds(120)))
        << "the join did not end";
    EXPECT_TRUE(IsWindow(about.window)) << "the About box went before the test closed the window";

    program.close();
    DWORD exitCode = 0xDEAD;
    ASSERT_TRUE(program.waitForExit(exitCode, std::chrono::seconds(60)));
    EXPECT_EQ(exitCode, 0u);
    ASSERT_TRUE(exists(output)) << "the finished all.flv was deleted";
    const e2e::FlvWalk walk = e2e::walkFlv(output);
    EXPECT_EQ(walk.problem, "");
    EXPECT_EQ(walk.videoTags, 3 * 64);
}

// Segments that ffmpeg cut, prepared and judged by tests/e2e/window_clients.py, which runs these
// with QORVELA_CLIENT_SEGMENTS naming its folder: the joins are left there for ffmpeg, ffprobe,
// flvmeta and GStreamer.
class WindowTimelineClients : public ::testing::Test {
protected:
    void SetUp() override {
        const char* segments = std::getenv("QORVELA_CLIENT_SEGMENTS");
        if (!segments) GTEST_SKIP() << "run by tests/e2e/window_clients.py";
        root_ = e2e::windowsPath(segments);
    }

    // Lists the folder, answers the question with Enter (or, as MP4, checks "合并为 MP4" first and
    // is asked nothing) and gives the box that ends the join.
    std::string joinWithYes(const std::string& name, const std::vector<std::string>& files) {
        return join(name, files, false);
    }
    std::string joinAsMp4(const std::string& name, const std::vector<std::string>& files) {
        return join(name, files, true);
    }

    std::string root_;

private:
    std::string join(const std::string& name, const std::vector<std::string>& files, bool asMp4) {
        const std::string folder = root_ + "\\" + name;
        std::vector<std::string> expected;
        for (const std::string& file : files) expected.push_back(folder + "\\" + file);
        Program program;
        if (!program.start() || !program.writePathBox(folder)) return "<no program>";
        EXPECT_EQ(program.entries(), expected) << "listed in another order than the segments were cut";
        const std::set<DWORD> before = e2e::fileManagerProcesses();
        if (asMp4) {
            e2e::clickAt(e2e::middleOf(program.control(ui::选择框1)), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
            EXPECT_TRUE(e2e::waitUntil(
                [&] { return SendMessageA(program.control(ui::选择框1), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
        }
        e2e::clickAt(e2e::middleOf(program.control(ui::按钮2)), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        if (!asMp4) {
            const e2e::MessageBoxView question = program.waitForMessageBox();
            EXPECT_EQ(question.title, texts::kJoinQuestionTitle);
            e2e::pressKey(VK_RETURN);
            EXPECT_TRUE(e2e::waitUntil([&] { return !IsWindow(question.window); })) << "the question stayed";
        }
        e2e::MessageBoxView box = program.waitForMessageBox(std::chrono::seconds(60));
        EXPECT_EQ(box.title, texts::kBoxMergedTitle) << box.text;
        program.pressOk(box);
        e2e::endFileManagersStartedSince(before);
        EXPECT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(program.control(ui::按钮2)) != FALSE; }));
        program.close();
        DWORD exitCode = 0xDEAD;
        EXPECT_TRUE(program.waitForExit(exitCode));
        EXPECT_EQ(exitCode, 0u);
        return box.text;
    }
};

// True when `text` is `pattern` with each '#' standing for a number (no byte of a GBK character
// is '#').
bool matchesWithNumbers(const std::string& text, const std::string& pattern) {
    size_t at = 0;
    for (size_t from = 0;;) {
        const size_t mark = pattern.find('#', from);
        const std::string literal = pattern.substr(from, mark == std::string::npos ? std::string::npos : mark - from);
        if (text.compare(at, literal.size(), literal) != 0) return false;
        at += literal.size();
        if (mark == std::string::npos) return at == text.size();
        const size_t digits = text.find_first_not_of("0123456789", at);
        const size_t end = digits == std::string::npos ? text.size() : digits;
        if (end == at) return false;
        at = end;
        from = mark + 1;
    }
}

TEST_F(WindowTimelineClients, SegmentsThatEachRestartAtZeroAreAskedAboutAndJoinedEachNamedWithItsMove) {
    const std::string text = joinWithYes("reset", {"seg_0.flv", "seg_1.flv", "seg_2.flv"});
    EXPECT_TRUE(matchesWithNumbers(text, std::string(texts::kBoxMerged) +
                                             "\nseg_1.flv：时间戳调整 # 毫秒，接在前一个文件之后"
                                             "\nseg_2.flv：时间戳调整 # 毫秒，接在前一个文件之后"))
        << text;
}

TEST_F(WindowTimelineClients, CheckedAsMp4SegmentsAreJoinedIntoAllMp4WithNoQuestion) {
    const std::string text = joinAsMp4("mp4", {"seg_0.flv", "seg_1.flv", "seg_2.flv"});
    EXPECT_TRUE(matchesWithNumbers(text, std::string(texts::kBoxMerged) +
                                             "\nseg_1.flv：时间戳调整 # 毫秒，接在前一个文件之后"
                                             "\nseg_2.flv：时间戳调整 # 毫秒，接在前一个文件之后"))
        << text;
}

TEST_F(WindowTimelineClients, ATruncatedSegmentIsNamedWithWhereItStops) {
    const std::string text = joinWithYes("truncated", {"seg_0.flv", "seg_1.flv", "seg_2.flv"});
    EXPECT_TRUE(matchesWithNumbers(text, std::string(texts::kBoxMerged) +
                                             "\nseg_1.flv：从第 # 字节起不完整，其后未合并；时间戳调整 # 毫秒，接在前一个文件之后"
                                             "\nseg_2.flv：时间戳调整 # 毫秒，接在前一个文件之后"))
        << text;
}

}  // namespace
