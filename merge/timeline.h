// The timeline join: FLV inputs become one FLV with one header, one onMetaData rewritten for the
// result (duration, size, an index of every keyframe) and one continuous timeline. Two passes:
// the first reads tag headers and the few small payloads the decisions need; the second writes
// the result once, front to back, copying payloads in large blocks. Memory stays bounded by the
// copy window, the first input's onMetaData and the keyframe index, whatever the inputs' sizes.
//
// Who does what: merge/timeline.cpp is the join itself, its steps in order; merge/tag_cursor.h
// reads an input's tags; merge/verdict.h keeps or drops each tag; merge/repeat.h finds what a
// reconnect sent twice; merge/clock.h decides every time the result holds, merge/pace.h reading
// what the streams state of their own frame intervals for it; merge/metadata.h makes the
// onMetaData and the front of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "merge/flv.h"
#include "merge/stream_seam.h"

namespace merge {

// Of an input's damaged stretches and of its jumps, the ones the report names; the rest are told
// as totals, so that what every front end holds stays bounded however damaged or jumpy an input.
inline constexpr size_t kNamedDamage = 3;
inline constexpr size_t kNamedJumps = 3;

// What the join tells as it goes. Indexes are positions in the input list.
class TimelineReport {
public:
    virtual ~TimelineReport() = default;
    virtual void notFlv(size_t index) = 0;
    // The system's last error says why.
    virtual void unreadable(size_t index) = 0;
    virtual void outputItself(size_t index) = 0;
    // The input is TimelineOptions::earlierResult, listed with inputs that hold something to join:
    // it adds nothing.
    virtual void earlierResult(size_t /*index*/) {}
    // Every whole tag before `offset` is kept, nothing from there on.
    virtual void damagedTail(size_t index, int64_t offset) = 0;
    // The input's decoder configuration names another codec than the one in force.
    virtual void codecChange(size_t index, flv::Stream stream) = 0;
    // The input's stream is in a codec the output's container does not hold (`codec` as
    // flv::TagInfo names it; flv::codecName gives its name): nothing was written.
    virtual void unsupportedCodec(size_t /*index*/, flv::Stream /*stream*/, uint32_t /*codec*/) {}
    // The stream, whose first frame is in this input, never brings a decoder configuration a
    // player can start from (an MP4 describes its codec to the player before the first frame):
    // nothing was written.
    virtual void withoutConfig(size_t /*index*/, flv::Stream /*stream*/, uint32_t /*codec*/) {}
    // The input changed while the join read it (its size, or its bytes since the first pass): the
    // plan no longer fits it.
    virtual void changedMeanwhile(size_t index) = 0;
    // A write, a copy or the closing of the output failed; the system's last error says why. A
    // copy that failed because its input no longer holds the bytes is told as that input's.
    virtual void outputFailed() = 0;
    // Memory ran out (the output's buffer, the keyframe index): the join stopped.
    virtual void outOfMemory() {}
    // The unfinished file `path` of a join that did not end could not be removed; the system's
    // last error says why.
    virtual void notDeleted(const std::string& /*path*/) {}
    virtual void startWriting(int64_t outputSize) = 0;
    // The output grew by `bytes`; false stops the join (an interruption).
    virtual bool proceed(int64_t bytes) = 0;

    // --- How an input's timeline was made to follow what came before (told while measuring) ---

    // Its timestamps start over or go back: moved by `ms` to follow one frame interval on.
    virtual void offsetApplied(size_t /*index*/, int64_t /*ms*/) {}
    // Its timestamps run on after a pause of `ms`, longer than players hold a picture: closed up.
    virtual void gapClosed(size_t /*index*/, int64_t /*ms*/) {}
    // Its timestamps jump at the tag at byte `offset`, from `fromMs` to `toMs` (its own): joined
    // there as between two files.
    virtual void jumpInside(size_t /*index*/, int64_t /*offset*/, int64_t /*fromMs*/, int64_t /*toMs*/) {}
    // Past its first kNamedJumps jumps: `count` more, each joined as the named ones.
    virtual void moreJumpsInside(size_t /*index*/, int64_t /*count*/) {}
    // It begins with the last `ms` of the input before again (`tags` tags, `bytes` bytes): left out.
    virtual void overlapDropped(size_t /*index*/, int64_t /*ms*/, int64_t /*tags*/, int64_t /*bytes*/) {}

