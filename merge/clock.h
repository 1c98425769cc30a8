// The clock of the timeline join: every time the result holds is decided here. The inputs are
// measured segment by segment: a segment is a run of tags on one timeline of their own, an input
// at least one, more where its timestamps jump (an encoder that reconnected inside one
// recording). Each segment gets one offset that makes it follow what came before, decided by the
// same rules at a jump inside a file as between files; one shift then starts the result at 0. A
// tag's time in the result is its timestamp on its segment's clock (place); the keyframe index and
// the onMetaData's times ask the same clock.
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
    // The latest timestamp so far: a frame a little behind it (a glitch of a millisecond, a
    // picture stamped with the time it is shown) is written a millisecond after it, so no stream
    // goes back.
    int64_t last = 0;
    int64_t frames = 0;
    // The earliest and latest time a frame is shown at: later than its timestamp by its
    // composition time where frames are reordered. Audio is shown when decoded.
    int64_t shownFirst = 0;
    int64_t shownLast = 0;
    // The typical time from one frame to the next (the median of its last steps forward, their
    // average where the stream stepped back among them), 0 while unknown: one pause does not
    // make every later seam wait as long.
    int64_t step = 0;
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
// Inside a file a jump is also this many of the stream's own intervals at least: a slideshow's
// pictures two seconds apart are its pace, not jumps.
inline constexpr int64_t kJumpIntervals = 4;
// While nothing tells a stream's interval and no other stream plays, a step this long is still
// one frame's: a still picture's stream may send one every few seconds.
inline constexpr int64_t kLongestUnknownStep = 60000;
// Pictures stamped with the time they are shown step back by as many frames as a decoder holds
// back (B-frames, a pyramid of them); a step back of up to this many intervals (one for sound, a
// glitch), never more than kLargestKeptGap, stays in place.
inline constexpr int64_t kReorderedFrames = 4;
// The jumps inside inputs that get segments of their own, for the whole join: a file whose
// timestamps jump at every tag must not make the clock grow with it. Past this many, a file's
// timestamps are kept on the segment they are on, no stream going back.
inline constexpr size_t kMostJumps = 4096;

// How a segment follows what came before it.
enum class SeamKind {
    First,      // nothing came before it
    Continues,  // its own timestamps run on (a small gap included): kept as they are
    GapClosed,  // its timestamps run on after a pause longer than kLargestKeptGap: moved back
    Moved,      // its timestamps start over or go back: moved to follow one frame interval on
    Repeat,     // it goes on where a repeat of what came before, left out, ends
};

struct Seam {
    SeamKind kind = SeamKind::First;
    // Added to every timestamp of the segment (milliseconds).
    int64_t offset = 0;
    // GapClosed: how long the pause was.
    int64_t gap = 0;
};

// How a segment whose frames span `spans` (audio, video) follows what came before. It continues
// when each stream goes on past its own last timestamp, decode times deciding: a piece cut
// anywhere, among reordered frames or between an audio and a video tag, continues. Shown times
// only keep a segment that does not continue from starting over a picture already shown.
Seam decideSeam(const TimelineSoFar& before, const StreamSpan (&spans)[2]);

// Adds the segment, shifted by `offset`, to what came before.
void advanceTimeline(TimelineSoFar& timeline, const StreamSpan (&spans)[2], int64_t offset);

// Whether a frame of `stream` at `time` leaves the timeline of the segment that holds `spans` so
// far: back before its stream's latest frame by more than a glitch or a reordering
// (kReorderedFrames), or on past everything the segment holds by more than a gap that is kept and
// kJumpIntervals of the stream's (`step`: the interval it is expected to keep, 0 while unknown). A
// pause of one stream that the other plays through is none.
bool leavesTimeline(const StreamSpan (&spans)[2], int stream, int64_t time, int64_t step);

// Whether a frame of `stream` at `time`, the first of its stream since the other stream jumped
// from the timeline of `before` to that of `after`, is a straggler of the time before: it fits
// `before` (which may hold none of its stream yet), and stands nearer to it than to `after`,
// which is more than a kept gap away.
bool straggles(const StreamSpan (&before)[2], const StreamSpan (&after)[2], int stream, int64_t time, int64_t step);

