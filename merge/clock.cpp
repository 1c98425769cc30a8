#include "merge/clock.h"

#include <algorithm>

namespace merge {

namespace {

uint32_t clamp(int64_t time) { return static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(0, time), 0xffffffff)); }

}  // namespace

Seam decideSeam(const TimelineSoFar& before, const StreamSpan (&spans)[2]) {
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
    if (!anyBefore) return Seam{SeamKind::First, 0, 0};
    if (!anyNow) return Seam{SeamKind::Continues, 0, 0};
    auto interval = [&](int stream) { return std::max<int64_t>(1, before.interval[stream]); };

    // The stream that carries the seam: video where both sides have it, its frames being what a
    // viewer follows; else audio; else the one that ended last before, against the segment's
    // start.
    int anchor = -1;
    for (int stream : {kVideoIndex, kAudioIndex}) {
        if (anchor < 0 && before.seen[stream] && spans[stream].present) anchor = stream;
    }

    // Decode times decide whether it continues: each stream both sides have goes on past its own
    // last frame, whatever the order of the audio and video tags around the cut; with no stream
    // in common, the segment starts after everything before.
    bool continues = anchor >= 0 || first >= previousEnd;
    for (int stream = 0; stream < 2; ++stream) {
        if (before.seen[stream] && spans[stream].present && spans[stream].first <= before.last[stream]) continues = false;
    }
    const int paced = anchor >= 0 ? anchor : latest;
    const int64_t gap = anchor >= 0 ? spans[anchor].first - (before.last[anchor] + interval(anchor))
                                    : first - (previousEnd + interval(latest));
    if (continues && gap <= kLargestKeptGap) return Seam{SeamKind::Continues, 0, 0};

    // Shown times, not timestamps: after a tail cut in the middle of reordered frames, the
    // segment starts after the last picture that was shown, not over it.
    const int64_t anchorFirst = anchor >= 0 ? spans[anchor].shownFirst : shownFirst;
    int64_t offset = before.shownLast[paced] + interval(paced) - anchorFirst;
    // No stream may go back, and none starts before its last frame has had its time.
    for (int stream = 0; stream < 2; ++stream) {
        if (before.seen[stream] && spans[stream].present) {
            offset = std::max(offset, before.last[stream] + interval(stream) - spans[stream].first);
        }
    }
    if (continues) return Seam{SeamKind::GapClosed, offset, gap};
    return Seam{SeamKind::Moved, offset, 0};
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
        if (span.step > 0) timeline.interval[stream] = span.step;
    }
}

bool leavesTimeline(const StreamSpan (&spans)[2], int stream, int64_t time, int64_t step) {
    const StreamSpan& own = spans[stream];
    if (own.present && time < own.last) return true;
    bool any = false;
    int64_t latest = 0;
    for (const StreamSpan& span : spans) {
        if (!span.present) continue;
        latest = any ? std::max(latest, span.last) : span.last;
        any = true;
    }
    if (!any) return false;
    const int64_t expected = own.present ? std::max(latest, own.last + step) : latest;
    return time - expected > kLargestKeptGap;
}

void Clock::Steps::add(int64_t step) {
    values[next] = step;
    next = (next + 1) % kSteps;
    count = std::min(count + 1, kSteps);
}

int64_t Clock::Steps::median() const {
    if (count == 0) return 0;
    int64_t sorted[kSteps];
    std::copy_n(values, count, sorted);
    std::nth_element(sorted, sorted + (count - 1) / 2, sorted + count);
    return sorted[(count - 1) / 2];
}

void Clock::beginSegment(int64_t start) {
    segments_.emplace_back();
    segments_.back().start = start;
    steps_[0] = steps_[1] = Steps();
}

size_t Clock::beginInput(int64_t firstTag) {
    beginSegment(firstTag);
    afterFrame_ = firstTag;
    return segments_.size() - 1;
}

void Clock::followRepeat(int64_t offset) {
    segments_.back().afterRepeat = true;
    segments_.back().repeatOffset = offset;
}

