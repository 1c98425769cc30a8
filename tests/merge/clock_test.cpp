// The clock of the timeline join: the offset each segment gets against what came before it.
#include <gtest/gtest.h>

#include "merge/clock.h"

namespace {

merge::StreamSpan span(int64_t first, int64_t last, int64_t frames, int64_t delay = 0) {
    const int64_t step = frames > 1 ? (last - first + (frames - 1) / 2) / (frames - 1) : 0;
    return merge::StreamSpan{true, first, last, frames, first + delay, last + delay, step};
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
    const merge::StreamSpan cut[2] = {none, merge::StreamSpan{true, 0, 1240, 32, 80, 1400, 40}};
    advanceTimeline(cutReordered, cut, 0);

    // Video ran 60 ms ahead of audio in the file's order.
    merge::TimelineSoFar avAhead;
    const merge::StreamSpan ahead[2] = {span(7, 1964, 86), span(0, 2000, 51)};
    advanceTimeline(avAhead, ahead, 0);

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
        // Cut anywhere: the next piece goes on past each stream's own last frame.
        {"cut among reordered frames: a picture shown before the last one shown", cutReordered, none,
         merge::StreamSpan{true, 1280, 1960, 18, 1320, 2040, 40}, 0},
        {"cut between an audio tag and a video tag ahead of it", avAhead, span(1987, 2981, 44), span(2040, 3000, 25), 0},
    };
    for (const Case& c : cases) {
        const merge::StreamSpan spans[2] = {c.audio, c.video};
        EXPECT_EQ(merge::decideSeam(c.before, spans).offset, c.offset) << c.what;
    }
}

TEST(TimelineOffset, EachSeamSaysHowItFollows) {
    merge::TimelineSoFar av;
    const merge::StreamSpan firstAv[2] = {span(7, 1981, 87), span(0, 1960, 50)};
    advanceTimeline(av, firstAv, 0);
    struct Case {
        const char* what;
        merge::StreamSpan audio, video;
        merge::SeamKind kind;
        int64_t gap;
    } cases[] = {
        {"runs on", span(2007, 3981, 87), span(2000, 3960, 50), merge::SeamKind::Continues, 0},
        {"a pause of 1.5 s", span(3507, 5481, 87), span(3500, 5460, 50), merge::SeamKind::GapClosed, 1500},
        {"starts over", span(7, 1981, 87), span(0, 1960, 50), merge::SeamKind::Moved, 0},
    };
    for (const Case& c : cases) {
        const merge::StreamSpan spans[2] = {c.audio, c.video};
        const merge::Seam seam = merge::decideSeam(av, spans);
        EXPECT_EQ(seam.kind, c.kind) << c.what;
        EXPECT_EQ(seam.gap, c.gap) << c.what;
    }
    EXPECT_EQ(merge::decideSeam(merge::TimelineSoFar(), firstAv).kind, merge::SeamKind::First);
}

// Where a file's own timestamps leave the timeline they were on: a jump inside it.
TEST(TimelineJump, OnlyAStepBackBeyondAGlitchOrAForwardLeapOfBothStreamsLeaves) {
    const merge::StreamSpan none;
    const merge::StreamSpan av[2] = {span(7, 1981, 87), span(0, 1960, 50)};
    const merge::StreamSpan videoOnly[2] = {none, span(0, 1960, 50)};
    const merge::StreamSpan audioOnly[2] = {span(7, 1981, 87), none};
    const merge::StreamSpan paused[2] = {span(7, 4981, 217), span(0, 1960, 50)};
    const merge::StreamSpan slideshow[2] = {none, span(0, 18000, 10)};
    constexpr int kAudio = merge::kAudioIndex, kVideo = merge::kVideoIndex;
    struct Case {
        const char* what;
        const merge::StreamSpan (&spans)[2];
        int stream;
        int64_t time;
        bool leaves;
    } cases[] = {
        {"the next frame", av, kVideo, 2000, false},
        {"the same timestamp again", av, kVideo, 1960, false},
        {"back to 0", av, kVideo, 0, true},
        // A glitch of a millisecond, and pictures stamped with the time they are shown (two
        // B-frames back), stay in place; a second back is a jump.
        {"back by one millisecond", av, kAudio, 1980, false},
        {"back by two pictures", av, kVideo, 1880, false},
        {"back by a second", av, kVideo, 960, true},
        {"sound back by two frames", av, kAudio, 1935, true},
        {"on by an hour", av, kVideo, 3602000, true},
        {"audio on by an hour", av, kAudio, 3602000, true},
        {"a pause of 900 ms", av, kVideo, 2900, false},
        {"a pause of 1.1 s past the next frame", videoOnly, kVideo, 3100, true},
        // The other stream played through the pause: the picture only stood still.
        {"video back after 3 s of audio", paused, kVideo, 5000, false},
        {"a stream's first frame, with the other's", audioOnly, kVideo, 1000, false},
        {"a stream's first frame, far on", audioOnly, kVideo, 60000, true},
        // A slideshow's pace is a picture every 2 s: the next is no jump, four intervals on is.
        {"a slideshow's next picture", slideshow, kVideo, 20000, false},
        {"a slideshow's picture 8 s late", slideshow, kVideo, 28001, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(merge::leavesTimeline(c.spans, c.stream, c.time, c.spans[c.stream].step), c.leaves) << c.what;
    }
}

// After one stream jumped, the other's first frame may still be of the time before.
TEST(TimelineJump, AFrameOfTheTimeBeforeAJumpOfTheOtherStreamStaysWithIt) {
    const merge::StreamSpan none;
    const merge::StreamSpan before[2] = {span(7, 1981, 87), span(0, 1960, 50)};
    const merge::StreamSpan anHourOn[2] = {none, span(3602000, 3602000, 1)};
    const merge::StreamSpan backToZero[2] = {none, span(0, 0, 1)};
    const merge::StreamSpan backALittle[2] = {none, span(1500, 1500, 1)};
    const merge::StreamSpan backAFewFrames[2] = {none, span(1800, 1800, 1)};
    constexpr int kAudio = merge::kAudioIndex;
    struct Case {
        const char* what;
        const merge::StreamSpan (&after)[2];
        int64_t time;
        bool straggles;
    } cases[] = {
        {"the next sound, the pictures an hour on", anHourOn, 2004, true},
        {"sound an hour on too", anHourOn, 3602007, false},
        {"the next sound, the pictures back at 0", backToZero, 2004, true},
        {"sound back at 0 too", backToZero, 7, false},
        {"sound nearer the pictures' new time than its own", backALittle, 1600, false},
        {"the pictures a few frames back only", backAFewFrames, 2004, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(merge::straggles(before, c.after, kAudio, c.time, 23), c.straggles) << c.what;
    }
}

// With nothing to tell a lone stream's interval, its first step is its pace unless no frame is
// that long.
TEST(TimelineJump, ALoneStreamsFirstStepIsItsPace) {
    const merge::StreamSpan none;
    const merge::StreamSpan one[2] = {none, span(0, 0, 1)};
    EXPECT_FALSE(merge::leavesTimeline(one, merge::kVideoIndex, 2000, 0));
    EXPECT_FALSE(merge::leavesTimeline(one, merge::kVideoIndex, 30000, 0));
    EXPECT_TRUE(merge::leavesTimeline(one, merge::kVideoIndex, 3600000, 0));
}

}  // namespace