class Clock {
public:
    struct Segment {
        StreamSpan spans[2];
        Seam seam;
        int64_t offset = 0;  // the seam's, then shifted with every segment to start the result at 0
        // Where its tags begin in its input: the first tag after the frame before it.
        int64_t start = 0;
        // Of each stream (audio, video), how many of its first frames here are stragglers of
        // the time before a jump (muxed after the other stream's first frame of the new time),
        // and the segment they go with: the one that last had the stream.
        struct Stragglers {
            int64_t frames = 0;
            size_t of = 0;
        } stragglers[2];
        // It begins at a jump inside its input rather than at the input's start.
        bool insideInput = false;
        // For a segment inside an input: the jumping frame's offset, and the timestamps (the
        // input's own) it jumps from and to.
        int64_t jumpAt = 0, jumpFrom = 0, jumpTo = 0;
        // Its input began with a repeat of what came before, left out: this offset makes it go on
        // where the repeat ends.
        bool afterRepeat = false;
        int64_t repeatOffset = 0;
    };

    // --- Measuring: the inputs in order, each frame the result keeps counted ---

    // The next input's tags begin at `firstTag`; returns its first segment.
    size_t beginInput(int64_t firstTag);
    // The input begun last starts with a repeat of what came before, left out: `offset` makes its
    // timestamps go on where the repeat ends.
    void followRepeat(int64_t offset);
    // What the stream says of its own frame interval (a frame rate, a sound frame's samples):
    // the interval expected of a segment before it has steps of its own.
    void stateInterval(int stream, int64_t interval) { stated_[stream] = interval; }
    // A frame the result keeps, of the input begun last: its segment (a new one where the frame
    // leaves the timeline of the one before; the one before for a straggler) and the timestamp
    // it is written with on that segment's own timeline (after its stream's latest where it
    // steps back).
    struct Counted {
        size_t segment;
        uint32_t time;
    };
    Counted countFrame(const Tag& frame);
    // The input begun last is whole: its last segment's offset is decided.
    void endInput();
    // After the last input: the result starts at 0, as a player counts the time it shows.
    void startAtZero();

    bool anyFrame() const;
    size_t segmentCount() const { return segments_.size(); }
    const Segment& segment(size_t number) const { return segments_[number]; }
    const StreamSpan& span(size_t segment, int stream) const { return segments_[segment].spans[stream]; }
    // The frame interval of the stream as last measured, 0 while unknown.
    int64_t interval(int stream) const { return soFar_.interval[stream]; }

    // --- The result's times, once every segment is measured ---

    // The segment of the tag at `offset` of the input whose tags are in `segment` so far.
    size_t segmentAt(size_t segment, int64_t offset) const;

    // Where the streams' timestamps stand so far as the tags are placed in writing order.
    struct Placed {
        int64_t last[2] = {0, 0};
        int64_t latest = 0;  // of any tag
        // The frames of each stream placed so far on the segment they are in: its stragglers
        // come first.
        size_t segment[2] = {SIZE_MAX, SIZE_MAX};
        int64_t frames[2] = {0, 0};
    };
    // The result's timestamp of a kept tag of `segment` (as segmentAt has it); the tags come in
    // the order they are written. No stream goes back: a frame behind its stream's latest is
    // written a millisecond after it.
    uint32_t place(const Tag& tag, size_t segment, Placed& placed) const;
    // The result's timestamp of a frame counted on `segment` with this time (countFrame's): what
    // place gives it, and what the keyframe index says.
    uint32_t frameTime(size_t segment, uint32_t timestamp) const;

    // For the onMetaData (milliseconds): the streams' end (the last frame and its interval),
    // the last frame's timestamp, and whether there is video to index.
    int64_t duration() const;
    int64_t lastTimestamp() const;
    bool hasVideo() const { return soFar_.seen[kVideoIndex]; }

private:
    // The steps between a stream's last frames, for its typical interval; bounded.
    static constexpr size_t kSteps = 15;
    struct Steps {
        int64_t values[kSteps] = {};
        size_t count = 0;
        size_t next = 0;
        void add(int64_t step);
        int64_t median() const;
    };

    void beginSegment(int64_t start);
    void closeSegment();
    // Counts a straggler on the decided `segment` it goes with; returns its time there.
    uint32_t countStraggler(size_t segment, int stream, int64_t time, int64_t shown);
    // The interval the stream keeps on the segment being counted: its own steps', else what the
    // stream states, else the last segment's; 0 while unknown.
    int64_t expectedStep(int stream) const;
    int64_t measuredStep(int stream) const;

    std::vector<Segment> segments_;
    TimelineSoFar soFar_;
    Steps steps_[2];
    bool steppedBack_[2] = {false, false};  // on the segment being counted
    int64_t stated_[2] = {0, 0};
    // The segment that had each stream's last frame counted, once there is one.
    bool counted_[2] = {false, false};
    size_t lastSegment_[2] = {0, 0};
    size_t jumps_ = 0;
    int64_t afterFrame_ = 0;  // the input offset right after the last frame counted
};

}  // namespace merge