size_t Clock::countFrame(const Tag& frame) {
    const int stream = streamIndex(frame.info.stream);
    const int64_t time = frame.header.timestamp;
    if (leavesTimeline(segments_.back().spans, stream, time, steps_[stream].median())) {
        const StreamSpan& own = segments_.back().spans[stream];
        int64_t from = own.last;
        if (!own.present) {
            for (const StreamSpan& span : segments_.back().spans) {
                if (span.present) from = span.last;
            }
        }
        closeSegment();
        // The tags between the last frame and this one (a decoder configuration sent again, a
        // script tag) belong to the timeline that starts here.
        beginSegment(afterFrame_);
        Segment& jumped = segments_.back();
        jumped.insideInput = true;
        jumped.jumpAt = frame.offset;
        jumped.jumpFrom = from;
        jumped.jumpTo = time;
    }
    StreamSpan& span = segments_.back().spans[stream];
    const int64_t shown = time + frame.info.compositionTime;
    if (!span.present) {
        span.first = time;
        span.shownFirst = span.shownLast = shown;
    } else {
        steps_[stream].add(time - span.last);
    }
    span.present = true;
    span.last = time;
    span.shownFirst = std::min(span.shownFirst, shown);
    span.shownLast = std::max(span.shownLast, shown);
    ++span.frames;
    afterFrame_ = frame.payloadEnd() + static_cast<int64_t>(flv::kTagSizeFieldSize);
    return segments_.size() - 1;
}

void Clock::endInput() { closeSegment(); }

void Clock::closeSegment() {
    Segment& segment = segments_.back();
    for (int stream = 0; stream < 2; ++stream) segment.spans[stream].step = steps_[stream].median();
    if (segment.afterRepeat) {
        // The repeat's own times say where the segment goes on; only a stream going back moves it.
        int64_t offset = segment.repeatOffset;
        for (int stream = 0; stream < 2; ++stream) {
            if (soFar_.seen[stream] && segment.spans[stream].present) {
                offset = std::max(offset, soFar_.last[stream] + 1 - segment.spans[stream].first);
            }
        }
        segment.seam = Seam{SeamKind::Repeat, offset, 0};
    } else {
        segment.seam = decideSeam(soFar_, segment.spans);
    }
    segment.offset = segment.seam.offset;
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

size_t Clock::segmentAt(size_t segment, int64_t offset) const {
    while (segment + 1 < segments_.size() && segments_[segment + 1].insideInput && segments_[segment + 1].start <= offset) {
        ++segment;
    }
    return segment;
}

uint32_t Clock::frameTime(size_t segment, uint32_t timestamp) const {
    return clamp(static_cast<int64_t>(timestamp) + segments_[segment].offset);
}

// Frames move by their segment's offset. A decoder configuration or a script tag that comes
// before the segment's first frame (a muxer writes them at 0 whatever the frames' times, a
// recorder stamps script data at 0) takes that frame's time, and never goes before what came
// before it: no stream's timestamps go back where a later segment brings its configuration.
uint32_t Clock::place(const Tag& tag, size_t segment, Placed& placed) const {
    const Segment& on = segments_[segment];
    const bool script = tag.info.stream == flv::Stream::Script;
    const int stream = streamIndex(tag.info.stream);
    int64_t time = frameTime(segment, tag.header.timestamp);
    if (tag.info.role != flv::TagRole::Frame) {
        // Its own stream's first frame where the segment has one: a configuration indexed apart
        // from the keyframe it serves is one keyframe too many to a checker counting tags.
        const bool own = !script && on.spans[stream].present;
        bool any = own;
        int64_t start = own ? on.spans[stream].first : 0;
        for (const StreamSpan& span : on.spans) {
            if (!span.present || own) continue;
            start = any ? std::min(start, span.first) : span.first;
            any = true;
        }
        if (any && tag.header.timestamp < start) time = std::max<int64_t>(0, start + on.offset);
        time = std::max(time, script ? placed.latest : placed.last[stream]);
    }
    if (!script) placed.last[stream] = std::max(placed.last[stream], time);
    placed.latest = std::max(placed.latest, time);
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
