#include "merge/clock.h"

#include <algorithm>

namespace merge {

namespace {

uint32_t clamp(int64_t time) { return static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(0, time), 0xffffffff)); }

int64_t distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// The latest timestamp of any stream the spans hold; false when they hold none.
bool latestOf(const StreamSpan (&spans)[2], int64_t& latest) {
    bool any = false;
    for (const StreamSpan& span : spans) {
        if (!span.present) continue;
        latest = any ? std::max(latest, span.last) : span.last;
        any = true;
    }
    return any;
}

// The time a frame at `time` is written with after its stream's latest at `latest`: its own, or
// right after the latest where it steps back (readers refuse two frames of a stream at one time
// as they refuse one going back). Both passes write frames by it.
int64_t writtenAfter(int64_t latest, int64_t time) { return time < latest ? latest + 1 : time; }

// How far a stream may step back behind its latest frame and stay in place: a few frames of
// reordering for video, one frame for sound; a quarter of a second while nothing tells the
// interval (B-frames at ten pictures a second fit).
int64_t stepBackKept(int stream, int64_t step) {
    if (step == 0) return kLargestKeptGap / kReorderedFrames;
    const int64_t frames = stream == kVideoIndex ? kReorderedFrames : 1;
    return std::min(kLargestKeptGap, frames * step);
}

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
    if (own.present && own.last - time > stepBackKept(stream, step)) return true;
    bool any = false, other = false;
    int64_t latest = 0;
    for (int each = 0; each < 2; ++each) {
        const StreamSpan& span = spans[each];
        if (!span.present) continue;
        latest = any ? std::max(latest, span.last) : span.last;
        any = true;
        other = other || each != stream;
    }
    if (!any) return false;
    const int64_t expected = own.present ? std::max(latest, own.last + step) : latest;
    // A stream alone whose interval nothing tells yet: its first step is its pace unless it is
    // longer than any frame's.
    const int64_t largest = step == 0 && own.present && !other ? kLongestUnknownStep
                                                               : std::max(kLargestKeptGap, kJumpIntervals * step);
    return time - expected > largest;
}

bool straggles(const StreamSpan (&before)[2], const StreamSpan (&after)[2], int stream, int64_t time, int64_t step) {
    int64_t old = 0, now = 0;
    if (!latestOf(before, old) || !latestOf(after, now) || leavesTimeline(before, stream, time, step)) return false;
    // Where the time before would have had it: after its own stream's last frame, or with the
    // other stream where it had none of its own yet.
    if (before[stream].present) old = before[stream].last + step;
    // Only across a jump: beside a small step the two timelines are one.
    return distance(time, now) > kLargestKeptGap && distance(time, old) < distance(time, now);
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
    steppedBack_[0] = steppedBack_[1] = false;
}

size_t Clock::beginInput(int64_t firstTag) {
    beginSegment(firstTag);
    afterFrame_ = firstTag;
    return segments_.size() - 1;
}

int64_t Clock::measuredStep(int stream) const {
    const int64_t median = steps_[stream].median();
    const StreamSpan& span = segments_.back().spans[stream];
    // Steps forward among frames that step back (pictures stamped with the time they are shown)
    // span several frames each: the average over the segment is the interval then.
    if (steppedBack_[stream] && median > 0 && span.frames > kReorderedFrames) {
        const int64_t average = std::max<int64_t>(1, (span.last - span.first + (span.frames - 1) / 2) / (span.frames - 1));
        return std::min(average, median);
    }
    return median;
}

int64_t Clock::expectedStep(int stream) const {
    const int64_t measured = measuredStep(stream);
    if (measured > 0) return measured;
    if (stated_[stream] > 0) return stated_[stream];
    return soFar_.interval[stream];
}

void Clock::followRepeat(int64_t offset) {
    segments_.back().afterRepeat = true;
    segments_.back().repeatOffset = offset;
}

