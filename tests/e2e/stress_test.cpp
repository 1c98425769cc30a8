// The window under stress, from outside: a long path typed a character at a time through a tree
// of folders, commands arriving while a folder's list is filling, "合并" pressed again and again,
// and the window closed at random moments of a scan and of a merge. Every kind runs
// QORVELA_STRESS_REPEATS times (default 12), each time at a random moment; the run prints its
// seed, and QORVELA_STRESS_SEED replays the same moments.
#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "texts/window.h"
#include "tests/e2e/desktop.h"
#include "tests/e2e/driver.h"
#include "ui/layout.h"

namespace {

using e2e::Program;
using e2e::TempFolder;
using e2e::listedFor;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kLongStep{60000};

int repeats() {
    const char* text = std::getenv("QORVELA_STRESS_REPEATS");
    const int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : 12;
}

std::mt19937& randomMoments() {
    static std::mt19937 engine = [] {
        const char* text = std::getenv("QORVELA_STRESS_SEED");
        const unsigned seed = text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
                                   : GetTickCount() ^ (GetCurrentProcessId() << 16);
        std::printf("stress moments: QORVELA_STRESS_SEED=%u\n", seed);
        return std::mt19937(seed);
    }();
    return engine;
}

milliseconds randomDelay(milliseconds upTo) {
    std::uniform_int_distribution<long long> pick(0, upTo.count());
    return milliseconds(pick(randomMoments()));
}

milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// The smallest and largest of the figures a test's rounds saw, to show how their moments spread.
class Spread {
public:
    void add(size_t figure) {
        low_ = std::min(low_, figure);
        high_ = std::max(high_, figure);
    }
    void print(const char* what) const { std::printf("%s: from %zu to %zu\n", what, low_, high_); }

private:
    size_t low_ = SIZE_MAX;
    size_t high_ = 0;
};

bool endsWith(const std::vector<std::string>& list, const std::vector<std::string>& tail) {
    return tail.size() <= list.size() && std::equal(tail.begin(), tail.end(), list.end() - static_cast<long>(tail.size()));
}

// Whether the list is `head` followed by a tail of `whole` (possibly all of it or none).
bool isHeadThenTailOf(const std::vector<std::string>& list, const std::vector<std::string>& head,
                      const std::vector<std::string>& whole) {
    if (list.size() < head.size() || !std::equal(head.begin(), head.end(), list.begin())) return false;
    const std::vector<std::string> rest(list.begin() + static_cast<long>(head.size()), list.end());
    return endsWith(whole, rest);
}

// A folder of segments seg0000.flv, seg0001.flv, ... of `size` bytes each.
TempFolder segmentFolder(const std::string& stem, int count, size_t size) {
    TempFolder folder(stem);
    for (int i = 0; i < count && folder.ok(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "seg%04d.flv", i);
        EXPECT_TRUE(folder.addFile(name, e2e::pattern(size, i)));
    }
    return folder;
}

// The path box written from a second thread: a sent WM_SETTEXT returns only once the program's
// path change handler has finished, with every command nested inside it.
class PathBoxWriter {
public:
    PathBoxWriter(const Program& program, std::string text)
        : thread_([&program, text = std::move(text), this] { handled_ = program.writePathBox(text, kLongStep * 2); }) {}
    PathBoxWriter(const PathBoxWriter&) = delete;
    PathBoxWriter& operator=(const PathBoxWriter&) = delete;
    ~PathBoxWriter() {
        if (thread_.joinable()) thread_.join();
    }
    // Waits for the handler's end; whether it ended in time.
    bool finish() {
        thread_.join();
        return handled_;
    }

private:
    bool handled_ = false;
    std::thread thread_;
};

// --- A long path typed a character at a time ---------------------------------------------------

// Every prefix of the path typed below names a folder with two segments: at each level the folders
// "s", "se", ... "segments", the last leading on to the next level.
TEST(StressTyping, ALongPathTypedACharacterAtATimeListsEveryFolderNamedOnTheWay) {
    TempFolder tree("typing");
    ASSERT_TRUE(tree.ok());
    const std::string name = "segments";
    std::string relative;
    for (int level = 0; level < 6; ++level) {
        for (size_t length = 1; length <= name.size(); ++length) {
            const std::string folder = relative + name.substr(0, length);
            ASSERT_TRUE(tree.addFolder(folder));
            ASSERT_TRUE(tree.addFile(folder + "\\x.flv", folder) && tree.addFile(folder + "\\y.flv", folder));
        }
        relative += name + "\\";
    }
    const std::string path = tree / relative.substr(0, relative.size() - 1);

    // What the runs for all the texts on the way append between them, in whatever nesting.
    std::vector<std::string> expected;
    for (size_t length = 3; length <= path.size(); ++length) {
        for (const std::string& entry : listedFor(path.substr(0, length))) expected.push_back(entry);
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_GT(expected.size(), 90u);

    // Odd rounds type real key presses, which go through the input queue, so a scan's search lets
    // them in too; even rounds post the characters. Either way the text comes in bursts of random
    // length with random pauses between them.
    const std::wstring typed(path.begin(), path.end());
    for (int round = 0; round < repeats(); ++round) {
        const bool realKeys = round % 2 == 1;
        SCOPED_TRACE(testing::Message() << "round " << round << (realKeys ? ", real key presses" : ", posted characters"));
        Program program;
        ASSERT_TRUE(program.start());
        HWND box = program.control(ui::编辑框1);
        std::uniform_int_distribution<size_t> burst(1, 12);
        for (size_t at = 0; at < typed.size();) {
            const size_t length = std::min(burst(randomMoments()), typed.size() - at);
            std::vector<INPUT> keys;
            for (wchar_t c : typed.substr(at, length)) {
                if (!realKeys) {
                    PostMessageW(box, WM_CHAR, c, 1);
                    continue;
                }
                INPUT key{};
                key.type = INPUT_KEYBOARD;
                key.ki.wScan = c;
                key.ki.dwFlags = KEYEVENTF_UNICODE;
                keys.push_back(key);
                key.ki.dwFlags |= KEYEVENTF_KEYUP;
                keys.push_back(key);
            }
            if (realKeys) {
                ASSERT_EQ(SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT)), keys.size());
            }
            at += length;
            Sleep(static_cast<DWORD>(randomDelay(milliseconds(40)).count()));
        }
        ASSERT_TRUE(e2e::waitUntil([&] { return program.text(ui::编辑框1) == path; }, kLongStep))
            << program.text(ui::编辑框1);
        ASSERT_TRUE(e2e::waitUntil([&] { return program.entryCount() >= static_cast<int>(expected.size()); }, kLongStep))
            << program.entryCount() << " of " << expected.size() << " entries";
        ASSERT_TRUE(program.waitForPosted());
        std::vector<std::string> listed = program.entries();
        std::sort(listed.begin(), listed.end());
        EXPECT_TRUE(listed == expected) << listed.size() << " entries listed, " << expected.size() << " expected";
        EXPECT_EQ(program.statusText(), texts::kStatusListed);

        program.close();
        DWORD exitCode = 0xDEAD;
        ASSERT_TRUE(program.waitForExit(exitCode));
        EXPECT_EQ(exitCode, 0u);
    }
}

