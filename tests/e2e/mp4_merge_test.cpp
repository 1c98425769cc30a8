// "合并为 MP4": checked, "合并" asks nothing and runs the timeline join into the folder's all.mp4,
// with the boxes, status texts, file manager and close rule of the timeline join into all.flv;
// unchecked, everything is as before (the question). What the user sees and what lands on disk.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "platform/win32_handles.h"
#include "texts/window.h"
#include "tests/e2e/desktop.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/flv_files.h"
#include "tests/e2e/merge_fixture.h"
#include "tests/e2e/mp4_files.h"
#include "ui/layout.h"

namespace {

using e2e::FlvShape;
using e2e::Program;
using e2e::TempFolder;

using e2e::namesIn;
using e2e::pattern;
using e2e::readAll;

bool checked(HWND box) {
    DWORD_PTR state = 0;
    SendMessageTimeoutA(box, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
    return state == BST_CHECKED;
}

// ftyp first, then the one moov before the one mdat: a player reads the index before the media,
// and a browser starts playing before the download ends.
void expectIndexFirst(const e2e::Mp4Walk& walk) {
    EXPECT_EQ(walk.problem, "");
    ASSERT_FALSE(walk.top.empty());
    EXPECT_EQ(walk.top.front(), "ftyp");
    EXPECT_EQ(std::count(walk.top.begin(), walk.top.end(), "moov"), 1);
    EXPECT_EQ(std::count(walk.top.begin(), walk.top.end(), "mdat"), 1);
    EXPECT_LT(std::find(walk.top.begin(), walk.top.end(), "moov"), std::find(walk.top.begin(), walk.top.end(), "mdat"))
        << "the index comes after the media";
}

class Mp4MergeTest : public e2e::MergeFixture {
protected:
    Mp4MergeTest() : MergeFixture("mp4") {}

    // A segment as a muxer writes it, with its decoder configuration.
    static FlvShape segment(int frames = 50) {
        FlvShape shape;
        shape.frames = frames;
        shape.decoderConfig = true;
        return shape;
    }

    HWND mp4Box() const { return program.control(ui::选择框1); }

    // A user's click on the check box; returns once it shows the state asked for.
    void setMp4(bool wanted) {
        std::string covering;
        ASSERT_TRUE(e2e::clickUncovered(mp4Box(), covering)) << "合并为 MP4 stayed covered by " << covering;
        ASSERT_TRUE(e2e::waitUntil([&] { return checked(mp4Box()) == wanted; })) << "the check box did not follow the click";
    }

    // The box that ends the join, as the fixture has it, and the check box still checked.
    void expectBox(const std::string& text, const char* title) {
        MergeFixture::expectBox(text, title);
        EXPECT_TRUE(checked(mp4Box()));
    }
};

// Checked: no question, all.mp4 whole with its index first, selected in the file manager; the
// all.flv of an earlier join is listed and left out, so its frames are not joined twice, and keeps
// its bytes. The same folder again gives the same file, and all.mp4 is never listed. Unchecked
// again, "合并" asks as before.
TEST_F(Mp4MergeTest, CheckedMergeAsksNothingAndJoinsIntoAllMp4LeavingTheEarlierAllFlvOut) {
    const FlvShape shape = segment(60);
    addSegments(folder, 3, shape);
    FlvShape joined = segment(180);
    ASSERT_TRUE(e2e::writeFlv(folder / "all.flv", joined));
    const std::string earlierFlv = readAll(folder / "all.flv");
    startWithFolderListed(folder.path());
    const std::vector<std::string> listed = program.entries();
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_FALSE(checked(mp4Box())) << "checked at start";

    const std::string output = folder / "all.mp4";
    std::string text = texts::kBoxMerged;
    for (const std::string& entry : listed) {
        if (entry == folder / "all.flv") text += "\nall.flv：是之前合并的结果 all.flv，未合并";
        if (entry == folder / "b.flv") text += "\nb.flv：时间戳调整 2400 毫秒，接在前一个文件之后";
        if (entry == folder / "c.flv") text += "\nc.flv：时间戳调整 4800 毫秒，接在前一个文件之后";
    }
    setMp4(true);
    std::string first;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        clickMerge();
        e2e::MessageBoxView box = program.waitForMessageBox();
        ASSERT_TRUE(box) << "no box";
        EXPECT_NE(box.title, texts::kJoinQuestionTitle) << "a question with 合并为 MP4 checked";
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.title, texts::kBoxMergedTitle);
        EXPECT_EQ(program.statusText(), texts::kStatusMerged);
        EXPECT_EQ(e2e::endFileManagersStartedSince(fileManagersBefore),
                  std::vector<std::string>{"explorer /n,/select,\"" + output + "\""});
        program.pressOk(box);
        ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(mergeButton()) != FALSE; }));

        const e2e::Mp4Walk walk = e2e::walkMp4(output);
        expectIndexFirst(walk);
        EXPECT_EQ(walk.tracks, (std::vector<e2e::Mp4Track>{{"vide", 3 * shape.frames}}))
            << "not the three segments' frames, once each";
        EXPECT_TRUE(readAll(folder / "all.flv") == earlierFlv) << "all.flv was changed";
        EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"a.flv", "b.flv", "c.flv", "all.flv", "all.mp4"}));
        if (round == 1) first = readAll(output);
        EXPECT_TRUE(readAll(output) == first) << "the second join differs from the first";

        // Listed again, as a user does before a second join: all.mp4 is no *.flv.
        PostMessageA(program.mainWindow(), WM_COMMAND, ui::kMenuRemoveAll, 0);
        ASSERT_TRUE(program.waitForPosted());
        ASSERT_TRUE(program.writePathBox(folder.path()));
        EXPECT_EQ(program.entries(), listed);
        EXPECT_TRUE(checked(mp4Box())) << "listing the folder again unchecked the box";
    }

    setMp4(false);
    clickMerge();
    e2e::MessageBoxView question = program.waitForMessageBox();
    ASSERT_TRUE(question) << "no question once unchecked";
    EXPECT_EQ(question.title, texts::kJoinQuestionTitle);
    e2e::pressKey(VK_ESCAPE);
    ASSERT_TRUE(e2e::waitUntil([&] { return !IsWindow(question.window); }));
    ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(mergeButton()) != FALSE; }));
    EXPECT_TRUE(readAll(output) == first);
    EXPECT_TRUE(readAll(folder / "all.flv") == earlierFlv);
}

