// The question before a byte join: which lists of inputs the byte join would break, decided from
// the inputs' first bytes through the in-memory file system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge/byte_join_check.h"
#include "merge/flv.h"
#include "merge/cut_hint.h"
#include "tests/merge/stream_fakes.h"

namespace {

const std::string kOutput = "\\all.flv";

// An FLV file: the header, then one tag of each payload size given (type, size), filled with the
// type's byte.
std::string flvOf(const std::vector<std::pair<uint8_t, size_t>>& tags) {
    std::string file(flv::kFileHeaderSize + flv::kTagSizeFieldSize, '\0');
    flv::writeFileHeader(reinterpret_cast<uint8_t*>(file.data()), flv::kFlagVideo);
    for (const auto& [type, size] : tags) {
        uint8_t header[flv::kTagHeaderSize];
        flv::TagHeader fields;
        fields.type = type;
        fields.dataSize = static_cast<uint32_t>(size);
        flv::writeTagHeader(header, fields);
        file.append(reinterpret_cast<const char*>(header), sizeof header);
        file.append(size, static_cast<char>(type));
        uint8_t previous[flv::kTagSizeFieldSize];
        flv::writeU32(previous, static_cast<uint32_t>(flv::kTagHeaderSize + size));
        file.append(reinterpret_cast<const char*>(previous), sizeof previous);
    }
    return file;
}

// What a muxer writes: an onMetaData far longer than the byte join's 32 bytes, so its cut lands
// inside it.
const std::string kSegment = flvOf({{flv::kScript, 300}, {flv::kVideo, 500}, {flv::kVideo, 200}});
// Made for the byte join: its first 32 bytes are the header and a tag that ends there.
const std::string kPiece = flvOf({{flv::kScript, 4}, {flv::kVideo, 500}, {flv::kVideo, 200}});
const std::string kText(200, 't');

struct Listed {
    const char* name;
    std::string bytes;
    bool unreadable = false;
};

struct Case {
    const char* what;
    std::vector<Listed> inputs;
    bool breaks;
};

TEST(ByteJoinCheck, AsksOnlyWhenEveryInputThatAddsBytesIsFlvAndALaterCutMissesATag) {
    ASSERT_FALSE(merge::tagStartsAtCut(kSegment.substr(0, merge::kCutHeadSize), static_cast<int64_t>(kSegment.size())));
    ASSERT_TRUE(merge::tagStartsAtCut(kPiece.substr(0, merge::kCutHeadSize), static_cast<int64_t>(kPiece.size())));
    const Case cases[] = {
        {"an empty list", {}, false},
        {"a single segment", {{"\\a", kSegment}}, false},
        {"two segments", {{"\\a", kSegment}, {"\\b", kSegment}}, true},
        {"pieces made for the byte join", {{"\\a", kPiece}, {"\\b", kPiece}, {"\\c", kPiece}}, false},
        {"a segment first goes in whole", {{"\\a", kSegment}, {"\\b", kPiece}}, false},
        {"a segment after a piece", {{"\\a", kPiece}, {"\\b", kPiece}, {"\\c", kSegment}}, true},
        {"a file that is not FLV last", {{"\\a", kSegment}, {"\\b", kSegment}, {"\\c", kText}}, false},
        {"a file that is not FLV first", {{"\\a", kText}, {"\\b", kSegment}, {"\\c", kSegment}}, false},
        {"a later file of 33 bytes that is not FLV adds one byte", {{"\\a", kSegment}, {"\\b", kSegment}, {"\\c", kText.substr(0, 33)}}, false},
        // The output itself adds nothing, so the segment after it is the one that goes in whole.
        {"an earlier result first", {{kOutput.c_str(), kSegment}, {"\\b", kSegment}, {"\\c", kPiece}}, false},
        {"an earlier result before segments", {{kOutput.c_str(), kPiece}, {"\\b", kSegment}, {"\\c", kSegment}}, true},
        {"an empty file first", {{"\\a", ""}, {"\\b", kSegment}, {"\\c", kSegment}}, true},
        {"an empty file first, then one segment", {{"\\a", ""}, {"\\b", kSegment}, {"\\c", kPiece}}, false},
        {"an unreadable file that is not FLV", {{"\\a", kSegment}, {"\\b", kText, true}, {"\\c", kSegment}}, true},
        {"an unreadable segment", {{"\\a", kSegment}, {"\\b", kSegment, true}, {"\\c", kPiece}}, false},
        // A later input of 32 bytes or fewer leaves nothing after its cut, whatever it holds.
        {"a later file of 32 bytes", {{"\\a", kPiece}, {"\\b", kSegment.substr(0, 32)}, {"\\c", kText.substr(0, 32)}}, false},
        {"a short file that is not FLV goes first in whole", {{"\\a", kText.substr(0, 20)}, {"\\b", kSegment}, {"\\c", kSegment}}, false},
    };
    for (const Case& c : cases) {
        fakes::MemoryFiles files;
        std::vector<std::string> paths;
        for (const Listed& input : c.inputs) {
            files.files[input.name] = input.bytes;
            if (input.unreadable) files.unreadable.insert(input.name);
            paths.push_back(input.name);
        }
        EXPECT_EQ(merge::byteJoinBreaks(files, paths, kOutput), c.breaks) << c.what;
        EXPECT_LE(files.largestRead, static_cast<int64_t>(merge::kCutHeadSize)) << c.what << ": more than the first bytes read";
    }
}

TEST(ByteJoinCheck, AnOutputUnderAnotherNameAddsNothing) {
    fakes::MemoryFiles files;
    // Read, the earlier result would count as an input that is not FLV.
    files.files = {{"\\b", kSegment}, {"\\c", kSegment}, {kOutput, kText}};
    files.aliases = {{"\\ALL.FLV", kOutput}};
    EXPECT_TRUE(merge::byteJoinBreaks(files, {"\\ALL.FLV", "\\b", "\\c", kOutput}, kOutput));
}

TEST(ByteJoinCheck, StopsReadingAtTheFirstInputThatIsNotFlv) {
    fakes::MemoryFiles files;
    files.files = {{"\\a", kSegment}, {"\\b", kText}, {"\\c", kSegment}, {"\\d", kSegment}};
    EXPECT_FALSE(merge::byteJoinBreaks(files, {"\\a", "\\b", "\\c", "\\d"}, kOutput));
    EXPECT_EQ(files.opened, (std::vector<std::string>{"\\a", "\\b"}));
}

}  // namespace