// --- Commands while a list fills ----------------------------------------------------------------

// One program for all the rounds; each round lists the big folder again and sends a command at a
// random moment of the filling.
class CommandsWhileFilling : public ::testing::Test {
protected:
    static constexpr int kSegments = 300;

    void SetUp() override {
        ASSERT_TRUE(big.ok() && other.ok());
        for (const char* file : {"o1.flv", "o2.flv", "o3.flv"}) ASSERT_TRUE(other.addFile(file, file));
        all = listedFor(big.path());
        ASSERT_EQ(all.size(), static_cast<size_t>(kSegments));
        ASSERT_TRUE(program.start());
        // One undisturbed filling, to know how long one takes.
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(program.writePathBox(big.path(), kLongStep));
        fillTime = since(start);
        ASSERT_EQ(program.entries(), all);
        std::printf("one filling of %d entries: %lld ms\n", kSegments, static_cast<long long>(fillTime.count()));
    }

    void TearDown() override {
        if (!program.running()) return;
        program.close();
        DWORD exitCode = 0xDEAD;
        ASSERT_TRUE(program.waitForExit(exitCode));
        EXPECT_EQ(exitCode, 0u);
    }

    // Empties the list and starts listing the big folder again, under another spelling of its
    // path each round, so the path box's text changes; returns once the first entry is listed
    // and a random part of the filling has passed.
    std::unique_ptr<PathBoxWriter> startFilling(int round) {
        PostMessageA(program.mainWindow(), WM_COMMAND, ui::kMenuRemoveAll, 0);
        EXPECT_TRUE(program.waitForPosted());
        auto writer = std::make_unique<PathBoxWriter>(program, big.path() + (round % 2 ? "\\" : ""));
        EXPECT_TRUE(e2e::waitUntil([&] { return program.entryCount() > 0; }));
        Sleep(static_cast<DWORD>(randomDelay(fillTime).count()));
        return writer;
    }

