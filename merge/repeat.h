// A reconnect's overlap: a recorder that reconnects gets the last seconds again (the server sends
// its cached GOP, from its latest keyframe), so the next input begins with the same tags as the
// end of the one before, its timestamps the same again or starting over. The repeat is found by
// the frames' sizes, timestamps and payloads against a bounded look-back of the input before, in
// bounded memory; the join leaves it out (merge/verdict.h) and the input goes on where the one
// before ended.
//
// Ordinary content repeats too: a tone's sound frames, silence, a looped clip, a still picture
// whose frames differ only in a counter that wraps (H.263's eight bits, H.264's frame number
// within a GOP), a slideshow going round. Cut into pieces, such content begins a piece with what
// the piece before ended with, whole periods of it. A repeat is left out only on evidence such
// content cannot give, and kept when in doubt: a doubled second is a nuisance, a lost one is loss.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "merge/clock.h"
#include "merge/stream_seam.h"
#include "merge/tag_cursor.h"

namespace merge {

// The look-back: this many of the last frames of each stream, some twenty seconds and more.
inline constexpr size_t kLookBack = 1024;
// A server re-sends one GOP at the most, a few seconds; content that repeats itself over longer
// is likelier than a cache that long.
inline constexpr int64_t kLongestRepeat = 10000;

// The tags a repeat is made of, and counted in: audio and video frames that carry a payload.
bool repeatable(const Tag& tag);

// The end of the last input that kept a frame: its latest frames of each stream.
class Tail {
public:
    struct Frame {
        int64_t offset;  // of its tag in the input
        uint32_t size;   // of its payload
        uint32_t time;   // its own timestamp
        size_t segment;  // on the clock
        bool keyframe;
    };

    // A frame the result keeps, of the input `index` at `path`, on clock segment `segment`. The
    // first frame of another input lets go of the frames before.
    void add(size_t index, const std::string& path, const Tag& frame, size_t segment);

    const std::deque<Frame>& frames(int stream) const { return frames_[stream]; }
    const std::string& path() const { return path_; }
    bool empty() const { return frames_[0].empty() && frames_[1].empty(); }

private:
    std::deque<Frame> frames_[2];
    size_t index_ = 0;
    bool any_ = false;
    std::string path_;
};

// What an input repeats of the end of the one before.
struct Repeat {
    int64_t frames[2] = {0, 0};  // its first frames of each stream that are the repeat
    int64_t tags = 0;
    int64_t bytes = 0;   // what those tags take in the input
    int64_t length = 0;  // milliseconds
    // Added to its own timestamps, the input goes on where the repeat ends (before the result is
    // shifted to start at 0).
    int64_t offset = 0;
    bool found() const { return tags > 0; }
};

// Looks for a repeat of `tail` at the start of `input` (its tags from `firstTag` on, `size`
// bytes); the tail's input is opened through `files` to compare payloads, and `clock` tells where
// its frames are in the result. A run is a repeat on this evidence, all of it:
//  - every stream both have repeats the end of the tail frame by frame, the same payloads at the
//    same distances in time, each stream shifted alike (a stream whose first frame comes after
//    the tail's, shifted so, has none in the repeat);
//  - the input goes on after it with something new: a loop goes on with the same again;
//  - the input before holds frames before the run (all of a file again is a copy, or content
//    whose period is that file's length), and the run lasts kLongestRepeat at the most;
//  - its timestamps are a re-send's: the same times again, or (with video) starting over at 0;
//  - its frames cannot repeat by themselves: the video's (the sound's, with no video) are each
//    unlike every other frame of the run and of the look-back before it, where a loop, a still
//    picture's counter or a tone would repeat them; and the video's first is a keyframe, where a
//    server's cache starts, followed by pictures that depend on one (a GOP: pictures that are
//    all keyframes, a slideshow's, prove nothing).
// Sound alone that starts over at 0 proves nothing (a tone or a loop looks the same): kept. False
// on a read error.
bool findRepeat(const Tail& tail, StreamFiles& files, RandomAccessInput& input, int64_t size, int64_t firstTag,
                const Clock& clock, Repeat& repeat);

}  // namespace merge
