// Each platform operation of the merge and of the scan fails in turn. Whatever fails, the run must
// end the way the program promises for that failure, never leave a damaged output looking
// finished, and release every output and search it opened (buffers are LeakSanitizer's part).
#include <gtest/gtest.h>

#include <functional>

#include "texts/window.h"
#include "merge/merge.h"
#include "merge/scan.h"
#include "tests/merge/fakes.h"

namespace {

using fakes::FakeFileSystem;
using fakes::FakeWindow;

// Paths use backslashes; kFolder has no trailing one, while the fake's folder keys do, and the
// listed entries come out as kFolder, a backslash and the name.
const std::string kFolder = "C:\\clips";
const std::string kOutput = "C:\\clips\\all.flv";
const std::string kA = "C:\\clips\\a.flv";
const std::string kB = "C:\\clips\\b.flv";
const std::string kC = "C:\\clips\\c.flv";

// Bytes step through 61 consecutive values from first and then repeat, so slices taken at
// different offsets differ and a misplaced cut shows in the comparison; filled(3, 'A') is "ABC".
std::string filled(size_t length, char first) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(first + static_cast<char>(i % 61));
    return bytes;
}

using fakes::boxLine;

// Keeps only message-box lines, so a case can require exactly one box.
std::vector<std::string> boxesIn(const std::vector<std::string>& log) {
    std::vector<std::string> boxes;
    for (const std::string& entry : log) {
        if (entry.rfind("box:", 0) == 0) boxes.push_back(entry);
    }
    return boxes;
}

