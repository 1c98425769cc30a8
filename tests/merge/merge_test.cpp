/*
 * Tests segmentMerge against a fake window and a fake file system that log their calls into one
 * list, so each test can check the output's bytes and also the order of side effects. The
 * expectations show the first entry that adds bytes going in whole and each later entry going in
 * from byte 32. A run keeps its output only when every write succeeded and the final size is at
 * least 1000 bytes; otherwise it shows the failure box and deletes the output. Smaller tests cover
 * the output path, backslash collapsing, the file manager command line and EntryCuts.
 */
#include <gtest/gtest.h>

#include "texts/window.h"
#include "merge/merge.h"
#include "tests/common/expected_bytes.h"
#include "tests/merge/fakes.h"

namespace {

using fakes::FakeFile;
using fakes::FakeFileSystem;
using fakes::FakeWindow;

// The output is the folder path with "\\all.flv" appended, as the OutputPath test shows.
const std::string kFolder = "C:\\clips";
const std::string kOutput = "C:\\clips\\all.flv";

// The log line the fake window records when the status text is set.
std::string status(const char* text) { return std::string("status:") + text; }
using expected::pattern;
using fakes::boxLine;
// Both end boxes use the Information icon, the failure box included.
const std::string kFailureBox = boxLine(texts::kBoxFailed, texts::kBoxFailedTitle, merge::Icon::Information);
const std::string kSuccessBox = boxLine(texts::kBoxMerged, texts::kBoxMergedTitle, merge::Icon::Information);

// Index 0 gives "C:\\clips\\a.flv" and index 2 gives "C:\\clips\\c.flv".
std::string inputPath(size_t index) { return kFolder + "\\" + static_cast<char>('a' + index) + ".flv"; }

class SegmentMerge : public ::testing::Test {
protected:
    FakeWindow window;
    FakeFileSystem files;

    // Pointing the file system's log at the window's log puts both kinds of calls in one ordered
    // list. Tests that replace window and files must call this again, because a fresh
    // FakeFileSystem loses the link.
    void SetUp() override {
        window.pathBox = kFolder;
        files.log = &window.log;
    }
    // Each input gets its own file and list entry, named a.flv, b.flv, ... in list order.
    void addInputs(const std::vector<FakeFile>& inputs) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            files.files[inputPath(i)] = inputs[i];
            window.entries.push_back(inputPath(i));
        }
    }
    // Byte offsets into input index's fake content, with to = -1 meaning its end; bytesOf(1, 32)
    // is input 1 without its first 32 bytes.
    std::string bytesOf(size_t index, int64_t from, int64_t to = -1) {
        const std::string& bytes = files.files.at(inputPath(index)).bytes;
        size_t end = to < 0 ? bytes.size() : static_cast<size_t>(to);
        return bytes.substr(static_cast<size_t>(from), end - static_cast<size_t>(from));
    }
    bool outputExists() { return files.files.count(kOutput) != 0; }
    bool logHas(const std::string& entry) {
        return std::find(window.log.begin(), window.log.end(), entry) != window.log.end();
    }
    // Runs the merge against this fixture's window and file system.
    merge::MergeOutcome run() { return merge::segmentMerge(window, files); }
};

// A piece of the expected output: input `index` from byte `from` up to `to` (-1: its end).
struct Piece {
    size_t index;
    int64_t from;
    int64_t to = -1;
};

