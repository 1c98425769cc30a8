#include "merge/clock.h"

#include <algorithm>
#include <cmath>

namespace merge {

namespace {

int64_t measuredInterval(const StreamSpan& span) {
    if (span.frames < 2 || span.last <= span.first) return 0;
    const double interval = static_cast<double>(span.last - span.first) / static_cast<double>(span.frames - 1);
    return static_cast<int64_t>(std::llround(interval));
}

uint32_t clamp(int64_t time) { return static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(0, time), 0xffffffff)); }

}  // namespace

int64_t segmentOffset(const TimelineSoFar& before, const StreamSpan (&spans)[2]) {
    bool anyBefore = false, anyNow = false;
    int64_t previousEnd = 0, first = 0, shownFirst = 0;
    int latest = -1;  // the stream that ended last before
    for (int stream = 0; stream < 2; ++stream) {
        if (before.seen[stream]) {
            if (!anyBefore || before.last[stream] > previousEnd) latest = stream;
            previousEnd = anyBefore ? std::max(previousEnd, before.last[stream]) : before.last[stream];
            anyBefore = true;
        }
        if (spans[stream].present) {
            first = anyNow ? std::min(first, spans[stream].first) : spans[stream].first;
            shownFirst = anyNow ? std::min(shownFirst, spans[stream].shownFirst) : spans[stream].shownFirst;
            anyNow = true;
        }
    }
    if (!anyBefore || !anyNow) return 0;
    auto interval = [&](int stream) { return std::max<int64_t>(1, before.interval[stream]); };

    // The stream that carries the seam: video where both sides have it, its frames being what a
    // viewer follows; else audio; else the one that ended last before, against the segment's
    // start. Shown times, not timestamps: after a tail cut in the middle of reordered frames, the
    // next segment starts after the last picture that was shown, not over it.
    int anchor = -1;
    for (int stream : {kVideoIndex, kAudioIndex}) {
        if (anchor < 0 && before.seen[stream] && spans[stream].present) anchor = stream;
    }
    const int paced = anchor >= 0 ? anchor : latest;
    const int64_t anchorFirst = anchor >= 0 ? spans[anchor].shownFirst : shownFirst;
    const int64_t expected = before.shownLast[paced] + interval(paced);

    bool continues = first >= previousEnd;
    for (int stream = 0; stream < 2; ++stream) {
        if (before.seen[stream] && spans[stream].present &&
            (spans[stream].first <= before.last[stream] || spans[stream].shownFirst <= before.shownLast[stream])) {
            continues = false;
        }
    }
    if (continues && anchorFirst - expected <= kLargestKeptGap) return 0;

    int64_t offset = expected - anchorFirst;
    // No stream may go back, and none starts before its last frame has had its time.
    for (int stream = 0; stream < 2; ++stream) {
        if (before.seen[stream] && spans[stream].present) {
            offset = std::max(offset, before.last[stream] + interval(stream) - spans[stream].first);
        }
    }
    return offset;
}

void advanceTimeline(TimelineSoFar& timeline, const StreamSpan (&spans)[2], int64_t offset) {
    for (int stream = 0; stream < 2; ++stream) {
        const StreamSpan& span = spans[stream];
        if (!span.present) continue;
        const int64_t last = std::max<int64_t>(0, span.last + offset);
        const int64_t shownLast = std::max<int64_t>(0, span.shownLast + offset);
        timeline.last[stream] = timeline.seen[stream] ? std::max(timeline.last[stream], last) : last;
        timeline.shownLast[stream] = timeline.seen[stream] ? std::max(timeline.shownLast[stream], shownLast) : shownLast;
        timeline.seen[stream] = true;
        const int64_t interval = measuredInterval(span);
        if (interval > 0) timeline.interval[stream] = interval;
    }
}

size_t Clock::beginSegment() {
    segments_.emplace_back();
    return segments_.size() - 1;
}

