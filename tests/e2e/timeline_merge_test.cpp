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

class TimelineMergeTest : public e2e::MergeFixture {
protected:
    TimelineMergeTest() : MergeFixture("timeline") {}

    // Segments as a muxer writes them, a.flv, b.flv, c.flv, ...
    void addSegments(const TempFolder& into, int count, FlvShape shape = FlvShape()) {
        for (int i = 0; i < count; ++i) {
            shape.picture = static_cast<uint32_t>(i);
            ASSERT_TRUE(e2e::writeFlv(into / (std::string(1, static_cast<char>('a' + i)) + ".flv"), shape));
        }
    }

    // The folder listed again, as a command writes the path box.
    void list(const std::string& path) {
        ASSERT_TRUE(program.writePathBox(path));
        ASSERT_EQ(program.statusText(), texts::kStatusListed);
    }

    // A user's click on 合并 (a posted BM_CLICK would reach it even while it is disabled).
    void clickMerge() {
        fileManagersBefore = e2e::fileManagerProcesses();
        std::string covering;
        EXPECT_TRUE(e2e::clickUncovered(mergeButton(), covering)) << "合并 stayed covered by " << covering;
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

    // The box after the question, with the expected text and title.
    void expectBox(const std::string& text, const char* title) {
        e2e::MessageBoxView box = program.waitForMessageBox();
        ASSERT_TRUE(box) << "no box";
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.title, title);
        program.pressOk(box);
        ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(mergeButton()) != FALSE; })) << "合并 stays disabled";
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
    // From the path box: 选择, the file list, 合并.
    for (int i = 0; i < 3; ++i) e2e::pressKey(VK_TAB);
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
TEST_F(TimelineMergeTest, AFullDriveFailsNamingTheOutputAndLeavesNoAllFlv) {
    if (GetFileAttributesA("S:\\") == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "no small drive S:: run through ctest, or tests/platform/merge_drives.sh setup";
    }
    TempFolder small = TempFolder::at("S:\\timeline-" + std::to_string(GetCurrentProcessId()));
    ASSERT_TRUE(small.ok());
    FlvShape shape;
    shape.frames = 30;
    shape.frameBytes = 1700;  // three segments of about 51 KiB: room for them, not for their join
    addSegments(small, 3, shape);
    startWithFolderListed(small.path());

    clickMerge();
    pressOn(question(), VK_RETURN);
    e2e::MessageBoxView box = program.waitForMessageBox();
    ASSERT_TRUE(box);
    const std::string start = std::string(texts::kBoxFailed) + "\nall.flv：无法写入（";
    EXPECT_EQ(box.text.compare(0, start.size(), start), 0) << box.text;
    EXPECT_GT(box.text.size(), start.size() + 2) << "no reason given";
    EXPECT_EQ(box.text.substr(box.text.size() - 2), "）");
    EXPECT_EQ(box.title, texts::kBoxFailedTitle);
    EXPECT_FALSE(exists(small / "all.flv")) << "the failed all.flv is left behind";
    program.pressOk(box);
    ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(mergeButton()) != FALSE; }));
    EXPECT_EQ(program.statusText(), texts::kStatusMerging);
}

// Gigabytes to join (sparse files, so they take no room): the status shows the share written
// while the window still takes keys, and closing the window then ends the program with 0 and
// leaves no all.flv. Closed by the close request, then by Esc.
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
            e2e::pressKey(VK_TAB);
            EXPECT_TRUE(e2e::waitUntil([&] { return running.focus() == running.control(ui::编辑框1); }))
                << "Tab did not reach the window during the join";
            e2e::pressKey(VK_ESCAPE);
        } else {
            running.close();
        }
        DWORD exitCode = 0xDEAD;
        ASSERT_TRUE(running.waitForExit(exitCode, std::chrono::seconds(60)))
            << "the program did not end (a box: " << running.messageBox().text << ")";
        EXPECT_EQ(exitCode, 0u);
        EXPECT_FALSE(exists(folder / "all.flv")) << "the unfinished all.flv is left behind";
        EXPECT_TRUE(e2e::endFileManagersStartedSince(fileManagersBefore).empty());
    }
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

    // Lists the folder, answers the question with Enter and gives the box that ends the join.
    std::string joinWithYes(const std::string& name, const std::vector<std::string>& files) {
        const std::string folder = root_ + "\\" + name;
        std::vector<std::string> expected;
        for (const std::string& file : files) expected.push_back(folder + "\\" + file);
        Program program;
        if (!program.start() || !program.writePathBox(folder)) return "<no program>";
        EXPECT_EQ(program.entries(), expected) << "listed in another order than the segments were cut";
        const std::set<DWORD> before = e2e::fileManagerProcesses();
        e2e::clickAt(e2e::middleOf(program.control(ui::按钮2)), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        const e2e::MessageBoxView question = program.waitForMessageBox();
        EXPECT_EQ(question.title, texts::kJoinQuestionTitle);
        e2e::pressKey(VK_RETURN);
        EXPECT_TRUE(e2e::waitUntil([&] { return !IsWindow(question.window); })) << "the question stayed";
        e2e::MessageBoxView box = program.waitForMessageBox();
        EXPECT_EQ(box.title, texts::kBoxMergedTitle);
        program.pressOk(box);
        e2e::endFileManagersStartedSince(before);
        EXPECT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(program.control(ui::按钮2)) != FALSE; }));
        program.close();
        DWORD exitCode = 0xDEAD;
        EXPECT_TRUE(program.waitForExit(exitCode));
        EXPECT_EQ(exitCode, 0u);
        return box.text;
    }

    std::string root_;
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

TEST_F(WindowTimelineClients, ATruncatedSegmentIsNamedWithWhereItStops) {
    const std::string text = joinWithYes("truncated", {"seg_0.flv", "seg_1.flv", "seg_2.flv"});
    EXPECT_TRUE(matchesWithNumbers(text, std::string(texts::kBoxMerged) +
                                             "\nseg_1.flv：从第 # 字节起不完整，其后未合并；时间戳调整 # 毫秒，接在前一个文件之后"
                                             "\nseg_2.flv：时间戳调整 # 毫秒，接在前一个文件之后"))
        << text;
}

}  // namespace
