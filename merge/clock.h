// The clock of the timeline join: every time the result holds is decided here. The inputs are
// measured segment by segment (a segment is a run of tags on one timeline of their own: today one
// input each); each segment gets one offset that makes it follow what came before; one shift
// then starts the result at 0. A tag's time in the result is its timestamp on its segment's clock
// (place); the keyframe index and the onMetaData's times ask the same clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "merge/tag_cursor.h"

namespace merge {

// What one segment holds of one stream (raw timestamps, the input's own).
struct StreamSpan {
    bool present = false;
    int64_t first = 0;  // timestamps: the order frames are decoded in
    int64_t last = 0;
    int64_t frames = 0;
    // The earliest and latest time a frame is shown at: later than its timestamp by its
    // composition time where frames are reordered. Audio is shown when decoded.
    int64_t shownFirst = 0;
    int64_t shownLast = 0;
};

// What came before a segment, per stream (audio, video), on the result's timeline.
struct TimelineSoFar {
    bool seen[2] = {false, false};
    int64_t last[2] = {0, 0};
    int64_t shownLast[2] = {0, 0};
    // The frame interval last measured, 0 while unknown.
    int64_t interval[2] = {0, 0};
};

// A forward jump past the expected next frame by more than this closes up: the segments then play
// back to back instead of holding a still picture through the gap.
inline constexpr int64_t kLargestKeptGap = 1000;

// The one offset (milliseconds) added to every timestamp of a segment whose frames span `spans`
// (audio, video). 0 when the segment continues what came before.
int64_t segmentOffset(const TimelineSoFar& before, const StreamSpan (&spans)[2]);

// Adds the segment, shifted by `offset`, to what came before.
void advanceTimeline(TimelineSoFar& timeline, const StreamSpan (&spans)[2], int64_t offset);

class Clock {
public:
    // --- Measuring: the segments in order, each frame the result keeps counted ---

    // Starts the next segment; its number names it from then on.
    size_t beginSegment();
    // A frame the result keeps, of the segment begun last.
    void countFrame(const Tag& frame);
    // The segment begun last is whole: its offset is decided against what came before it.
    void endSegment();
    // After the last segment: the result starts at 0, as a player counts the time it shows.
    void startAtZero();

    bool anyFrame() const;
    const StreamSpan& span(size_t segment, int stream) const { return segments_[segment].spans[stream]; }

    // --- The result's times, once every segment is measured ---

    // Where each stream's timestamps stand so far as the tags are placed in writing order.
    struct Placed {
        int64_t last[2] = {0, 0};
    };
    // The result's timestamp of a kept tag of `segment`; the tags come in the order they are written.
    uint32_t place(const Tag& tag, size_t segment, Placed& placed) const;
    // The result's timestamp of a frame of `segment` with this timestamp of its own: what place
    // gives it, and what the keyframe index says.
    uint32_t frameTime(size_t segment, uint32_t timestamp) const;

    // For the onMetaData (milliseconds): the streams' end (the last frame and its interval),
    // the last frame's timestamp, and whether there is video to index.
    int64_t duration() const;
    int64_t lastTimestamp() const;
    bool hasVideo() const { return soFar_.seen[kVideoIndex]; }

private:
    struct Segment {
        StreamSpan spans[2];
        int64_t offset = 0;
    };
    std::vector<Segment> segments_;
    TimelineSoFar soFar_;
};

}  // namespace merge