void Clock::countFrame(const Tag& frame) {
    StreamSpan& span = segments_.back().spans[streamIndex(frame.info.stream)];
    const int64_t time = frame.header.timestamp;
    const int64_t shown = time + frame.info.compositionTime;
    if (!span.present) {
        span.first = time;
        span.shownFirst = span.shownLast = shown;
    }
    span.present = true;
    span.last = time;
    span.shownFirst = std::min(span.shownFirst, shown);
    span.shownLast = std::max(span.shownLast, shown);
    ++span.frames;
}

void Clock::endSegment() {
    Segment& segment = segments_.back();
    segment.offset = segmentOffset(soFar_, segment.spans);
    advanceTimeline(soFar_, segment.spans, segment.offset);
}

// A recording cut from the middle of a stream begins hours in, and its length, not its last
// timestamp, is what the user asks for. The seams are decided on the segments' own timestamps
// first (a segment that continues keeps its gap); then one shift moves every segment alike, so
// no stream moves against another.
void Clock::startAtZero() {
    bool any = false;
    int64_t start = 0;
    for (const Segment& segment : segments_) {
        for (const StreamSpan& span : segment.spans) {
            if (!span.present) continue;
            start = any ? std::min(start, span.first + segment.offset) : span.first + segment.offset;
            any = true;
        }
    }
    if (!any || start <= 0) return;
    for (Segment& segment : segments_) segment.offset -= start;
    for (int stream = 0; stream < 2; ++stream) {
        soFar_.last[stream] = std::max<int64_t>(0, soFar_.last[stream] - start);
        soFar_.shownLast[stream] = std::max<int64_t>(0, soFar_.shownLast[stream] - start);
    }
}

bool Clock::anyFrame() const { return soFar_.seen[kAudioIndex] || soFar_.seen[kVideoIndex]; }

uint32_t Clock::frameTime(size_t segment, uint32_t timestamp) const {
    return clamp(static_cast<int64_t>(timestamp) + segments_[segment].offset);
}

// Frames move by their segment's offset. A decoder configuration that comes before the segment's
// first frame (a muxer writes it at 0 whatever the frames' times) takes that frame's time, and
// never goes before what its stream has already shown: no stream's timestamps go back where a
// later segment brings its configuration.
uint32_t Clock::place(const Tag& tag, size_t segment, Placed& placed) const {
    // A script tag moves with its segment, as a frame does.
    if (tag.info.stream == flv::Stream::Script) return frameTime(segment, tag.header.timestamp);
    const Segment& on = segments_[segment];
    const int stream = streamIndex(tag.info.stream);
    int64_t time = frameTime(segment, tag.header.timestamp);
    if (tag.info.role != flv::TagRole::Frame) {
        // Its own stream's first frame where the segment has one: a configuration indexed apart
        // from the keyframe it serves is one keyframe too many to a checker counting tags.
        bool any = on.spans[stream].present;
        int64_t start = on.spans[stream].first;
        for (const StreamSpan& span : on.spans) {
            if (!span.present || on.spans[stream].present) continue;
            start = any ? std::min(start, span.first) : span.first;
            any = true;
        }
        if (any && tag.header.timestamp < start) time = std::max<int64_t>(0, start + on.offset);
        time = std::max(time, placed.last[stream]);
    }
    placed.last[stream] = std::max(placed.last[stream], time);
    return clamp(time);
}

int64_t Clock::duration() const {
    int64_t end = 0;
    for (int stream = 0; stream < 2; ++stream) {
        if (soFar_.seen[stream]) end = std::max(end, soFar_.last[stream] + soFar_.interval[stream]);
    }
    return end;
}

int64_t Clock::lastTimestamp() const {
    int64_t last = 0;
    for (int stream = 0; stream < 2; ++stream) {
        if (soFar_.seen[stream]) last = std::max(last, soFar_.last[stream]);
    }
    return last;
}

}  // namespace merge