    // --- What the join mended in an input or left out of it, told once each, while measuring ---

    // The input holds no tag (0 bytes, or a header and nothing after it): it adds nothing.
    virtual void emptyInput(size_t /*index*/, int64_t /*size*/) {}
    // The bytes from `from` up to `to` (not included) held a tag whose previous-tag-size disagrees
    // with it, or no tag at all, up to the next tag whose own previous-tag-size confirms it: they
    // are left out. Told for an input's first kNamedDamage stretches;
    virtual void damageSkipped(size_t /*index*/, int64_t /*from*/, int64_t /*to*/) {}
    // past them, once after its last tag: `count` more stretches, `bytes` bytes in all.
    virtual void moreDamageSkipped(size_t /*index*/, int64_t /*count*/, int64_t /*bytes*/) {}
    // Every previous-tag-size from the tag at `offset` on is wrong the same way: a writer's habit,
    // its tags are kept (and their size fields made right).
    virtual void backPointerHabit(size_t /*index*/, int64_t /*offset*/) {}
    // `count` audio or video tags without a payload were left out: they stop some readers.
    virtual void emptyTagsDropped(size_t /*index*/, int64_t /*count*/) {}
    // `count` tags with a StreamID other than 0 are written with 0, as FLV has it.
    virtual void streamIdsZeroed(size_t /*index*/, int64_t /*count*/) {}
    // The input grew while it was joined (a recorder still writing it): its first `joined`
    // bytes, what it held when measured, are joined; it holds `size` now.
    virtual void grew(size_t /*index*/, int64_t /*joined*/, int64_t /*size*/) {}
};

enum class TimelineOutcome {
    Joined,
    Refused,         // an input is not FLV, cannot be read or holds a codec the container does not: nothing was written
    CannotCreate,    // the output could not be created
    NothingToJoin,   // no input holds an audio or video tag: nothing was written
    Failed,          // a read, a write, a changed input or memory stopped the join
    Interrupted,
};

// The file the join writes until its result is whole. It lies in the output's folder, so that it
// takes the output's place in one step, and its name does not end in ".flv", so that no scan of
// the folder lists it.
std::string unfinishedPath(const std::string& output);

// The result's container: FLV, or MP4 (one moov before the media, not fragmented), which holds
// H.264, HEVC, AV1, AAC and MP3 only.
enum class Container { Flv, Mp4 };

// What the user asks of the join beyond the inputs.
struct TimelineOptions {
    // Keep every frame, a reconnect's repeat included: for content the user knows repeats itself.
    bool keepRepeats = false;
    Container container = Container::Flv;
    // The result of an earlier join that the inputs may hold under any name (the folder's all.flv,
    // when the join writes all.mp4): listed with inputs that hold something to join, it adds
    // nothing, so its frames are not joined a second time; listed without them, it is joined.
    std::string earlierResult;
    // The MP4's index tables (about 10 bytes a sample) are held while they take at most this
    // many bytes; longer ones are made again from the inputs' tags as they are written, so a
    // day's recording needs no more memory than a minute's.
    size_t mp4TablesHeld = size_t{4} << 20;
};

// Joins `inputs` (in list order) into `output`. The output itself, under any name, is never read.
// The result is written to unfinishedPath(output) and takes the output's place only once it is
// whole: whatever stops the join, an earlier output keeps its bytes and the unfinished file is
// removed (or, where it cannot be, told with notDeleted).
TimelineOutcome joinTimeline(StreamFiles& files, const std::vector<std::string>& inputs, const std::string& output,
                             TimelineReport& report, const TimelineOptions& options = TimelineOptions());

}  // namespace merge