// An all.flv listed alone is what the user asks to have as an MP4: it is joined.
TEST_F(Mp4MergeTest, AnAllFlvListedAloneBecomesAllMp4) {
    const FlvShape joined = segment(75);
    ASSERT_TRUE(e2e::writeFlv(folder / "all.flv", joined));
    startWithFolderListed(folder.path());
    setMp4(true);
    clickMerge();
    expectBox(texts::kBoxMerged, texts::kBoxMergedTitle);
    const e2e::Mp4Walk walk = e2e::walkMp4(folder / "all.mp4");
    expectIndexFirst(walk);
    EXPECT_EQ(walk.tracks, (std::vector<e2e::Mp4Track>{{"vide", joined.frames}}));
}

// A listed file the join cannot put into an MP4 stops it before anything is written: "合并失败！"
// names it and why, and the all.mp4 of an earlier join keeps its bytes.
TEST_F(Mp4MergeTest, AFileAnMp4CannotTakeFailsNamingItAndTheEarlierAllMp4KeepsItsBytes) {
    FlvShape vp6 = segment();
    vp6.videoCodec = 4;
    vp6.decoderConfig = false;
    FlvShape speex = segment();
    speex.audioCodec = 11;
    struct Case {
        const char* what;
        FlvShape shape;     // b.flv as this
        bool text;          // b.flv a file of text instead
        const char* line;
    };
    const Case cases[] = {
        {"not FLV", FlvShape(), true, "b.flv：不是 FLV 文件，未写入任何内容"},
        {"VP6 video", vp6, false, "b.flv：视频编码 On2 VP6 无法写入 MP4，未写入任何内容"},
        {"Speex sound", speex, false, "b.flv：音频编码 Speex 无法写入 MP4，未写入任何内容"},
    };
    ASSERT_TRUE(program.start());
    setMp4(true);
    const std::string earlier = pattern(2000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder files("mp4-refused");
        ASSERT_TRUE(files.ok());
        ASSERT_TRUE(e2e::writeFlv(files / "a.flv", segment()));
        if (c.text) {
            ASSERT_TRUE(files.addFile("b.flv", pattern(3000, 5)));
        } else {
            ASSERT_TRUE(e2e::writeFlv(files / "b.flv", c.shape));
        }
        ASSERT_TRUE(e2e::writeFlv(files / "c.flv", segment()));
        ASSERT_TRUE(files.addFile("all.mp4", earlier));
        ASSERT_TRUE(program.writePathBox(files.path()));
        ASSERT_EQ(program.statusText(), texts::kStatusListed);

        clickMerge();
        expectBox(std::string(texts::kBoxFailed) + "\n" + c.line, texts::kBoxFailedTitle);
        EXPECT_TRUE(readAll(files / "all.mp4") == earlier) << "all.mp4 was changed";
        EXPECT_EQ(namesIn(files.path()), (std::set<std::string>{"a.flv", "b.flv", "c.flv", "all.mp4"}));
        EXPECT_TRUE(e2e::endFileManagersStartedSince(fileManagersBefore).empty()) << "a failure started the file manager";
        PostMessageA(program.mainWindow(), WM_COMMAND, ui::kMenuRemoveAll, 0);
        ASSERT_TRUE(program.waitForPosted());
    }
}