// True when any entry starts with prefix, such as "delete:" followed by the output path.
bool logged(const std::vector<std::string>& log, const std::string& prefix) {
    for (const std::string& entry : log) {
        if (entry.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// The cases place the success line by size: 63 + 468 + 468 = 999 bytes fails, 500 + 568 = 1068
// succeeds and 500 + 468 = 968 fails; a failed write fails the run at any size, down to capacity
// 1935 against the full 1936.
TEST(MergeFaults, EachPlatformOperationFailingInTurn) {
    // a.flv is taken whole, b.flv and c.flv from byte 32: 1000 + 468 + 468 bytes, a success.
    const std::string a = filled(1000, 'A'), b = filled(500, 'b'), c = filled(500, '0');
    const std::string failed = boxLine(texts::kBoxFailed, texts::kBoxFailedTitle, merge::Icon::Information);
    const std::string merged = boxLine(texts::kBoxMerged, texts::kBoxMergedTitle, merge::Icon::Information);
    const std::string cannotCreate = boxLine(texts::kBoxCannotCreate, texts::kBoxFriendlyTitle, merge::Icon::Warning);

    // Kept: the output stays with the case's bytes; Deleted: it is gone and its delete was logged;
    // NeverMade: never created nor opened; LeftBehind: the delete failed and the partial bytes
    // stay.
    enum Output { Kept, Deleted, NeverMade, LeftBehind };
    const struct {
        const char* fault;
        std::function<void(FakeFileSystem&)> inject;
        std::string box;
        Output output;
        std::string kept;  // the output's bytes when it is kept or left behind
    } cases[] = {
        {"nothing fails", [](FakeFileSystem&) {}, merged, Kept, a + b.substr(32) + c.substr(32)},
        {"create", [](FakeFileSystem& f) { f.uncreatable.push_back(kOutput); }, cannotCreate, NeverMade, ""},
        {"open of the output", [](FakeFileSystem& f) { f.openFails = true; }, failed, Deleted, ""},
        {"open of the first input", [](FakeFileSystem& f) { f.files[kA].unreadable = true; }, failed, Deleted, ""},
        {"open of the first input, the rest past 1000", [](FakeFileSystem& f) {
             // With a unreadable, b goes in whole and a 600-byte c adds 568 bytes, lifting the
             // total to 1068.
             f.files[kA].unreadable = true;
             f.files[kC].bytes = filled(600, '0');
         }, merged, Kept, b + filled(600, '0').substr(32)},
        {"open of a later input", [](FakeFileSystem& f) { f.files[kB].unreadable = true; }, merged, Kept,
         a + c.substr(32)},
        {"read at the start of the first input", [](FakeFileSystem& f) { f.files[kA].readErrorAt = 0; }, failed,
         Deleted, ""},
        {"read part-way through the first input", [](FakeFileSystem& f) { f.files[kA].readErrorAt = 600; }, merged,
         Kept, a.substr(0, 600) + b.substr(32) + c.substr(32)},
        {"read part-way, leaving the output under 1000", [](FakeFileSystem& f) { f.files[kA].readErrorAt = 63; },
         failed, Deleted, ""},
        {"read part-way through a later input", [](FakeFileSystem& f) { f.files[kB].readErrorAt = 100; }, merged, Kept,
         a + b.substr(32, 68) + c.substr(32)},
        {"write at the start", [](FakeFileSystem& f) { f.capacity = 0; }, failed, Deleted, ""},
        {"write part-way through the first input", [](FakeFileSystem& f) { f.capacity = 500; }, failed, Deleted, ""},
        {"write part-way past 1000 bytes", [](FakeFileSystem& f) { f.capacity = 1200; }, failed, Deleted, ""},
        {"write of the last byte", [](FakeFileSystem& f) { f.capacity = 1935; }, failed, Deleted, ""},
        {"size: no directory entry", [](FakeFileSystem& f) { f.reportedSizes[kOutput] = -1; }, failed, Deleted, ""},
        {"delete after a failed write", [](FakeFileSystem& f) { f.capacity = 1200; f.deleteFails = true; }, failed,
         LeftBehind, a + b.substr(32, 200)},
        {"delete after a short output", [](FakeFileSystem& f) { f.files[kA].unreadable = true; f.deleteFails = true; },
         failed, LeftBehind, b + c.substr(32)},
    };
    // Each case gets a fresh window and file system, and files.log points into window.log, so file
    // operations and window calls share one ordered log.
    for (const auto& fault : cases) {
        SCOPED_TRACE(fault.fault);
        FakeWindow window;
        FakeFileSystem files;
        files.log = &window.log;
        window.pathBox = kFolder;
        window.entries = {kA, kB, kC};
        files.files[kA].bytes = a;
        files.files[kB].bytes = b;
        files.files[kC].bytes = c;
        // The fault is injected after the three inputs are filled, so it can change their bytes or
        // flags.
        fault.inject(files);

        // The expected result follows from the box alone: the merged box means Joined, the
        // cannot-create box CannotCreate, any other box Failed.
        const merge::MergeResult expected = fault.box == merged         ? merge::MergeResult::Joined
                                            : fault.box == cannotCreate ? merge::MergeResult::CannotCreate
                                                                        : merge::MergeResult::Failed;
        EXPECT_EQ(merge::segmentMerge(window, files).result, expected);
        // Exactly one box per run, the one named by the case, whatever failed.
        EXPECT_EQ(boxesIn(window.log), std::vector<std::string>{fault.box});
        EXPECT_EQ(files.openOutputs, 0) << "the output is closed whatever failed";
        const bool exists = files.files.count(kOutput) != 0;
        switch (fault.output) {
        case Kept:
        case LeftBehind:
            ASSERT_TRUE(exists);
            EXPECT_EQ(files.files[kOutput].bytes, fault.kept);
            break;
        case Deleted:
            EXPECT_FALSE(exists);
            // Absence alone would also hold for an output never created, so the delete itself must
            // be in the log.
            EXPECT_TRUE(logged(window.log, "delete:" + kOutput));
            break;
        case NeverMade:
            EXPECT_FALSE(exists);
            // No open: line at all, since nothing is opened once creation fails.
            EXPECT_FALSE(logged(window.log, "open:"));
            break;
        }
        // The file manager is started for a kept output only; a failed start is not reported.
        EXPECT_EQ(logged(window.log, "start:"), fault.output == Kept);
    }
}

TEST(ScanFaults, DirectorySearchFailingInTurn) {
    const std::vector<std::string> all = {kA, kB, kC};
    const struct {
        const char* fault;
        std::function<void(FakeFileSystem&, FakeWindow&)> inject;
        size_t listed;
        const char* status;
    } cases[] = {
        {"nothing fails", [](FakeFileSystem&, FakeWindow&) {}, 3, texts::kStatusListed},
        {"search start", [](FakeFileSystem& f, FakeWindow&) { f.searchStartFails = true; }, 0, texts::kStatusReady},
        {"first next", [](FakeFileSystem& f, FakeWindow&) { f.searchNextFailsAfter = 0; }, 1, texts::kStatusListed},
        {"second next", [](FakeFileSystem& f, FakeWindow&) { f.searchNextFailsAfter = 1; }, 2, texts::kStatusListed},
        {"window gone while the search is open",
         [](FakeFileSystem&, FakeWindow& w) {
             // Input is reported waiting and every pump reports the window gone, so the scan ends
             // while its search is open; the case expects nothing listed and the ready status.
             w.input = true;
             w.onPump = [&w](int) { w.alive = false; };
         },
         0, texts::kStatusReady},
    };
    for (const auto& fault : cases) {
        SCOPED_TRACE(fault.fault);
        FakeWindow window;
        FakeFileSystem files;
        // The key carries the trailing backslash the fake cuts the search text after; each entry
        // gives only a name.
        files.folders[kFolder + "\\"] = {{"a.flv"}, {"b.flv"}, {"c.flv"}};
        window.pathBox = kFolder;
        fault.inject(files, window);

        merge::pathChangeHandler(window, files);

        // Each case expects the first listed entries of a, b and c, in folder order, as full
        // paths.
        EXPECT_EQ(window.entries, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(fault.listed)));
        EXPECT_EQ(window.statusText, fault.status);
        EXPECT_EQ(files.openSearches, 0) << "the search is ended whatever failed";
    }
}

}  // namespace