TEST_F(SegmentMerge, OutcomeTable) {
    // From the cases, a FakeFile's second field is the byte at which reading breaks off (-1:
    // never) and its third makes the file unreadable.
    FakeFile unreadable{pattern(1200, 9), -1, true};
    const struct {
        const char* name;
        std::vector<FakeFile> inputs;
        std::vector<Piece> expected;  // the output kept on success
        bool success;
        int64_t capacity = -1;
    } cases[] = {
        {"one input of 1000 bytes is a success", {{pattern(1000, 1)}}, {{0, 0}}, true},
        {"one input of 999 bytes fails", {{pattern(999, 1)}}, {}, false},
        {"later inputs of 32 and 33 bytes add nothing and their last byte",
         {{pattern(1000, 1)}, {pattern(32, 2)}, {pattern(33, 3)}}, {{0, 0}, {2, 32}}, true},
        {"an unreadable entry 0 leaves its place to the first input that adds bytes",
         {unreadable, {pattern(700, 2)}, {pattern(400, 3)}}, {{1, 0}, {2, 32}}, true},
        {"inputs of no bytes before the first that adds any do not take its place",
         {{""}, unreadable, {pattern(20, 2)}, {pattern(1100, 3)}}, {{2, 0}, {3, 32}}, true},
        {"an entry 0 that breaks off at once leaves its place too",
         {{pattern(500, 1), 0}, {pattern(1000, 2)}, {pattern(40, 3)}}, {{1, 0}, {2, 32}}, true},
        {"nothing readable gives an empty output, deleted", {unreadable, unreadable}, {}, false},
        {"a read error part-way keeps the bytes before it",
         {{pattern(1500, 1), 1200}, {pattern(100, 2), 50}, {pattern(40, 3), 20}}, {{0, 0, 1200}, {1, 32, 50}}, true},
        {"a failing write in a later entry fails the run even past 1000 bytes",
         {{pattern(1000, 1)}, {pattern(1000, 2)}, {pattern(1000, 3)}}, {}, false, 1500},
        {"a failing write in entry 0 fails the run even past 1000 bytes", {{pattern(2000, 1)}}, {}, false, 1200},
    };
    // Worked case: with reads breaking off at 1200, 50 and 20, entry 0 gives bytes 0 to 1199,
    // entry 1 gives bytes 32 to 49, and entry 2 breaks off before byte 32 and adds nothing. That
    // makes 1218 bytes, a success. With a capacity of 1500, entry 1's 968 bytes do not fit, so the
    // run fails even though 1000 bytes were already written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh window and file system, and SetUp links the log again.
        window = FakeWindow{};
        files = FakeFileSystem{};
        SetUp();
        // -1 leaves writes unbounded, as the cases without a capacity show.
        files.capacity = c.capacity;
        addInputs(c.inputs);
        run();

        // On success the output must be exactly the listed pieces in order, with the success box
        // as the last log entry.
        if (c.success) {
            std::string expected;
            for (const Piece& piece : c.expected) expected += bytesOf(piece.index, piece.from, piece.to);
            ASSERT_TRUE(outputExists());
            EXPECT_EQ(files.files.at(kOutput).bytes, expected);
            EXPECT_EQ(window.statusText, texts::kStatusMerged);
            EXPECT_EQ(window.log.back(), kSuccessBox);
        } else {
            EXPECT_FALSE(outputExists());
            EXPECT_EQ(window.statusText, texts::kStatusMerging);
            EXPECT_TRUE(logHas(kFailureBox));
            EXPECT_EQ(window.log.back(), "delete:" + kOutput);
        }
    }
}

// Entry 0 is written with no pump. Each later entry sits between two pumps and is preceded by a
// seek to the output's end. The output is closed before its size is read, and the status, the file
// manager launch and the box come only after that.
TEST_F(SegmentMerge, StepsRunInOrderWithPumpsAroundEveryLaterEntry) {
    addInputs({{pattern(1000, 1)}, {pattern(50, 2)}, {pattern(50, 3)}});
    run();
    const std::vector<std::string> expected = {
        "create:" + kOutput,
        "open:" + kOutput,
        status(texts::kStatusMerging),
        "write:" + inputPath(0) + "@0",
        "pump", "seekEnd", "write:" + inputPath(1) + "@32", "pump",
        "pump", "seekEnd", "write:" + inputPath(2) + "@32", "pump",
        "close",
        "size:" + kOutput,
        status(texts::kStatusMerged),
        "start:explorer /n,/select,\"C:\\clips\\all.flv\"",
        kSuccessBox,
    };
    EXPECT_EQ(window.log, expected);
}