// An empty list is told as ever, whichever join is asked for, and nothing is written.
TEST_F(Mp4MergeTest, AnEmptyListIsToldAsEverAndWritesNothing) {
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.writePathBox(folder.path()));  // no *.flv in it
    ASSERT_EQ(program.entryCount(), 0);
    setMp4(true);
    clickMerge();
    expectBox(texts::kBoxEmptyList, texts::kBoxFriendlyTitle);
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

// Gigabytes to join into all.mp4 (sparse segments): the status shows the share written, the
// list, the path box, 选择 and the check box are held, and closing the window ends the program
// with 0, leaving the earlier all.mp4 as it was and nothing of the join.
TEST_F(Mp4MergeTest, ALongJoinHoldsTheControlsAndClosingTheWindowKeepsTheEarlierAllMp4) {
    FlvShape shape = segment(128);
    shape.frameBytes = 8 << 20;  // 1 GiB a segment
    addSegments(folder, 4, shape);
    const std::string earlier = pattern(2000, 3);
    ASSERT_TRUE(folder.addFile("all.mp4", earlier));
    startWithFolderListed(folder.path());
    setMp4(true);
    clickMerge();
    std::string status;
    ASSERT_TRUE(e2e::waitUntil([&] {
        status = program.statusText();
        return status.size() > std::string(texts::kStatusMerging).size() && status.back() == '%';
    })) << "the status never showed the share: " << status << " (a box: " << program.messageBox().text << ")";
    for (int id : {ui::编辑框1, ui::按钮1, ui::列表框1, ui::选择框1}) {
        EXPECT_FALSE(IsWindowEnabled(program.control(id))) << "control " << id << " is usable during the join";
    }

    program.close();
    DWORD exitCode = 0xDEAD;
    ASSERT_TRUE(program.waitForExit(exitCode, std::chrono::seconds(60)))
        << "the program did not end (a box: " << program.messageBox().text << ")";
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"a.flv", "b.flv", "c.flv", "d.flv", "all.mp4"}));
    EXPECT_TRUE(readAll(folder / "all.mp4") == earlier) << "the earlier all.mp4 lost its bytes";
    EXPECT_TRUE(e2e::endFileManagersStartedSince(fileManagersBefore).empty());
}

}  // namespace
