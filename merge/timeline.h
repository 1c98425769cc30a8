// The timeline join: FLV inputs become one FLV with one header, one onMetaData rewritten for the
// result (duration, size, an index of every keyframe) and one continuous timeline. Two passes:
// the first reads tag headers and the few small payloads the decisions need; the second writes
// the result once, front to back, copying payloads in large blocks. Memory stays bounded by the
// copy window, the first input's onMetaData and the keyframe index, whatever the inputs' sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "merge/flv.h"
#include "merge/stream_seam.h"

namespace merge {

// What the join tells as it goes. Indexes are positions in the input list.
class TimelineReport {
public:
    virtual ~TimelineReport() = default;
    virtual void notFlv(size_t index) = 0;
    // The system's last error says why.
    virtual void unreadable(size_t index) = 0;
    virtual void outputItself(size_t index) = 0;
    // Every whole tag before `offset` is kept, nothing from there on.
    virtual void damagedTail(size_t index, int64_t offset) = 0;
    // `count` tags were followed by a previous-tag-size that disagrees, the first at `offset`.
    virtual void tagSizeMismatch(size_t index, int64_t offset, int64_t count) = 0;
    // The input's decoder configuration names another codec than the one in force.
    virtual void codecChange(size_t index, flv::Stream stream) = 0;
    // The input's size changed between the two passes: the plan no longer fits it.
    virtual void changedMeanwhile(size_t index) = 0;
    // A write, a copy or the closing of the output failed; the system's last error says why.
    virtual void outputFailed() = 0;
    virtual void startWriting(int64_t outputSize) = 0;
    // The output grew by `bytes`; false stops the join (an interruption).
    virtual bool proceed(int64_t bytes) = 0;
};

enum class TimelineOutcome {
    Joined,
    NotFlv,          // an input is not FLV: nothing was written
    CannotCreate,    // the output could not be created
    NothingToJoin,   // no input holds an audio or video tag: nothing was written
    Failed,          // a read, a write or a changed input stopped the join: the output is deleted
    Interrupted,     // the output is deleted
};

// Joins `inputs` (in list order) into `output`. The output itself, under any name, is never read.
TimelineOutcome joinTimeline(StreamFiles& files, const std::vector<std::string>& inputs, const std::string& output,
                             TimelineReport& report);

// --- The decisions, pure, for their own tests ---

// What one input holds of one stream (raw timestamps, the input's own).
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

// What came before an input, per stream (audio, video), on the result's timeline.
struct TimelineSoFar {
    bool seen[2] = {false, false};
    int64_t last[2] = {0, 0};
    int64_t shownLast[2] = {0, 0};
    // The frame interval last measured, 0 while unknown.
    int64_t interval[2] = {0, 0};
};

// A forward jump past the expected next frame by more than this closes up: the inputs then play
// back to back instead of holding a still picture through the gap.
inline constexpr int64_t kLargestKeptGap = 1000;

// The one offset (milliseconds) added to every timestamp of an input whose frames span `spans`
// (audio, video). 0 when the input continues what came before.
int64_t inputOffset(const TimelineSoFar& before, const StreamSpan (&spans)[2]);

// Adds the input, shifted by `offset`, to what came before.
void advanceTimeline(TimelineSoFar& timeline, const StreamSpan (&spans)[2], int64_t offset);

// For the byte join's hint: an input of `fileSize` bytes whose first bytes are `head` (at least
// the first 64, or all of a shorter file) has the start of a tag at byte 32, where the byte join
// cuts it. False for an input that is not FLV at all.
bool tagStartsAtCut(std::string_view head, int64_t fileSize);
inline constexpr size_t kCutHeadSize = 64;

// The index of the first entry after the first whose byte 32 is not the start of a tag, -1 when
// there is none. The output itself and unreadable entries are passed over: they add nothing.
int firstBrokenCut(StreamFiles& files, const std::vector<std::string>& inputs, const std::string& output);

}  // namespace merge
