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

    TempFolder folder;
    Program program;
    // Taken again right before a click, once the program runs: Wine's desktop, itself an
    // explorer.exe, may start with the program.
    std::set<DWORD> fileManagersBefore = fileManagerProcesses();
};

}  // namespace e2e