    TempFolder big = segmentFolder("filling", kSegments, 600);
    TempFolder other{"other"};
    std::vector<std::string> all;
    milliseconds fillTime{0};
    Program program;
};

TEST_F(CommandsWhileFilling, RemoveAllEmptiesTheListAndTheFillingGoesOnFromWhereItWas) {
    Spread kept;
    for (int round = 0; round < repeats(); ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::unique_ptr<PathBoxWriter> filling = startFilling(round);
        PostMessageA(program.mainWindow(), WM_COMMAND, ui::kMenuRemoveAll, 0);
        ASSERT_TRUE(filling->finish()) << "the filling did not end";
        // A removal that came after the filling's end may still be queued.
        ASSERT_TRUE(program.waitForPosted());
        EXPECT_TRUE(endsWith(all, program.entries())) << program.entryCount() << " entries";
        EXPECT_EQ(program.statusText(), texts::kStatusListed);
        kept.add(program.entries().size());
    }
    kept.print("entries listed after the removal");
}

TEST_F(CommandsWhileFilling, ADroppedFolderIsListedAheadOfTheRestOfTheFilling) {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    const std::vector<std::string> dropped = listedFor(other.path());
    e2e::DragData data(CF_HDROP, e2e::DragData::fileList({other.path()}));
    Spread tail;
    for (int round = 0; round < repeats(); ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::unique_ptr<PathBoxWriter> filling = startFilling(round);
        e2e::DragSource source(e2e::middleOf(program.control(ui::列表框1)));
        DWORD effect = DROPEFFECT_NONE;
        EXPECT_EQ(e2e::dragOnto(&data, source, effect), DRAGDROP_S_DROP);
        ASSERT_TRUE(filling->finish()) << "the filling did not end";
        // A drop that came after the filling's end lists its folder on its own.
        std::vector<std::string> listed;
        EXPECT_TRUE(e2e::waitUntil([&] { return isHeadThenTailOf(listed = program.entries(), dropped, all); }))
            << listed.size() << " entries";
        EXPECT_EQ(program.text(ui::编辑框1), other.path());
        tail.add(listed.size() - dropped.size());
    }
    tail.print("entries of the filling listed after the dropped folder's");
    OleUninitialize();
}

TEST_F(CommandsWhileFilling, AFolderChosenInTheBrowseDialogIsListedAheadOfTheRestOfTheFilling) {
    const std::string name = "qorvela-stress-" + std::to_string(GetCurrentProcessId());
    TempFolder chosen = e2e::desktopFolder(name);
    ASSERT_TRUE(chosen.ok() && chosen.addFile("c1.flv", "c1") && chosen.addFile("c2.flv", "c2"));
    const std::vector<std::string> expectedHead = listedFor(chosen.path());
    Spread tail;
    for (int round = 0; round < repeats(); ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::unique_ptr<PathBoxWriter> filling = startFilling(round);
        program.clickButton(ui::按钮1);
        e2e::MessageBoxView dialog = program.waitForMessageBox();
        ASSERT_TRUE(dialog) << "no folder-browse dialog";
        e2e::selectInBrowseDialog(dialog.window, name);
        PostMessageA(GetDlgItem(dialog.window, IDOK), BM_CLICK, 0, 0);
        ASSERT_TRUE(filling->finish()) << "the filling did not end";
        // A choice that came after the filling's end lists its folder on its own.
        std::vector<std::string> listed;
        EXPECT_TRUE(e2e::waitUntil([&] { return isHeadThenTailOf(listed = program.entries(), expectedHead, all); }))
            << listed.size() << " entries, path box " << program.text(ui::编辑框1);
        EXPECT_EQ(program.text(ui::编辑框1), chosen.path());
        tail.add(listed.size() - expectedHead.size());
    }
    tail.print("entries of the filling listed after the chosen folder's");
}

