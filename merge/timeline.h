// The timeline join: FLV inputs become one FLV with one header, one onMetaData rewritten for the
// result (duration, size, an index of every keyframe) and one continuous timeline. Two passes:
// the first reads tag headers and the few small payloads the decisions need; the second writes
// the result once, front to back, copying payloads in large blocks. Memory stays bounded by the
// copy window, the first input's onMetaData and the keyframe index, whatever the inputs' sizes.
//
// Who does what: merge/timeline.cpp is the join itself, its steps in order; merge/tag_cursor.h
// reads an input's tags; merge/verdict.h keeps or drops each tag; merge/repeat.h finds what a
// reconnect sent twice; merge/clock.h decides every time the result holds; merge/metadata.h makes
// the onMetaData and the front of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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
    // The input changed while the join read it (its size, or its bytes since the first pass): the
    // plan no longer fits it.
    virtual void changedMeanwhile(size_t index) = 0;
    // A write, a copy or the closing of the output failed; the system's last error says why. A
    // copy that failed because its input no longer holds the bytes is told as that input's.
    virtual void outputFailed() = 0;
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
    // It begins with the last `ms` of the input before again (`tags` tags, `bytes` bytes): left out.
    virtual void overlapDropped(size_t /*index*/, int64_t /*ms*/, int64_t /*tags*/, int64_t /*bytes*/) {}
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

}  // namespace merge