// Entry 1's write goes past the capacity of 1500. After it there is no pump and no seek for entry
// 2, and the output is closed before the failure box and the deletion.
TEST_F(SegmentMerge, AfterAFailedWriteNothingMoreIsWritten) {
    files.capacity = 1500;
    addInputs({{pattern(1000, 1)}, {pattern(1000, 2)}, {pattern(1000, 3)}});
    run();
    const std::vector<std::string> expected = {
        "create:" + kOutput, "open:" + kOutput, status(texts::kStatusMerging), "write:" + inputPath(0) + "@0",
        "pump", "seekEnd", "write:" + inputPath(1) + "@32",
        "close", kFailureBox, "delete:" + kOutput,
    };
    EXPECT_EQ(window.log, expected);
}

// With no entries, only the error box is shown: the status keeps its old text and no file is
// created.
TEST_F(SegmentMerge, EmptyListShowsTheErrorBoxAndTouchesNothing) {
    window.statusText = "before";
    run();
    EXPECT_EQ(window.log, std::vector<std::string>{boxLine(texts::kBoxEmptyList, texts::kBoxFriendlyTitle, merge::Icon::Error)});
    EXPECT_EQ(window.statusText, "before");
    EXPECT_TRUE(files.files.empty());
}

// When creation fails, nothing is opened or deleted, and only the warning box follows the attempt.
TEST_F(SegmentMerge, OutputThatCannotBeCreatedWarnsAndSaysSo) {
    addInputs({{pattern(1000, 1)}});
    files.uncreatable.push_back(kOutput);
    EXPECT_EQ(run().result, merge::MergeResult::CannotCreate);
    const std::vector<std::string> expected = {
        "create:" + kOutput, boxLine(texts::kBoxCannotCreate, texts::kBoxFriendlyTitle, merge::Icon::Warning)};
    EXPECT_EQ(window.log, expected);
}

// When the output cannot be opened, no input is written or seeked, and the run ends with the
// failure box and no output left behind.
TEST_F(SegmentMerge, OutputThatCannotBeOpenedTakesNoWritesAndFails) {
    addInputs({{pattern(1000, 1)}, {pattern(1000, 2)}});
    files.openFails = true;
    run();
    EXPECT_FALSE(logHas("write:" + inputPath(0) + "@0"));
    EXPECT_FALSE(logHas("seekEnd"));
    EXPECT_TRUE(logHas(kFailureBox));
    EXPECT_FALSE(outputExists());
}

// The output itself, listed first and last, adds no bytes. Because the output at entry 0 does not
// count as the first input, a.flv still goes in whole.
TEST_F(SegmentMerge, OutputNamedInTheListAddsNothingWhereverItStandsAndTakesNoInputsPlace) {
    addInputs({{pattern(1000, 1)}, {pattern(100, 2)}});
    window.entries.insert(window.entries.begin(), kOutput);  // as entry 0
    window.entries.push_back(kOutput);                        // and as the last entry
    run();
    ASSERT_TRUE(outputExists());
    EXPECT_EQ(files.files.at(kOutput).bytes, bytesOf(0, 0) + bytesOf(1, 32));
}

// The second run lists all.flv first. As the output it adds nothing, so a.flv again goes in whole:
// 1500 + (700 - 32) = 2168 bytes, the same as the first run's output.
TEST_F(SegmentMerge, SecondMergeInTheSameFolderGivesTheFirstOnesBytesAgain) {
    // Segments whose names sort after "all": the second run lists the first run's all.flv first.
    addInputs({{pattern(1500, 1)}, {pattern(700, 2)}});
    EXPECT_EQ(run().result, merge::MergeResult::Joined);
    const std::string first = files.files.at(kOutput).bytes;
    ASSERT_EQ(first, bytesOf(0, 0) + bytesOf(1, 32));

    window.entries.insert(window.entries.begin(), kOutput);
    window.log.clear();
    const merge::MergeOutcome second = run();
    EXPECT_EQ(second.result, merge::MergeResult::Joined);
    EXPECT_EQ(second.size, 2168);
    EXPECT_EQ(files.files.at(kOutput).bytes, first);
    EXPECT_TRUE(logHas("write:" + inputPath(0) + "@0"));
}