// The merge takes the entries listed when it starts; the filling waits below it and then goes on.
TEST_F(CommandsWhileFilling, MergeJoinsWhatIsListedWhenItStartsAndTheFillingThenGoesOn) {
    const std::string output = big / "all.flv";
    int successes = 0;
    Spread merged;
    for (int round = 0; round < repeats(); ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::unique_ptr<PathBoxWriter> filling = startFilling(round);
        const std::set<DWORD> fileManagersBefore = e2e::fileManagerProcesses();
        program.clickButton(ui::按钮2);
        e2e::MessageBoxView box = program.waitForMessageBox();
        ASSERT_TRUE(box) << "no message box";
        // The filling waits below the merge and its box: the list is what the merge took.
        const std::vector<std::string> taken = program.entries();
        ASSERT_FALSE(taken.empty());
        ASSERT_TRUE(std::equal(taken.begin(), taken.end(), all.begin()));
        merged.add(taken.size());
        if (taken.size() >= 2) {  // 600 bytes and 568 more
            EXPECT_EQ(box.text, texts::kBoxMerged);
            EXPECT_TRUE(e2e::readAll(output) == e2e::joinOf(taken)) << taken.size() << " entries taken";
            ++successes;
        } else {
            EXPECT_EQ(box.text, texts::kBoxFailed);
        }
        program.pressOk(box);
        ASSERT_TRUE(filling->finish()) << "the filling did not end";
        e2e::endFileManagersStartedSince(fileManagersBefore);
        EXPECT_EQ(program.entries(), all);
        // A merge that came after the filling's end has the last word.
        const std::string status = program.statusText();
        if (taken.size() < all.size() || status != texts::kStatusMerged) {
            EXPECT_EQ(status, texts::kStatusListed);
        }
        EXPECT_EQ(e2e::exists(output), taken.size() >= 2);
        DeleteFileA(output.c_str());
    }
    std::printf("%d of %d merges during a filling succeeded\n", successes, repeats());
    merged.print("entries the merges took");
}

// --- The merge button pressed again and again ---------------------------------------------------

class MergeStress : public ::testing::Test {
protected:
    static constexpr int kSegments = 400;

    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        entries = listedFor(folder.path());
        expected = e2e::joinOf(entries);
    }

    bool startListed(Program& program) {
        return program.start() && program.writePathBox(folder.path(), kLongStep) && program.entries() == entries;
    }

    // Runs one whole merge, to know how long one takes.
    void measureMerge() {
        Program program;
        ASSERT_TRUE(startListed(program));
        const std::set<DWORD> fileManagersBefore = e2e::fileManagerProcesses();
        const Clock::time_point start = Clock::now();
        program.clickButton(ui::按钮2);
        e2e::MessageBoxView box = program.waitForMessageBox(kLongStep);
        mergeTime = since(start);
        ASSERT_TRUE(box);
        EXPECT_EQ(box.text, texts::kBoxMerged);
        program.pressOk(box);
        e2e::endFileManagersStartedSince(fileManagersBefore);
        program.close();
        DWORD exitCode = 0xDEAD;
        ASSERT_TRUE(program.waitForExit(exitCode));
        std::printf("one merge of %d segments: %lld ms\n", kSegments, static_cast<long long>(mergeTime.count()));
        DeleteFileA(output().c_str());
    }

    std::string output() const { return folder / "all.flv"; }

    TempFolder folder = segmentFolder("merging", kSegments, 16 << 10);
    std::vector<std::string> entries;
    std::string expected;
    milliseconds mergeTime{0};
};