Clock::Counted Clock::countFrame(const Tag& frame) {
    const int stream = streamIndex(frame.info.stream);
    const int64_t time = frame.header.timestamp;
    const int64_t shown = time + frame.info.compositionTime;
    const int64_t after = frame.payloadEnd() + static_cast<int64_t>(flv::kTagSizeFieldSize);
    const int64_t step = expectedStep(stream);
    // A stream's first frames on a segment that began where the other stream's timestamps
    // jumped may still be of the time before: they go with a segment of that time, so they hold
    // no gap open on this one. Inside an input that is the segment before the jump (its file's
    // own time, which may hold none of the stream yet); where a recorder started its next file
    // at the jump, the segment that last had the stream.
    Segment& now = segments_.back();
    const size_t current = segments_.size() - 1;
    if (!now.spans[stream].present) {
        size_t before = SIZE_MAX;
        if (now.stragglers[stream].frames > 0) {
            before = now.stragglers[stream].of;
        } else if (now.insideInput) {
            before = current - 1;
        } else if (counted_[stream] && lastSegment_[stream] != current) {
            before = lastSegment_[stream];
        }
        if (before != SIZE_MAX && straggles(segments_[before].spans, now.spans, stream, time, step)) {
            now.stragglers[stream] = Segment::Stragglers{now.stragglers[stream].frames + 1, before};
            afterFrame_ = after;
            return Counted{before, countStraggler(before, stream, time, shown)};
        }
    }
    if (jumps_ < kMostJumps && leavesTimeline(segments_.back().spans, stream, time, step)) {
        const StreamSpan (&spans)[2] = segments_.back().spans;
        int64_t from = spans[stream].last;
        if (!spans[stream].present) {
            for (const StreamSpan& span : spans) {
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
        ++jumps_;
    }
    StreamSpan& span = segments_.back().spans[stream];
    if (!span.present) {
        span.first = span.last = time;
        span.shownFirst = span.shownLast = shown;
    } else if (time > span.last) {
        steps_[stream].add(time - span.last);
    } else if (time < span.last) {
        steppedBack_[stream] = true;
    }
    span.present = true;
    span.last = writtenAfter(span.last, time);
    span.shownFirst = std::min(span.shownFirst, shown);
    span.shownLast = std::max(span.shownLast, shown);
    ++span.frames;
    afterFrame_ = after;
    counted_[stream] = true;
    lastSegment_[stream] = segments_.size() - 1;
    return Counted{segments_.size() - 1, clamp(span.last)};
}

// A segment already decided takes one more frame: it ends later, and so does what came before
// the segments after it.
uint32_t Clock::countStraggler(size_t segment, int stream, int64_t time, int64_t shown) {
    StreamSpan& span = segments_[segment].spans[stream];
    if (!span.present) {
        span.present = true;
        span.first = span.last = time;
        span.shownFirst = span.shownLast = shown;
    }
    span.last = writtenAfter(span.last, time);
    span.shownLast = std::max(span.shownLast, shown);
    ++span.frames;
    const int64_t offset = segments_[segment].offset;
    const int64_t last = std::max<int64_t>(0, span.last + offset);
    const int64_t shownLast = std::max<int64_t>(0, span.shownLast + offset);
    soFar_.last[stream] = soFar_.seen[stream] ? std::max(soFar_.last[stream], last) : last;
    soFar_.shownLast[stream] = soFar_.seen[stream] ? std::max(soFar_.shownLast[stream], shownLast) : shownLast;
    soFar_.seen[stream] = true;
    if (!counted_[stream] || segment > lastSegment_[stream]) lastSegment_[stream] = segment;
    counted_[stream] = true;
    return clamp(span.last);
}

void Clock::endInput() { closeSegment(); }

void Clock::closeSegment() {
    Segment& segment = segments_.back();
    for (int stream = 0; stream < 2; ++stream) {
        if (segment.spans[stream].present) segment.spans[stream].step = expectedStep(stream);
    }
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
    const bool script = tag.info.stream == flv::Stream::Script;
    const int stream = streamIndex(tag.info.stream);
    if (tag.info.role == flv::TagRole::Frame) {
        if (placed.segment[stream] != segment) {
            placed.segment[stream] = segment;
            placed.frames[stream] = 0;
        }
        const Segment::Stragglers& stragglers = segments_[segment].stragglers[stream];
        if (placed.frames[stream]++ < stragglers.frames) segment = stragglers.of;
    }
    const Segment& on = segments_[segment];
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
    }
    if (tag.info.role == flv::TagRole::Frame) {
        time = writtenAfter(placed.last[stream], time);
    } else {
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
