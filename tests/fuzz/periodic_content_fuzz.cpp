// The repeat finder and the clock under content that repeats itself, made from the fuzzer's
// choices: a loop, or a still picture whose frames differ only in a counter that wraps, with a
// tone or silence, at any frame rate (a slideshow's too), cut into pieces anywhere a segment
// muxer cuts, timestamps starting over or running on; sound a millisecond back now and then,
// pictures stamped with the time they are shown, a jump inside with a straggler of the old time.
// None of it is a reconnect's repeat, so every frame is kept; no stream's timestamps go back;
// and the result lasts what the content lasts, give or take a frame at each seam.
// With the reconnect bit the content is a recording whose every frame is its own, and the second
// piece begins again at a keyframe a little before the first one ends: the repeat is left out
// whole or kept whole, never in part, and found where all its evidence is plain.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "merge/flv.h"
#include "merge/repeat.h"
#include "merge/timeline.h"
#include "tests/merge/flv_files.h"
#include "tests/merge/stream_fakes.h"

namespace {

using flvfiles::T;

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

std::string picture(bool key, const std::string& content) {
    return flvfiles::bytes({key ? 0x17 : 0x27, 1, 0, 0, 0}) + content;
}
std::string sound(const std::string& content) { return flvfiles::bytes({0xaf, 1}) + content; }

bool isFrame(int type, const std::string& payload) {
    if (type == flv::kScript) return false;
    flv::TagHeader header;
    header.type = static_cast<uint8_t>(type);
    header.dataSize = static_cast<uint32_t>(payload.size());
    return flv::classify(header, reinterpret_cast<const uint8_t*>(payload.data()), payload.size()).role ==
           flv::TagRole::Frame;
}

struct Frame {
    int type;
    uint32_t time;
};

std::vector<Frame> framesOf(const std::string& file) {
    std::vector<Frame> frames;
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    size_t position = 13;
    while (position + 11 <= file.size()) {
        flv::TagHeader header;
        check(flv::parseTagHeader(data + position, header), "the result's tags parse");
        if (isFrame(header.type, file.substr(position + 11, header.dataSize))) frames.push_back(Frame{header.type, header.timestamp});
        position += 11 + header.dataSize + 4;
    }
    return frames;
}

size_t framesIn(const std::vector<T>& tags) {
    return static_cast<size_t>(std::count_if(tags.begin(), tags.end(), [](const T& t) { return isFrame(t.type, t.payload); }));
}

// What the fuzzer chose of the content.
struct Choice {
    bool video = true, audio = true;
    uint32_t videoMs = 40, audioMs = 23;
    int gop = 25;
    int videoPeriod = 25;  // pictures before the content repeats (a loop's, a counter's wrap)
    uint32_t intro = 0;    // milliseconds of frames each its own before the content repeats
    bool still = false;    // a still picture: its IDR pictures' id alternates, the rest count from each
    int audioPeriod = 3;
    uint32_t length = 8000;
    bool reconnect = false;
};

// The content's frames by time, as a muxer interleaves them.
std::vector<T> content(const Choice& c) {
    std::vector<T> tags;
    const uint32_t pictures = c.video ? c.length / c.videoMs : 0, sounds = c.audio ? c.length / c.audioMs : 0;
    uint32_t i = 0, j = 0;
    while (i < pictures || j < sounds) {
        const uint32_t videoTime = i * c.videoMs, audioTime = j * c.audioMs + 7;
        if (j < sounds && (i >= pictures || audioTime <= videoTime)) {
            const std::string what = (c.reconnect && c.audioPeriod == 0) || audioTime < c.intro
                                         ? "own " + std::to_string(j)
                                         : std::to_string(j % std::max(1, c.audioPeriod));
            tags.push_back(flvfiles::audio(audioTime, sound("sound " + what)));
            ++j;
        } else {
            const bool key = static_cast<int>(i) % c.gop == 0;
            std::string what;
            if (c.reconnect || videoTime < c.intro) {
                what = "picture " + std::to_string(i);
            } else if (c.still) {
                what = std::string(key ? "I" : "P") + std::to_string(i / c.gop % 2) + " #" + std::to_string(static_cast<int>(i) % c.videoPeriod);
            } else {
                what = "loop " + std::to_string(static_cast<int>(i) % c.videoPeriod);
            }
            tags.push_back(flvfiles::video(videoTime, picture(key, what)));
            ++i;
        }
    }
    return tags;
}

// Decoder configurations first, as each piece a muxer writes opens.
std::vector<T> opened(const Choice& c, std::vector<T> tags) {
    std::vector<T> head;
    if (c.video) head.push_back(flvfiles::video(0, flvfiles::avcConfig('a')));
    if (c.audio) head.push_back(flvfiles::audio(0, flvfiles::aacConfig('c')));
    tags.insert(tags.begin(), head.begin(), head.end());
    return tags;
}

bool keyframe(const T& tag) { return tag.type == flv::kVideo && static_cast<uint8_t>(tag.payload[0]) >> 4 == 1; }

// The time from the first frame to the last.
uint32_t spanOf(const std::vector<Frame>& frames) {
    uint32_t first = UINT32_MAX, last = 0;
    for (const Frame& frame : frames) {
        first = std::min(first, frame.time);
        last = std::max(last, frame.time);
    }
    return frames.empty() ? 0 : last - first;
}

void checkNoStreamGoesBack(const std::vector<Frame>& frames) {
    std::map<int, uint32_t> last;
    for (const Frame& frame : frames) {
        if (last.count(frame.type)) check(frame.time >= last[frame.type], "no stream's timestamps go back");
        last[frame.type] = frame.time;
    }
}

struct Joined {
    std::string file;
    fakes::LoggingReport report;
    bool dropped() const {
        return std::any_of(report.seams.begin(), report.seams.end(), [](const std::string& s) { return s.rfind("overlap", 0) == 0; });
    }
};

Joined join(const std::vector<std::vector<T>>& pieces, uint8_t flags) {
    fakes::MemoryFiles files;
    std::vector<std::string> inputs;
    for (const std::vector<T>& piece : pieces) {
        inputs.push_back("\\" + std::to_string(inputs.size()));
        files.files[inputs.back()] = flvfiles::flvFile(piece, flags);
    }
    Joined joined;
    check(merge::joinTimeline(files, inputs, "\\all.flv", joined.report) == merge::TimelineOutcome::Joined, "joined");
    joined.file = files.files["\\all.flv"];
    return joined;
}

// Content that repeats itself, cut into pieces, its clock disturbed: every frame kept.
void ordinary(FuzzedDataProvider& provider, Choice c) {
    c.still = provider.ConsumeBool();
    c.videoPeriod = provider.ConsumeIntegralInRange(1, 400);
    c.audioPeriod = provider.ConsumeIntegralInRange(1, 60);
    // An intro before the loop (a restream's), whose pieces may end where a loop ends.
    c.intro = provider.ConsumeBool() ? provider.ConsumeIntegralInRange<uint32_t>(0, c.length) : 0;
    std::vector<T> whole = content(c);
    if (whole.empty()) return;
    const uint32_t end = whole.back().time;

    // Pieces as a segment muxer cuts, on the content's own times: at a keyframe (sound alone: any
    // frame) at or after each cut.
    const bool reset = provider.ConsumeBool();
    std::vector<uint32_t> cuts;
    const int count = provider.ConsumeIntegralInRange(1, 6);
    for (int n = 1; n < count; ++n) cuts.push_back(provider.ConsumeIntegralInRange<uint32_t>(0, end));
    std::sort(cuts.begin(), cuts.end());
    std::vector<size_t> starts = {0};
    size_t next = 0;
    for (size_t n = 1; n < whole.size(); ++n) {
        if (next < cuts.size() && whole[n].time >= cuts[next] && (c.video ? keyframe(whole[n]) : true)) {
            starts.push_back(n);
            while (next < cuts.size() && cuts[next] <= whole[n].time) ++next;
        }
    }

    // The clock's disturbances: a sound a millisecond before the one before it every so often,
    // pictures stamped with the time they are shown, a jump inside with a straggler after it.
    const int glitchEvery = provider.ConsumeIntegralInRange(0, 50);
    // Reordered pictures are recognised up to a second back (merge/clock.h): B-frames two
    // pictures back at a picture a second or slower are no video anyone encodes.
    const bool presentation = c.video && provider.ConsumeBool() && 2 * int64_t{c.videoMs} <= merge::kLargestKeptGap;
    const int jump = provider.ConsumeIntegralInRange(0, 2);  // none, an hour on, back to 0
    const uint32_t jumpAt = provider.ConsumeIntegralInRange<uint32_t>(1, end + 1);
    const bool straggler = c.video && c.audio && provider.ConsumeBool();
    int sounds = 0, pictures = 0;
    uint32_t lastSound = 0;
    for (T& tag : whole) {
        if (tag.type == flv::kAudio) {
            const uint32_t own = tag.time;
            if (glitchEvery > 1 && ++sounds % glitchEvery == 0 && lastSound > 0) tag.time = lastSound - 1;
            lastSound = own;
        } else if (presentation) {
            // Decode order I0 P3 B1 B2 P6 B4 B5 ...: each picture at the time it is shown.
            const int shown = pictures == 0 ? 0 : (pictures % 3 == 1 ? pictures + 2 : pictures - 1);
            tag.time = static_cast<uint32_t>(shown) * c.videoMs;
            ++pictures;
        }
    }
    bool jumped = false, straggled = false;
    for (T& tag : whole) {
        if (jump == 0) break;
        if (!jumped && tag.time >= jumpAt && (tag.type == flv::kVideo || !c.video)) jumped = true;
        if (!jumped) continue;
        if (straggler && !straggled && tag.type == flv::kAudio) {
            straggled = true;
            continue;
        }
        tag.time = jump == 1 ? tag.time + 3600000 : tag.time - std::min(tag.time, jumpAt);
    }

    std::vector<std::vector<T>> out;
    size_t expected = 0;
    for (size_t n = 0; n < starts.size(); ++n) {
        std::vector<T> piece(whole.begin() + static_cast<std::ptrdiff_t>(starts[n]),
                             n + 1 < starts.size() ? whole.begin() + static_cast<std::ptrdiff_t>(starts[n + 1]) : whole.end());
        // A segment muxer starts the piece's time at its first packet's.
        if (reset) {
            const uint32_t start = piece.front().time;
            for (T& tag : piece) tag.time -= std::min(start, tag.time);
        }
        out.push_back(opened(c, piece));
        expected += framesIn(piece);
    }
    const uint8_t flags = (c.audio ? flv::kFlagAudio : 0) | (c.video ? flv::kFlagVideo : 0);
    const Joined joined = join(out, flags);
    const std::vector<Frame> frames = framesOf(joined.file);
    check(!joined.dropped(), "ordinary content: no repeat left out");
    check(frames.size() == expected, "ordinary content: every frame kept");
    checkNoStreamGoesBack(frames);
    // The content's length, and at each seam (a piece's, a jump's) a few frames and a kept gap.
    const uint32_t interval = std::max(c.video ? c.videoMs : 0, c.audio ? c.audioMs : 0);
    const uint32_t seams = static_cast<uint32_t>(out.size()) + (jump > 0 ? 1 : 0);
    check(spanOf(frames) <= end + seams * (interval * 4 + merge::kLargestKeptGap) + 200, "lasts what the content lasts");
}

// A recording cut at `endMs`; the second piece again from a keyframe before it.
void reconnect(FuzzedDataProvider& provider, Choice c) {
    c.reconnect = true;
    c.video = true;
    c.audioPeriod = provider.ConsumeIntegralInRange(0, 4);  // 0: every sound its own
    const std::vector<T> whole = content(c);
    if (whole.size() < 4) return;
    const uint32_t endMs = provider.ConsumeIntegralInRange<uint32_t>(whole.front().time + 1, whole.back().time);
    const uint32_t back = provider.ConsumeIntegralInRange<uint32_t>(0, 14000);
    // The keyframe the server's cache starts at: the last at or before endMs - back.
    const uint32_t wanted = endMs > back ? endMs - back : 0;
    const T* resent = nullptr;
    for (const T& tag : whole) {
        if (keyframe(tag) && tag.time <= wanted) resent = &tag;
    }
    if (!resent) return;
    const bool reset = provider.ConsumeBool();
    std::vector<T> first, second;
    for (const T& tag : whole) {
        if (tag.time < endMs) first.push_back(tag);
        if (&tag >= resent) second.push_back(T{tag.type, reset ? tag.time - resent->time : tag.time, tag.payload});
    }
    const std::vector<T> repeated(second.begin(),
                                  second.begin() + static_cast<std::ptrdiff_t>(std::count_if(whole.begin(), whole.end(), [&](const T& t) {
                                      return &t >= resent && t.time < endMs;
                                  })));
    if (framesIn(second) == framesIn(repeated)) return;  // nothing after the repeat: no reconnect's file
    const Joined joined = join({opened(c, first), opened(c, second)}, flv::kFlagAudio | flv::kFlagVideo);
    const std::vector<Frame> frames = framesOf(joined.file);
    checkNoStreamGoesBack(frames);
    const size_t all = framesIn(first) + framesIn(second);
    // Left out whole (the recording once) or kept whole: never a frame of it lost.
    check(frames.size() == (joined.dropped() ? all - framesIn(repeated) : all), "a repeat left out whole or kept whole");
    // Found where every piece of evidence is plain: from a keyframe that is not the first
    // file's first, well under the longest repeat, the frames its own.
    const uint32_t length = endMs - resent->time;
    const auto ofKind = [&](int type) {
        return static_cast<size_t>(std::count_if(repeated.begin(), repeated.end(), [&](const T& t) { return t.type == type; }));
    };
    const bool dependent = std::any_of(repeated.begin(), repeated.end(), [](const T& t) { return t.type == flv::kVideo && !keyframe(t); });
    const bool plain = resent != &whole.front() && dependent && length + 2 * std::max(c.videoMs, c.audioMs) + 50 < merge::kLongestRepeat &&
                       ofKind(flv::kVideo) + 10 < merge::kLookBack && ofKind(flv::kAudio) + 10 < merge::kLookBack &&
                       repeated.size() + 50 < 2 * merge::kLookBack;
    if (plain) check(joined.dropped(), "a plain reconnect's repeat is found");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    Choice c;
    const uint8_t mode = provider.ConsumeIntegral<uint8_t>();
    c.video = (mode & 1) != 0 || (mode & 2) == 0;
    c.audio = (mode & 2) != 0 || (mode & 1) == 0;
    c.videoMs = provider.ConsumeIntegralInRange<uint32_t>(10, 2100);
    c.audioMs = provider.ConsumeIntegralInRange<uint32_t>(10, 130);
    c.gop = provider.ConsumeIntegralInRange(1, 300);
    c.length = provider.ConsumeIntegralInRange<uint32_t>(100, 40000);
    if (mode & 4) {
        reconnect(provider, c);
    } else {
        ordinary(provider, c);
    }
    return 0;
}
