// The clock of the timeline join: the offset each segment gets against what came before it.
#include <gtest/gtest.h>

#include "merge/clock.h"

namespace {

merge::StreamSpan span(int64_t first, int64_t last, int64_t frames, int64_t delay = 0) {
    return merge::StreamSpan{true, first, last, frames, first + delay, last + delay};
}

TEST(TimelineOffset, EachSeamContinuesAsAViewerExpects) {
    const merge::StreamSpan none;
    // What came before: video 0..1960 at 25 fps, audio 7..1981 at 23 ms.
    merge::TimelineSoFar av;
    const merge::StreamSpan firstAv[2] = {span(7, 1981, 87), span(0, 1960, 50)};
    advanceTimeline(av, firstAv, 0);
    merge::TimelineSoFar audioOnly;
    const merge::StreamSpan firstAudio[2] = {span(0, 1978, 87), none};
    advanceTimeline(audioOnly, firstAudio, 0);
    merge::TimelineSoFar videoOnly;
    const merge::StreamSpan firstVideo[2] = {none, span(0, 1960, 50)};
    advanceTimeline(videoOnly, firstVideo, 0);

    // Video shown 80 ms after its timestamps; once whole, once cut where the last frames decoded
    // are shown up to 1400 while their timestamps end at 1240.
    merge::TimelineSoFar reordered;
    const merge::StreamSpan whole[2] = {none, span(0, 1960, 50, 80)};
    advanceTimeline(reordered, whole, 0);
    merge::TimelineSoFar cutReordered;
    const merge::StreamSpan cut[2] = {none, merge::StreamSpan{true, 0, 1240, 32, 80, 1400}};
    advanceTimeline(cutReordered, cut, 0);

    struct Case {
        const char* what;
        const merge::TimelineSoFar& before;
        merge::StreamSpan audio, video;
        int64_t offset;
    } cases[] = {
        {"nothing before", merge::TimelineSoFar(), span(7, 500, 20), span(0, 480, 13), 0},
        {"restart at 0: one video frame after the last", av, span(7, 1981, 87), span(0, 1960, 50), 2000},
        {"already continuing", av, span(2007, 3981, 87), span(2000, 3960, 50), 0},
        {"a small gap stays", av, span(2507, 3981, 87), span(2500, 3960, 50), 0},
        {"a jump of an hour closes up", av, span(3602007, 3603981, 87), span(3602000, 3603960, 50), 2000 - 3602000},
        {"a jump back into what came before", av, span(1507, 2981, 87), span(1500, 2960, 50), 500},
        {"audio that would overlap waits for its last frame's end", av, span(0, 1981, 87), span(30, 1990, 50), 2004},
        {"reordered frames: one frame after the last shown", reordered, none, span(0, 1960, 50, 80), 2000},
        {"a tail cut among reordered frames: after the last picture shown", cutReordered, none, span(0, 1960, 50, 80), 1360},
        {"audio only: one audio frame after the last", audioOnly, span(0, 1978, 87), none, 2001},
        {"video only after audio only", audioOnly, none, span(0, 1960, 50), 2001},
        {"audio only after video only", videoOnly, span(0, 1978, 87), none, 2000},
        {"an input of script tags only", av, none, none, 0},
    };
    for (const Case& c : cases) {
        const merge::StreamSpan spans[2] = {c.audio, c.video};
        EXPECT_EQ(merge::segmentOffset(c.before, spans), c.offset) << c.what;
    }
}

}  // namespace
