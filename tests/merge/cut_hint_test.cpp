// The byte join's hint: which later input the cut at byte 32 breaks.
#include <gtest/gtest.h>

#include <string>

#include "merge/cut_hint.h"
#include "tests/merge/flv_files.h"
#include "tests/merge/stream_fakes.h"

namespace {

using namespace flvfiles;

const std::string kOutput = "\\all.flv";

TEST(ByteJoinHint, FindsTheFirstCutThatMissesATag) {
    // An input whose first tag ends where the byte join cuts: the cut lands on the next tag.
    const std::string clean = flvFile({script(0, std::string(4, 'x')), video(0, keyframe('k'))});
    const std::string muxerMade = flvFile(segmentTags(5, 0));
    const std::string tiny = clean.substr(0, 32);
    const std::string cutShort = clean.substr(0, 38);

    EXPECT_TRUE(merge::tagStartsAtCut(clean, static_cast<int64_t>(clean.size())));
    EXPECT_FALSE(merge::tagStartsAtCut(muxerMade.substr(0, merge::kCutHeadSize), static_cast<int64_t>(muxerMade.size())));
    EXPECT_FALSE(merge::tagStartsAtCut("not an flv file at all, but long enough", 40));
    EXPECT_FALSE(merge::tagStartsAtCut(cutShort, 38));

    fakes::MemoryFiles files;
    files.files = {{"\\1", muxerMade}, {"\\2", clean}, {"\\3", tiny}, {kOutput, muxerMade}, {"\\5", muxerMade}};
    // The first entry is never cut; the output and what the cut leaves nothing of add nothing.
    EXPECT_EQ(merge::firstBrokenCut(files, {"\\1", "\\2", "\\3", kOutput, "\\5"}, kOutput), 4);
    EXPECT_EQ(merge::firstBrokenCut(files, {"\\1", "\\2", "\\3", kOutput}, kOutput), -1);
}

TEST(ByteJoinHint, TheFirstEntryThatAddsBytesIsNeverCut) {
    const std::string muxerMade = flvFile(segmentTags(5, 0));
    const std::string clean = flvFile({script(0, std::string(4, 'x')), video(0, keyframe('k'))});
    struct Case {
        const char* what;
        std::string first;  // "empty", "unreadable", "output" or the first entry's bytes
        int named;
    } cases[] = {
        {"an empty first entry", "empty", 2},
        {"an unreadable first entry", "unreadable", 2},
        {"the output first", "output", 2},
        {"a first entry shorter than the cut goes in whole all the same", clean.substr(0, 20), 1},
    };
    for (const Case& c : cases) {
        fakes::MemoryFiles files;
        files.files = {{"\\a0", ""}, {"\\b1", muxerMade}, {"\\c2", muxerMade}, {kOutput, muxerMade}};
        std::string first = "\\a0";
        if (c.first == "unreadable") files.unreadable.insert(first);
        if (c.first == "output") first = kOutput;
        if (c.first != "empty" && c.first != "unreadable" && c.first != "output") files.files[first] = c.first;
        EXPECT_EQ(merge::firstBrokenCut(files, {first, "\\b1", "\\c2"}, kOutput), c.named) << c.what;
    }
}

}  // namespace