// The fake reports the listed size instead of the real one, so only that size decides the outcome.
// 0x100000005 would be 5 if cut to 32 bits and would fail, and 0x80000000 would be negative.
TEST_F(SegmentMerge, JudgesTheOutputOnItsFull64BitSize) {
    const struct {
        int64_t size;
        bool success;
    } cases[] = {
        {-1, false},
        {999, false},
        {1000, true},
        {INT64_C(0x7fffffff), true},
        {INT64_C(0x80000000), true},          // negative as a 32-bit number
        {INT64_C(0xffffffff), true},          // -1 as a 32-bit number
        {INT64_C(0x100000005), true},         // 5 in its low 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        window = FakeWindow{};
        files = FakeFileSystem{};
        SetUp();
        // A single 10-byte input, far below 1000 bytes, so success can only come from the reported
        // size.
        addInputs({{pattern(10, 1)}});
        files.reportedSizes[kOutput] = c.size;
        run();
        EXPECT_EQ(outputExists(), c.success);
        EXPECT_EQ(window.log.back(), c.success ? kSuccessBox : "delete:" + kOutput);
    }
}

// Counting 100-byte inputs, the expected output is 1000 + 68 + 68 + 68 = 1204 bytes.
TEST_F(SegmentMerge, ReadsEachEntryFromTheListAsItIsWhenItsTurnComes) {
    addInputs({{pattern(1000, 1)}, {pattern(100, 2)}, {pattern(100, 3)}, {pattern(100, 4)}});
    const std::string late = "C:\\clips\\late.flv", later = "C:\\clips\\later.flv";
    files.files[late] = FakeFile{pattern(100, 5)};
    files.files[later] = FakeFile{pattern(100, 6)};
    window.onPump = [&](int pump) {
        if (pump != 1) return;  // right after entry 1 went in
        // Entry 0 goes: c.flv moves into index 1, already passed, and is lost; d.flv moves into
        // index 2 and late.flv into index 3, both still to come; later.flv lies beyond the count
        // taken at the start. A new path box text does not move the output.
        window.entries.erase(window.entries.begin());
        window.entries.push_back(late);
        window.entries.push_back(later);
        window.pathBox = "D:\\elsewhere";
    };
    run();
    ASSERT_TRUE(outputExists());
    std::string expected = bytesOf(0, 0) + bytesOf(1, 32) + bytesOf(3, 32) + files.files.at(late).bytes.substr(32);
    EXPECT_EQ(files.files.at(kOutput).bytes, expected);
    EXPECT_FALSE(logHas("write:" + later + "@32"));
}

// In every case three 1000-byte inputs would otherwise succeed.
TEST_F(SegmentMerge, WindowClosedDuringAPumpStopsDeletesTheOutputAndTouchesNoControl) {
    // Pumps 0 and 1 surround entry 1, pumps 2 and 3 entry 2.
    for (int closingPump : {0, 1, 2, 3}) {
        SCOPED_TRACE(closingPump);
        window = FakeWindow{};
        files = FakeFileSystem{};
        SetUp();
        addInputs({{pattern(1000, 1)}, {pattern(1000, 2)}, {pattern(1000, 3)}});
        window.onPump = [&](int pump) {
            if (pump == closingPump) window.alive = false;
        };
        run();
        // The run stops at the pump during which the window died, so the pump count is that pump's
        // index plus one.
        EXPECT_EQ(window.pumps, closingPump + 1);
        EXPECT_FALSE(outputExists());
        const std::vector<std::string> tail(window.log.end() - 3, window.log.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"pump", "close", "delete:" + kOutput}));
        // A closed window's status text is left as it was.
        EXPECT_EQ(window.statusText, texts::kStatusMerging);
    }
}