// Every press after the first arrives while the merge runs (or its box is up), at a disabled
// button: one merge, one box, and nothing more once the box is closed.
TEST_F(MergeStress, PressingMergeAgainAndAgainRunsOneMergeEachTime) {
    measureMerge();
    Program program;
    ASSERT_TRUE(startListed(program));
    int presses = 0;
    for (int round = 0; round < repeats(); ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const std::set<DWORD> fileManagersBefore = e2e::fileManagerProcesses();
        program.clickButton(ui::按钮2);
        ++presses;
        e2e::MessageBoxView box;
        const Clock::time_point deadline = Clock::now() + e2e::kStepTimeout;
        while (!(box = program.messageBox())) {
            ASSERT_LT(Clock::now(), deadline) << "no box after " << presses << " presses";
            Sleep(static_cast<DWORD>(randomDelay(mergeTime / 8).count()));
            if (program.messageBox()) break;
            program.clickButton(ui::按钮2);
            ++presses;
        }
        box = program.waitForMessageBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(box.text, texts::kBoxMerged);
        EXPECT_TRUE(e2e::readAll(output()) == expected);
        program.pressOk(box);
        ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(program.control(ui::按钮2)) != FALSE; }));
        ASSERT_TRUE(program.waitForPosted());
        EXPECT_FALSE(program.messageBox()) << "a second merge ran";
        EXPECT_EQ(e2e::endFileManagersStartedSince(fileManagersBefore).size(), 1u);
        EXPECT_EQ(program.entries(), entries);
    }
    std::printf("%d presses of the merge button, %d merges\n", presses, repeats());
    program.close();
    DWORD exitCode = 0xDEAD;
    ASSERT_TRUE(program.waitForExit(exitCode));
    EXPECT_EQ(exitCode, 0u);
}

// --- The window closed at a random moment ------------------------------------------------------

// Whatever the moment, the program ends with 0 and without a box, and all.flv is either gone or
// the whole join: never a part of it.
TEST_F(MergeStress, ClosingAtARandomMomentOfAMergeEndsWithZeroAndNeverLeavesAPartialAllFlv) {
    measureMerge();
    int gone = 0, whole = 0;
    for (int round = 0; round < repeats(); ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Program program;
        ASSERT_TRUE(startListed(program));
        const std::set<DWORD> fileManagersBefore = e2e::fileManagerProcesses();
        program.clickButton(ui::按钮2);
        Sleep(static_cast<DWORD>(randomDelay(mergeTime + mergeTime / 4).count()));
        program.close();
        DWORD exitCode = 0xDEAD;
        ASSERT_TRUE(program.waitForExit(exitCode)) << "the program did not end";
        EXPECT_EQ(exitCode, 0u);
        e2e::endFileManagersStartedSince(fileManagersBefore);
        if (!e2e::exists(output())) {
            ++gone;
            continue;
        }
        ++whole;
        EXPECT_TRUE(e2e::readAll(output()) == expected) << "a partial all.flv was left";
        DeleteFileA(output().c_str());
    }
    std::printf("closed mid-merge %d times: all.flv gone %d, whole %d\n", repeats(), gone, whole);
}

TEST(CloseStress, ClosingAtARandomMomentOfAScanEndsWithZeroAndNoBox) {
    TempFolder big = segmentFolder("closing", 300, 100);
    ASSERT_TRUE(big.ok());
    milliseconds fillTime{0};
    {
        Program program;
        ASSERT_TRUE(program.start());
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(program.writePathBox(big.path(), kLongStep));
        fillTime = since(start);
        program.close();
        DWORD exitCode = 0xDEAD;
        ASSERT_TRUE(program.waitForExit(exitCode));
    }
    Spread listedAtClose;
    for (int round = 0; round < repeats(); ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Program program;
        ASSERT_TRUE(program.start());
        PathBoxWriter filling(program, big.path());
        Sleep(static_cast<DWORD>(randomDelay(fillTime).count()));
        const int listed = program.entryCount();
        listedAtClose.add(static_cast<size_t>(listed));
        program.close();
        DWORD exitCode = 0xDEAD;
        bool boxSeen = false;
        ASSERT_TRUE(e2e::waitUntil([&] {
            boxSeen = boxSeen || program.messageBox();
            return !program.running();
        })) << "the program did not end after " << listed << " entries";
        ASSERT_TRUE(program.waitForExit(exitCode));
        EXPECT_EQ(exitCode, 0u);
        EXPECT_FALSE(boxSeen);
    }
    listedAtClose.print("entries listed when the close was sent");
}

}  // namespace
