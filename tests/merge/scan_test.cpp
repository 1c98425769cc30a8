/*
 * Checks the scan behind the path box against fake window and file system doubles. It covers how a
 * typed folder becomes a search prefix, which entries pass by their attribute bits, and how the
 * handler sets status texts, appends found .flv paths and pumps messages. It also covers a nested
 * run and a window closed during a pump. The fakes log each status, append and pump, count
 * searches still open, and call onPump with each pump's number, which lets a test change the path
 * or close the window mid-run.
 */
#include <gtest/gtest.h>

#include "texts/window.h"
#include "merge/scan.h"
#include "tests/merge/fakes.h"

namespace {

using fakes::FakeFileSystem;
using fakes::FakeWindow;

TEST(Texts, AreGbkBytes) {
    EXPECT_EQ(std::string(texts::kMergeButton), "\xba\xcf\xb2\xa2");
    EXPECT_EQ(std::string(texts::kStatusReady), "\xbe\xcd\xd0\xf7\xa3\xa1");
}

// A backslash counts only as a whole character in code page 936: a byte from 0x81 to 0xFE takes
// the next byte as its trail, so a trailing 0x5C there ends no folder, and a 0x81 followed by a
// backslash still gets one added.
TEST(FolderPrefix, AddsOneBackslashUnlessTheLastCharacterIsOne) {
    const struct {
        const char* folder;
        const char* prefix;
    } cases[] = {
        {"", "\\"},
        {"C:\\clips", "C:\\clips\\"},
        {"C:\\clips\\", "C:\\clips\\"},
        {"C:\\clips\\\\", "C:\\clips\\\\"},
        {"D:", "D:\\"},
        {"D:\\", "D:\\"},
        {"C:/clips/", "C:/clips/\\"},
        {"   ", "   \\"},
        // A double-byte character whose trail byte has the value of a backslash is no backslash.
        {"C:\\\x95\x5c", "C:\\\x95\x5c\\"},
        {"C:\\\xb1\xed\\", "C:\\\xb1\xed\\"},
        // A lead byte at the very end stands alone.
        {"C:\\a\x95", "C:\\a\x95\\"},
        // 0x80 and 0xFF are characters of one byte in code page 936, not lead bytes.
        {"C:\\a\x80\\", "C:\\a\x80\\"},
        {"C:\\a\xff\\", "C:\\a\xff\\"},
        {"C:\\a\x81\\", "C:\\a\x81\\\\"},
        {"C:\\a\xfe\\", "C:\\a\xfe\\\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(merge::folderPrefix(c.folder), c.prefix) << c.folder;
    }
}

// Only the 0x10 bit, the Windows directory attribute, turns an entry away; read-only, hidden,
// system, archive and normal bits, alone or together, leave it accepted.
TEST(AcceptRule, TakesEverythingButFolders) {
    const struct {
        uint32_t attributes;
        bool accepted;
    } cases[] = {
        {0x00, true}, {0x01, true}, {0x02, true}, {0x04, true}, {0x20, true}, {0x80, true},
        {0x27, true}, {0x10, false}, {0x12, false}, {0x30, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(merge::acceptedEntry(c.attributes), c.accepted) << std::hex << c.attributes;
    }
}

class PathChangeHandler : public ::testing::Test {
protected:
    FakeWindow window;
    FakeFileSystem files;

    void SetUp() override {
        // d.flv has the folder bit and e.txt misses the *.flv pattern, so the clips folder yields
        // a.flv, B.FLV and c.flv in search order; the hidden bit on c.flv does not keep it out.
        files.folders["C:\\clips\\"] = {
            {"a.flv", 0x20}, {"d.flv", 0x10}, {"B.FLV", 0x20}, {"e.txt", 0x20}, {"c.flv", 0x02 | 0x20},
        };
        files.folders["C:\\other\\"] = {{"x.flv", 0x20}, {"y.flv", 0x20}};
        files.folders["C:\\empty\\"] = {{"notes.txt", 0x20}};
    }
    void run() { merge::pathChangeHandler(window, files); }
};

TEST_F(PathChangeHandler, ListsMatchingFilesInSearchOrderWithStatusTexts) {
    window.pathBox = "C:\\clips";
    run();
    const std::vector<std::string> expected = {
        std::string("status:") + texts::kStatusReady,
        "append:C:\\clips\\a.flv", "pump",
        "append:C:\\clips\\B.FLV", "pump",
        "append:C:\\clips\\c.flv", "pump",
        std::string("status:") + texts::kStatusListed,
    };
    EXPECT_EQ(window.log, expected);
    EXPECT_EQ(files.searches, std::vector<std::string>{"C:\\clips\\*.flv"});
    EXPECT_EQ(files.openSearches, 0);
}

// With input waiting, the scan pumps once per taken entry but not for the skipped folder d.flv;
// without input, as in the test above, only appends are followed by pumps.
TEST_F(PathChangeHandler, ScanPumpsOnlyWhenInputWaitsAndOnlyAfterTakenEntries) {
    window.pathBox = "C:\\clips\\";
    window.input = true;
    run();
    // Three taken entries: three pumps while scanning, then one after each append.
    EXPECT_EQ(window.pumps, 6);
    EXPECT_EQ(window.entries.size(), 3u);
    EXPECT_EQ(files.searches, std::vector<std::string>{"C:\\clips\\*.flv"});
}

TEST_F(PathChangeHandler, EmptyPathSearchesNothingAndKeepsTheList) {
    window.entries = {"kept"};
    window.pathBox = "";
    run();
    EXPECT_EQ(window.log, std::vector<std::string>{std::string("status:") + texts::kStatusReady});
    EXPECT_TRUE(files.searches.empty());
    EXPECT_EQ(window.entries, std::vector<std::string>{"kept"});
}

TEST_F(PathChangeHandler, FolderWithoutMatchesLeavesEarlierEntriesAndSaysReady) {
    window.pathBox = "C:\\other";
    run();
    EXPECT_EQ(window.statusText, texts::kStatusListed);
    // An empty folder, a missing one and a path naming a file each end at the ready status,
    // leaving the two entries listed first in place.
    for (const char* nothing : {"C:\\empty", "C:\\missing", "C:\\clips\\a.flv"}) {
        window.pathBox = nothing;
        run();
        EXPECT_EQ(window.statusText, texts::kStatusReady) << nothing;
    }
    EXPECT_EQ(window.entries, (std::vector<std::string>{"C:\\other\\x.flv", "C:\\other\\y.flv"}));
}

// Paths are not checked against the list, and the trailing backslash changes nothing in the
// search.
TEST_F(PathChangeHandler, SameFolderTwiceIsListedTwice) {
    window.pathBox = "C:\\other";
    run();
    window.pathBox = "C:\\other\\";
    run();
    EXPECT_EQ(window.entries.size(), 4u);
}

// Pump 0 falls in the outer scan after a.flv is taken; the inner run finishes and closes its own
// search there, and since the outer run appends only after its scan, the other folder's entries
// come first.
TEST_F(PathChangeHandler, NestedRunFromAPumpAppendsFirstAndOuterRunGoesOn) {
    window.pathBox = "C:\\clips";
    window.input = true;
    window.onPump = [&](int number) {
        if (number != 0) return;  // during the outer scan, after its first entry
        window.pathBox = "C:\\other";
        window.input = false;
        merge::pathChangeHandler(window, files);
        EXPECT_EQ(files.openSearches, 1);  // only the outer search is still open
    };
    run();
    EXPECT_EQ(window.entries, (std::vector<std::string>{"C:\\other\\x.flv", "C:\\other\\y.flv", "C:\\clips\\a.flv",
                                                        "C:\\clips\\B.FLV", "C:\\clips\\c.flv"}));
    EXPECT_EQ(window.statusText, texts::kStatusListed);
    EXPECT_EQ(files.openSearches, 0);
}

TEST_F(PathChangeHandler, StopsWithoutTouchingControlsOnceTheWindowIsGone) {
    const struct {
        bool inputWaiting;
        int closedAtPump;
        size_t entriesLeft;
    } cases[] = {
        {true, 0, 0},   // closed during the scan: nothing is appended
        {false, 0, 1},  // closed while the list fills: no further append, no final status
        {false, 2, 3},
    };
    // Pumps count from 0: with input waiting, pump 0 falls in the scan before any append; without
    // it, pump 0 follows the first append and pump 2 the third. After the close nothing more is
    // appended and no final status is set, yet the search is closed.
    for (const auto& c : cases) {
        FakeWindow w;
        w.pathBox = "C:\\clips";
        w.input = c.inputWaiting;
        w.onPump = [&](int number) {
            if (number == c.closedAtPump) w.alive = false;
        };
        merge::pathChangeHandler(w, files);
        EXPECT_EQ(w.entries.size(), c.entriesLeft);
        EXPECT_EQ(w.statusText, texts::kStatusReady);
        EXPECT_NE(w.log.back().rfind("status:", 0), 0u) << "no status text after the close";
        EXPECT_EQ(files.openSearches, 0);
    }
}

}  // namespace