// The text is appended with no check, so a trailing backslash gives a doubled one and an empty
// folder gives a path that starts with "\\all.flv".
TEST(OutputPath, IsTheFolderPathWithBackslashAllFlvAndNoTest) {
    EXPECT_EQ(merge::outputPath("C:\\clips"), "C:\\clips\\all.flv");
    EXPECT_EQ(merge::outputPath("C:\\clips\\"), "C:\\clips\\\\all.flv");
    EXPECT_EQ(merge::outputPath(""), "\\all.flv");
}

// Each pair of backslashes becomes one, and the output is never scanned again, so three
// backslashes give two and four give two. A byte read as a lead byte, such as 0x95, takes the byte
// after it along even when that byte is a backslash.
TEST(CollapseBackslashPairs, ScansOnceLeftToRightAndKeepsDoubleByteCharactersWhole) {
    const struct {
        const char* path;
        const char* collapsed;
    } cases[] = {
        {"", ""},
        {"\\", "\\"},
        {"\\\\", "\\"},
        {"\\\\\\", "\\\\"},
        {"\\\\\\\\", "\\\\"},
        {"C:\\clips\\\\all.flv", "C:\\clips\\all.flv"},
        {"\\\\server\\share\\all.flv", "\\server\\share\\all.flv"},
        // 0x95 0x5C is one character: its trail byte pairs with nothing.
        {"C:\\\x95\x5c\\all.flv", "C:\\\x95\x5c\\all.flv"},
        {"C:\\\x95\x5c\\\\all.flv", "C:\\\x95\x5c\\all.flv"},
        {"C:\\\x95\\\\all.flv", "C:\\\x95\\\\all.flv"},  // the lead byte takes the first backslash
        {"C:\\a\x95", "C:\\a\x95"},                     // a lead byte at the end stands alone
        {"C:\\\x80\\\\all.flv", "C:\\\x80\\all.flv"},      // 0x80 is a character of its own
        {"C:\\\xff\\\\all.flv", "C:\\\xff\\all.flv"},      // and so is 0xFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(merge::collapseBackslashPairs(c.path), c.collapsed) << c.path;
    }
}

// The output path is collapsed first, then quoted after the explorer select switches.
TEST(FileManagerCommandLine, QuotesTheCollapsedOutputPath) {
    EXPECT_EQ(merge::fileManagerCommandLine("C:\\clips\\\\all.flv"), "explorer /n,/select,\"C:\\clips\\all.flv\"");
    EXPECT_EQ(merge::fileManagerCommandLine("\\all.flv"), "explorer /n,/select,\"\\all.flv\"");
}

// adds(size) gives what an entry contributes. Before any entry has added bytes, an entry adds its
// whole size. After that, each adds whatever lies past byte 32, and an unknown size (-1) adds 0.
// In the first case, 500 goes in whole, then 500 - 32 = 468, 33 - 32 = 1, and 32, 0 and -1 add
// nothing. In the third case, the leading 0 adds nothing, so it does not take the whole-entry
// place.
TEST(EntryCuts, TheFirstEntryThatAddsBytesGoesInWholeTheRestAfterTheCut) {
    // The entries' sizes in list order (-1: unknown) and what each adds.
    const struct {
        std::vector<int64_t> sizes;
        std::vector<int64_t> added;
    } cases[] = {
        {{500, 500, 33, 32, 0, -1}, {500, 468, 1, 0, 0, 0}},
        {{20, 500}, {20, 468}},
        {{0, -1, 500, 500}, {0, 0, 500, 468}},
    };
    for (const auto& c : cases) {
        merge::EntryCuts cuts;
        std::vector<int64_t> added;
        for (int64_t size : c.sizes) added.push_back(cuts.adds(size));
        EXPECT_EQ(added, c.added);
    }
}

}  // namespace
