// What a stream says of its own pace before it has frames enough to measure: the frame rate an
// onMetaData states, the samples an audio frame holds at the rate its configuration or its own
// header gives. The clock expects that interval of a segment until the segment's own steps tell
// (merge/clock.h): a slideshow's first picture two seconds after the one before is its pace, not
// a jump.
#pragma once

#include <cstdint>
#include <string_view>

#include "merge/clock.h"
#include "merge/tag_cursor.h"

namespace merge {

// Milliseconds from one picture to the next by an onMetaData payload's "framerate" (or
// "videoframerate"); 0 when it states none, or a rate no video has.
int64_t statedFrameInterval(std::string_view onMetaData);

// Milliseconds one audio frame lasts, from the first bytes of an audio tag: an AAC configuration
// (legacy or enhanced; 1024 samples a frame at its rate) or an MP3 frame (its own header). 0 when
// they do not tell.
int64_t audioFrameInterval(std::string_view audioTagHead);

// Reads what one input states of its streams' pace, once each, and tells the clock.
class Pace {
public:
    // Every tag of the input in order, before the verdict on it; false on a read error.
    bool learn(const Tag& tag, TagCursor& cursor, Clock& clock);

private:
    bool metadataRead_ = false;
    bool audioRead_ = false;
};

}  // namespace merge
