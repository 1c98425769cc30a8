// What the tests of "合并" share: a folder of their own, the program started with it listed, and
// at the end the file managers their merges started ended and the program closed with exit code 0.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "texts/window.h"
#include "tests/e2e/desktop.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/flv_files.h"
#include "ui/layout.h"

namespace e2e {

class MergeFixture : public ::testing::Test {
protected:
    explicit MergeFixture(const char* stem) : folder(stem) {}

    void SetUp() override { ASSERT_TRUE(folder.ok()); }

    void TearDown() override {
        endFileManagersStartedSince(fileManagersBefore);
        if (!program.mainWindow() || !program.running()) return;
        program.close();
        DWORD exitCode = 0xDEAD;
        ASSERT_TRUE(program.waitForExit(exitCode)) << "the program did not end";
        EXPECT_EQ(exitCode, 0u);
    }

    // Starts the program with the folder's "*.flv" files listed.
    void startWithFolderListed(const std::string& path) {
        ASSERT_TRUE(program.start()) << "cannot start " << programPath();
        ASSERT_TRUE(program.typeIntoPathBox(path));
        ASSERT_TRUE(waitUntil([&] { return program.statusText() == texts::kStatusListed; }))
            << "status " << program.statusText();
    }

    HWND mergeButton() const { return program.control(ui::按钮2); }

    // Segments as a muxer writes them, a.flv, b.flv, c.flv, ...
    void addSegments(const TempFolder& into, int count, FlvShape shape = FlvShape()) {
        for (int i = 0; i < count; ++i) {
            shape.picture = static_cast<uint32_t>(i);
            ASSERT_TRUE(writeFlv(into / (std::string(1, static_cast<char>('a' + i)) + ".flv"), shape));
        }
    }

    // A user's click on 合并 (a posted BM_CLICK would reach it even while it is disabled).
    void clickMerge() {
        fileManagersBefore = fileManagerProcesses();
        std::string covering;
        EXPECT_TRUE(clickUncovered(mergeButton(), covering)) << "合并 stayed covered by " << covering;
    }

    // The box that ends a timeline join, with the expected text and title; once it is answered,
    // 合并, the list, the path box, 选择 and 合并为 MP4 are usable again.
    void expectBox(const std::string& text, const char* title) {
        MessageBoxView box = program.waitForMessageBox();
        ASSERT_TRUE(box) << "no box";
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.title, title);
        program.pressOk(box);
        ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(mergeButton()) != FALSE; })) << "合并 stays disabled";
        for (int id : {ui::编辑框1, ui::按钮1, ui::列表框1, ui::选择框1}) {
            EXPECT_TRUE(IsWindowEnabled(program.control(id))) << "control " << id << " stays disabled after the box";
        }
    }

    TempFolder folder;
    Program program;
    // Taken again right before a click, once the program runs: Wine's desktop, itself an
    // explorer.exe, may start with the program.
    std::set<DWORD> fileManagersBefore = fileManagerProcesses();
};

}  // namespace e2e
