// The result's onMetaData and the front of the file it opens: what the streams say of themselves,
// the first onMetaData the inputs hold (the template), the index of every keyframe, and the
// payload made of them with the values only the join knows (duration, size, the index) written
// in. The only place the timeline join writes an onMetaData.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "merge/clock.h"
#include "merge/flv.h"
#include "merge/tag_cursor.h"

namespace merge {

// The header, the onMetaData tag and its size field: everything the result holds before the body.
struct Front {
    std::string bytes;
    int64_t fileSize = 0;
};

class Metadata {
public:
    // Every tag of every input in list order, whatever the result does with it. False on a read
    // error.
    bool learn(const Tag& tag, TagCursor& cursor);
    // A segment is measured: its video gives the frame rate, where none is known yet.
    void learnFrameRate(const StreamSpan& video);
    // A video frame the result keeps, in the result's order: the last says whether a player can
    // seek to the end.
    void keepVideoFrame(bool keyframe);
    // A keyframe the result keeps, `position` bytes into the body (from the first byte after the
    // onMetaData tag's size field), with its own timestamp in `segment`.
    void indexKeyframe(int64_t position, size_t segment, uint32_t timestamp);

    // The front of a result with these header flags whose body of `bodySize` bytes is timed by
    // `clock`. Lets go of the template.
    Front front(uint8_t flags, int64_t bodySize, const Clock& clock);

    // What the streams say of themselves, for a result whose inputs brought no onMetaData.
    struct StreamFacts {
        bool video = false, audio = false;
        uint32_t videoCodec = 0, audioCodec = 0;
        bool sized = false;
        uint32_t width = 0, height = 0;
        bool sizeTried = false;
        bool sound = false;
        flv::AudioFormat format;
        bool aacConfigSeen = false;
        double frameRate = 0;
    };
    struct Keyframe {
        int64_t position;
        size_t segment;
        uint32_t timestamp;
    };

private:
    StreamFacts facts_;
    bool haveTemplate_ = false;
    std::string template_;  // the first onMetaData found, whole
    std::vector<Keyframe> keyframes_;
    bool lastVideoKeyframe_ = false;
};

}  // namespace merge
