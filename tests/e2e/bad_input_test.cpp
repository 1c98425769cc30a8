// Outsize and awkward input from outside: path texts far beyond what a path may be, a folder deeper
// than 260 characters, and a folder of 100 000 entries. The program must neither stop nor hang,
// and must list exactly what a directory search of the text gives.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "texts/window.h"
#include "tests/e2e/driver.h"
#include "ui/layout.h"

namespace {

using e2e::Program;
using e2e::TempFolder;
using e2e::listedFor;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class BadInput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(program.start()); }
    void TearDown() override {
        if (!program.running()) return;
        program.close();
        DWORD exitCode = 0xDEAD;
        ASSERT_TRUE(program.waitForExit(exitCode)) << "the program did not end";
        EXPECT_EQ(exitCode, 0u);
    }

    Program program;
};

// A path text of 100 000 characters: the program lists what a search of that text gives (nothing,
// where the platform refuses such a path), the text stays whole in the box, and typing on works.
TEST_F(BadInput, PathTextsOf100000CharactersListNothingAndKeepTheirText) {
    TempFolder folder("huge");
    ASSERT_TRUE(folder.ok() && folder.addFile("a.flv", "a"));
    struct Case {
        const char* what;
        std::string text;
    };
    std::string climbing;  // a real folder at the end of a very long way there
    while (climbing.size() < 100000) climbing += folder.path() + "\\..\\";
    const Case cases[] = {
        {"one long name", "C:\\" + std::string(100000, 'x')},
        {"Chinese characters", std::string(50000 * 2, '\0')},
        {"a long way to a real folder", climbing + folder.path().substr(folder.path().rfind('\\') + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        if (text[0] == '\0') {
            for (size_t i = 0; i < text.size(); i += 2) text.replace(i, 2, "视");  // GBK: two bytes
        }
        for (const std::string& typed : {text, text + "\\"}) {
            if (typed == text) {
                ASSERT_TRUE(program.writePathBox(text, milliseconds(60000)));
            } else {
                PostMessageA(program.mainWindow(), WM_COMMAND, ui::kMenuRemoveAll, 0);
                program.postKey(VK_END);
                ASSERT_TRUE(program.typeIntoPathBox("\\"));
            }
            const std::vector<std::string> expected = listedFor(typed);
            EXPECT_EQ(program.statusText(), expected.empty() ? texts::kStatusReady : texts::kStatusListed);
            EXPECT_EQ(program.entries(), expected);
            EXPECT_TRUE(program.text(ui::编辑框1) == typed) << program.text(ui::编辑框1).size() << " bytes in the box";
            std::printf("%s: %zu bytes, %zu entries\n", c.what, typed.size(), expected.size());
        }
    }
}

// Beyond 260 characters the ANSI file functions of Windows give up; whatever the platform does,
// the program lists what a search of that text gives, and merging it either works whole or is
// refused with the warning.
TEST_F(BadInput, AFolderDeeperThan260CharactersListsWhatASearchGives) {
    TempFolder root("deep");
    ASSERT_TRUE(root.ok());
    // The ANSI calls stop at 260 characters; the wide ones with the \\?\ prefix build the tree (and
    // the folder's clean-up takes it down).
    const std::string name = "\\a-folder-name-of-fifty-characters-for-a-deep-tree-";
    std::string deep = root.path();
    for (int level = 0; level < 5; ++level) {
        deep += name;
        ASSERT_TRUE(CreateDirectoryW(testfiles::widePath(deep).c_str(), nullptr)) << deep;
    }
    ASSERT_GT(deep.size(), 260u);
    for (int i = 1; i <= 2; ++i) {
        const std::string file = deep + "\\p" + std::to_string(i) + ".flv";
        platform::UniqueFile handle(CreateFileW(testfiles::widePath(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(handle) << file;
        const std::string bytes = e2e::pattern(800, i);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    }
    const std::vector<std::string> expected = listedFor(deep);
    std::printf("a %zu-character folder: %zu entries found by the test's own search\n", deep.size(), expected.size());

    ASSERT_TRUE(program.writePathBox(deep));
    EXPECT_EQ(program.entries(), expected);
    EXPECT_EQ(program.statusText(), expected.empty() ? texts::kStatusReady : texts::kStatusListed);
    if (expected.empty()) return;

    program.clickButton(ui::按钮2);
    e2e::MessageBoxView box = program.waitForMessageBox();
    ASSERT_TRUE(box);
    const std::string output = deep + "\\all.flv";
    if (box.text == texts::kBoxMerged) {
        EXPECT_TRUE(e2e::readAll(output) == e2e::joinOf(expected));
        program.pressOk(box);
    } else {
        EXPECT_EQ(box.text, texts::kBoxCannotCreate);
        program.pressOk(box);
        DWORD exitCode = 0xDEAD;
        ASSERT_TRUE(program.waitForExit(exitCode));
        EXPECT_EQ(exitCode, 0u);
        EXPECT_FALSE(e2e::exists(output));
    }
    std::printf("its merge: %s\n", box.text == texts::kBoxMerged ? "joined" : "refused");
}

// 100 000 entries, a tenth of them *.flv: the list holds all 10 000 in the search's order, and the
// program's memory grows by what the list itself needs, not by the folder.
TEST_F(BadInput, AFolderOf100000EntriesIsListedWholeInOrder) {
    // Made on the Linux side by tests/wine/wide_folder.sh: Wine would take many minutes.
    const char* wide = std::getenv("QORVELA_WIDE_FOLDER");
    if (!wide) GTEST_SKIP() << "QORVELA_WIDE_FOLDER names no folder (the CTest run sets it)";
    const std::string folder = e2e::windowsPath(wide);
    const std::vector<std::string> expected = listedFor(folder);
    ASSERT_EQ(e2e::searchOrder(folder, "*").size(), 100000u);
    ASSERT_EQ(expected.size(), 10000u);

    const size_t peakBefore = program.peakWorkingSet();
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(program.writePathBox(folder, milliseconds(600000)));
    const long long listMs = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    const size_t peakAfter = program.peakWorkingSet();

    EXPECT_EQ(program.statusText(), texts::kStatusListed);
    EXPECT_TRUE(program.entries() == expected) << program.entryCount() << " entries";
    std::printf("10 000 of 100 000 entries listed in %lld ms; peak working set %zu KiB -> %zu KiB\n", listMs,
                peakBefore >> 10, peakAfter >> 10);
    // The list's own text is under 2 MiB; a program that held the folder several times over would
    // pass this by far.
    EXPECT_LT(peakAfter - peakBefore, size_t{64} << 20);
}

}  // namespace
