// What ordinary content looks like to the timeline join's repairs, and that they leave it alone:
// tones, silence, loops, still pictures whose frame counters wrap, slideshows, clocks that
// glitch or stamp presentation times. Beside each, the real thing the repair is for (a
// reconnect's repeat, a jump inside a file), which must still be mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "merge/clock.h"
#include "merge/flv.h"
#include "merge/timeline.h"
#include "tests/merge/flv_files.h"
#include "tests/merge/stream_fakes.h"

namespace {

using merge::TimelineOutcome;
using namespace flvfiles;

const std::string kOutput = "\\all.flv";

// What a file plays, frame by frame: type, timestamp, payload. Script tags and decoder
// configurations left out.
struct Played {
    int type;
    uint32_t time;
    std::string payload;
};

bool isFrame(int type, const std::string& payload) {
    if (type == flv::kScript) return false;
    flv::TagHeader header;
    header.type = static_cast<uint8_t>(type);
    header.dataSize = static_cast<uint32_t>(payload.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
    return flv::classify(header, bytes, payload.size()).role == flv::TagRole::Frame;
}

std::vector<Played> playedBy(const std::string& file) {
    std::vector<Played> frames;
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    size_t position = 13;
    while (position + 11 <= file.size()) {
        flv::TagHeader header;
        if (!flv::parseTagHeader(data + position, header)) break;
        const std::string payload = file.substr(position + 11, header.dataSize);
        if (isFrame(header.type, payload)) frames.push_back(Played{header.type, header.timestamp, payload});
        position += 11 + header.dataSize + 4;
    }
    return frames;
}

size_t framesIn(const std::vector<T>& tags) {
    return static_cast<size_t>(std::count_if(tags.begin(), tags.end(), [](const T& t) { return isFrame(t.type, t.payload); }));
}

struct Join {
    fakes::MemoryFiles files;
    fakes::LoggingReport report;
    std::vector<std::string> inputs;
    merge::TimelineOptions options;

    void add(const std::vector<T>& tags, uint8_t flags = flv::kFlagAudio | flv::kFlagVideo) {
        const std::string name = "\\" + std::to_string(inputs.size());
        files.files[name] = flvFile(tags, flags);
        inputs.push_back(name);
    }
    TimelineOutcome run() { return merge::joinTimeline(files, inputs, kOutput, report, options); }
    std::vector<Played> played() { return playedBy(files.files[kOutput]); }
    bool dropped() const {
        return std::any_of(report.seams.begin(), report.seams.end(), [](const std::string& s) { return s.rfind("overlap", 0) == 0; });
    }
    size_t jumps() const {
        return static_cast<size_t>(
            std::count_if(report.seams.begin(), report.seams.end(), [](const std::string& s) { return s.rfind("jump", 0) == 0; }));
    }
};

// Every stream's timestamps in the result never go back.
void expectNoStreamGoesBack(const std::vector<Played>& frames, const std::string& what) {
    std::map<int, uint32_t> last;
    for (const Played& frame : frames) {
        if (last.count(frame.type)) {
            EXPECT_GE(frame.time, last[frame.type]) << what;
        }
        last[frame.type] = frame.time;
    }
}

// The time from the result's first frame to its last.
uint32_t spanOf(const std::vector<Played>& frames) {
    if (frames.empty()) return 0;
    uint32_t first = frames.front().time, last = 0;
    for (const Played& frame : frames) {
        first = std::min(first, frame.time);
        last = std::max(last, frame.time);
    }
    return last - first;
}

// --- Content, as encoders and restreamers make it ---

// A stream made of pictures every `frameMs` (a keyframe every `gop`) and sounds every `soundMs`,
// interleaved by time as a muxer writes them; `picture(i)` and `sound(j)` give the payloads.
struct Content {
    int seconds = 8;
    int frameMs = 40;
    int gop = 25;
    int soundMs = 23;
    bool video = true, audio = true;
    std::function<std::string(int, bool)> picture;  // (index, keyframe)
    std::function<std::string(int)> sound;
};

std::vector<T> frames(const Content& c) {
    std::vector<T> tags;
    const int pictures = c.video ? c.seconds * 1000 / c.frameMs : 0;
    const int sounds = c.audio ? c.seconds * 1000 / c.soundMs : 0;
    int i = 0, j = 0;
    while (i < pictures || j < sounds) {
        const int64_t videoTime = int64_t{i} * c.frameMs, audioTime = int64_t{j} * c.soundMs + 7;
        if (j < sounds && (i >= pictures || audioTime <= videoTime)) {
            tags.push_back(audio(static_cast<uint32_t>(audioTime), c.sound(j)));
            ++j;
        } else {
            tags.push_back(video(static_cast<uint32_t>(videoTime), c.picture(i, i % c.gop == 0)));
            ++i;
        }
    }
    return tags;
}

std::string avcPicture(bool key, const std::string& content) { return bytes({key ? 0x17 : 0x27, 1, 0, 0, 0}) + content; }
std::string hevcPicture(bool key, const std::string& content) { return bytes({key ? 0x1c : 0x2c, 1, 0, 0, 0}) + content; }
// Sorenson H.263: the codec id in the first byte, the picture right after it.
std::string h263Picture(bool key, const std::string& content) { return bytes({key ? 0x12 : 0x22}) + content; }
std::string aacSound(const std::string& content) { return bytes({0xaf, 1}) + content; }

// The pieces a segment muxer cuts `whole` into: a new piece at the first keyframe (audio only:
// the first frame) at or after each cut, each piece opening with the decoder configurations;
// with `reset` each piece's timestamps start over at 0.
std::vector<std::vector<T>> pieces(const std::vector<T>& whole, const std::vector<uint32_t>& cuts, bool reset,
                                   bool hasVideo = true, bool hasAudio = true) {
    std::vector<std::vector<T>> out(1);
    size_t next = 0;
    for (const T& tag : whole) {
        const bool cutHere = tag.type == flv::kVideo ? static_cast<uint8_t>(tag.payload[0]) >> 4 == 1 : !hasVideo;
        if (next < cuts.size() && tag.time >= cuts[next] && cutHere) {
            out.emplace_back();
            while (next < cuts.size() && cuts[next] <= tag.time) ++next;
        }
        out.back().push_back(tag);
    }
    for (std::vector<T>& piece : out) {
        const uint32_t start = reset ? piece.front().time : 0;
        for (T& tag : piece) tag.time -= std::min(start, tag.time);
        std::vector<T> head;
        if (hasVideo) head.push_back(video(0, avcConfig('a')));
        if (hasAudio) head.push_back(audio(0, aacConfig('c')));
        piece.insert(piece.begin(), head.begin(), head.end());
    }
    return out;
}

std::vector<uint32_t> every(uint32_t ms, uint32_t until) {
    std::vector<uint32_t> cuts;
    for (uint32_t at = ms; at < until; at += ms) cuts.push_back(at);
    return cuts;
}

struct Ordinary {
    std::string what;
    Content content;
    std::vector<uint32_t> cuts;
    bool reset;
};

// The content users bring that could look like a reconnect's repeat, each cut into pieces.
std::vector<Ordinary> ordinaryContent() {
    std::vector<Ordinary> cases;
    auto cut = [&](const std::string& what, const Content& content, const std::vector<uint32_t>& at) {
        for (bool reset : {true, false}) {
            cases.push_back(Ordinary{what + (reset ? ", reset" : ", running on"), content, at, reset});
        }
    };
    // A pure tone, audio only: its sound repeats every `period` frames.
    for (int period : {1, 2, 3, 16}) {
        for (int frameMs : {21, 23, 64}) {
            Content tone;
            tone.video = false;
            tone.seconds = 9;
            tone.soundMs = frameMs;
            tone.sound = [period](int j) { return aacSound("tone " + std::to_string(j % period)); };
            cut("a tone of period " + std::to_string(period) + " frames of " + std::to_string(frameMs) + " ms", tone,
                every(3000, 9000));
        }
    }
    // A clip looped by a restreamer, cut into pieces of another length (video and sound; sound only).
    for (int clip : {2, 4, 5}) {
        for (uint32_t piece : {3000u, 4000u, 6000u, 8000u}) {
            for (bool withVideo : {true, false}) {
                Content loop;
                loop.seconds = 24;
                loop.frameMs = 40;
                loop.gop = 25;
                loop.video = withVideo;
                const int pictures = clip * 25;
                const int sounds = clip * 1000 / 20;
                loop.soundMs = 20;  // the clip's sound fills it exactly, so every loop is the same
                loop.picture = [pictures](int i, bool key) { return avcPicture(key, "clip picture " + std::to_string(i % pictures)); };
                loop.sound = [sounds](int j) { return aacSound("clip sound " + std::to_string(j % sounds)); };
                cut("a " + std::to_string(clip) + " s clip looped" + (withVideo ? "" : ", sound only") + ", pieces of " +
                        std::to_string(piece) + " ms",
                    loop, every(piece, 24000));
            }
        }
    }
    // A restream that plays an intro, then loops a clip: the first piece ends where a loop does,
    // the second begins with the loop again, as after a reconnect; what follows is the loop
    // once more, not something new.
    for (int clip : {2, 4}) {
        for (bool withVideo : {true, false}) {
            Content show;
            show.seconds = 20;
            show.video = withVideo;
            show.soundMs = 20;
            const int intro = 2 * 25, pictures = clip * 25, sounds = clip * 50;
            show.picture = [intro, pictures](int i, bool key) {
                return avcPicture(key, i < intro ? "intro " + std::to_string(i) : "clip " + std::to_string((i - intro) % pictures));
            };
            show.sound = [sounds](int j) { return aacSound(j < 100 ? "intro " + std::to_string(j) : "clip " + std::to_string((j - 100) % sounds)); };
            cut("an intro of 2 s, then a " + std::to_string(clip) + " s clip looped" + (withVideo ? "" : ", sound only") +
                    ", the first piece ending with a loop",
                show, {static_cast<uint32_t>(2000 + clip * 1000), static_cast<uint32_t>(2000 + clip * 3000)});
        }
    }
    // A still picture: its frames differ only in a counter that wraps (H.263's 8 bits, H.264's
    // frame number within a GOP, HEVC's), a GOP after GOP the same.
    struct Still {
        const char* codec;
        std::function<std::string(bool, const std::string&)> picture;
        int wrap;
    } stills[] = {{"H.263", h263Picture, 256}, {"H.264", avcPicture, 0}, {"HEVC", hevcPicture, 0}};
    for (const Still& still : stills) {
        for (int gop : {12, 32, 64, 250}) {
            for (bool silence : {false, true}) {
                Content picture;
                picture.seconds = 30;
                picture.frameMs = 33;
                picture.gop = gop;
                picture.audio = silence;
                const int wrap = still.wrap;
                const auto make = still.picture;
                picture.picture = [wrap, gop, make](int i, bool key) {
                    // H.263 counts every picture in 8 bits; H.264 and HEVC count from each IDR
                    // picture, whose id alternates.
                    if (wrap > 0) return make(key, std::string(key ? "still I" : "still P") + " #" + std::to_string(i % wrap));
                    return make(key, std::string(key ? "still I " + std::to_string(i / gop % 2) : "still P") + " #" +
                                         std::to_string(i % gop));
                };
                picture.sound = [](int) { return aacSound("silence"); };
                for (uint32_t piece : {5000u, 8533u, 10000u}) {
                    cut(std::string("a still picture in ") + still.codec + ", GOP " + std::to_string(gop) +
                            (silence ? ", with silence" : "") + ", pieces of " + std::to_string(piece) + " ms",
                        picture, every(piece, 30000));
                }
            }
        }
    }
    // A slideshow: a picture every 2 s, a few pictures over and over.
    for (int slides : {3, 5}) {
        Content show;
        show.seconds = 40;
        show.frameMs = 2000;
        show.gop = 1;
        show.audio = false;
        show.picture = [slides](int i, bool key) { return avcPicture(key, "slide " + std::to_string(i % slides)); };
        cut("a slideshow of " + std::to_string(slides) + " pictures", show, every(6000, 40000));
    }
    return cases;
}

// --- A repeat is left out only on evidence that content cannot fake ---

TEST(OrdinaryContent, NoFrameOfATonALoopAStillOrASlideshowIsTakenForARepeat) {
    for (const Ordinary& c : ordinaryContent()) {
        const std::vector<T> whole = frames(c.content);
        Join join;
        size_t expected = 0;
        for (const std::vector<T>& piece : pieces(whole, c.cuts, c.reset, c.content.video, c.content.audio)) {
            join.add(piece);
            expected += framesIn(piece);
        }
        ASSERT_EQ(join.run(), TimelineOutcome::Joined) << c.what;
        EXPECT_FALSE(join.dropped()) << c.what << ": " << ::testing::PrintToString(join.report.seams);
        EXPECT_EQ(join.played().size(), expected) << c.what;
    }
}

// A recording whose every picture and sound is its own, as real pictures and sound are; with
// `silent`, sound that is the same frame over and over; with `tone`, a sound of 3 frames again
// and again.
std::vector<T> recording(int seconds, bool withAudio, const std::string& sound = "own", int gop = 25) {
    Content c;
    c.seconds = seconds;
    c.gop = gop;
    c.audio = withAudio;
    c.picture = [](int i, bool key) { return avcPicture(key, "picture " + std::to_string(i)); };
    if (sound == "own") c.sound = [](int j) { return aacSound("sound " + std::to_string(j)); };
    if (sound == "silent") c.sound = [](int) { return aacSound("silence"); };
    if (sound == "tone") c.sound = [](int j) { return aacSound("tone " + std::to_string(j % 3)); };
    return frames(c);
}

struct Reconnect {
    std::string what;
    std::vector<T> first, second;  // the files, decoder configurations first
    std::vector<T> whole;           // what they hold once
};

// A recorder that reconnected: the first file holds the recording up to `endMs`; the server
// then sent its cached GOP again, from the keyframe at `resendMs`, so the second file begins with
// the first's last tags, its timestamps the same (`reset` false) or starting over at 0.
Reconnect reconnect(const std::string& what, const std::vector<T>& whole, uint32_t endMs, uint32_t resendMs, bool reset,
                    bool hasAudio = true) {
    Reconnect r{what + (reset ? ", from 0" : ", the same times"), {}, {}, whole};
    std::vector<T> head = {video(0, avcConfig('a'))};
    if (hasAudio) head.push_back(audio(0, aacConfig('c')));
    r.first = head;
    r.second = head;
    for (const T& tag : whole) {
        if (tag.time < endMs) r.first.push_back(tag);
        if (tag.time >= resendMs) r.second.push_back(T{tag.type, reset ? tag.time - resendMs : tag.time, tag.payload});
    }
    return r;
}

TEST(OrdinaryContent, AReconnectsRepeatOfEveryKindIsStillLeftOut) {
    std::vector<Reconnect> cases;
    for (bool reset : {true, false}) {
        // A keyframe every 200 ms: a cache from 200 ms to 8 s long.
        for (uint32_t length : {200u, 1000u, 3000u, 8000u}) {
            const uint32_t end = 12000, resend = end - length;
            cases.push_back(reconnect("the last " + std::to_string(length) + " ms again", recording(20, true, "own", 5), end,
                                      resend, reset));
        }
        cases.push_back(reconnect("a GOP of 2 s again", recording(20, true), 11000, 10000, reset));
        cases.push_back(reconnect("video only", recording(20, false), 11000, 10000, reset, false));
        cases.push_back(reconnect("silent sound", recording(20, true, "silent"), 11000, 10000, reset));
        cases.push_back(reconnect("a tone", recording(20, true, "tone"), 11000, 10000, reset));
    }
    for (const Reconnect& c : cases) {
        Join join;
        join.add(c.first);
        join.add(c.second);
        ASSERT_EQ(join.run(), TimelineOutcome::Joined) << c.what;
        EXPECT_TRUE(join.dropped()) << c.what << ": " << ::testing::PrintToString(join.report.seams);
        const std::vector<Played> out = join.played();
        EXPECT_EQ(out.size(), framesIn(c.whole)) << c.what;
        expectNoStreamGoesBack(out, c.what);
    }
}

TEST(OrdinaryContent, WhatEvidenceCannotProveIsKept) {
    const std::vector<T> whole = recording(20, true);
    struct Case {
        Reconnect reconnect;
    } cases[] = {
        // Longer than any server's cache: content that repeats itself that long is likelier.
        {reconnect("12 s again", whole, 14000, 2000, true)},
        // Not from a keyframe: a server re-sends from one.
        {reconnect("from a picture that is no keyframe", whole, 11000, 10200, true)},
        // All of the file before: a second copy, or content whose period is that file's length.
        {reconnect("the whole file before", whole, 2000, 0, true)},
        // Pictures that are all keyframes: a slideshow's, whose first (with its encoder's
        // settings) is unlike those that go round after it.
        {reconnect("pictures that are all keyframes", recording(20, true, "own", 1), 11000, 10000, true)},
    };
    for (const Case& c : cases) {
        Join join;
        join.add(c.reconnect.first);
        join.add(c.reconnect.second);
        ASSERT_EQ(join.run(), TimelineOutcome::Joined) << c.reconnect.what;
        EXPECT_FALSE(join.dropped()) << c.reconnect.what;
        EXPECT_EQ(join.played().size(), framesIn(c.reconnect.first) + framesIn(c.reconnect.second)) << c.reconnect.what;
    }
    // Sound alone, starting over at 0: a tone or a loop looks the same; the same times again are
    // evidence.
    const std::vector<T> sound = recording(20, true);
    std::vector<T> soundOnly;
    for (const T& tag : sound) {
        if (tag.type == flv::kAudio) soundOnly.push_back(tag);
    }
    for (bool reset : {true, false}) {
        Reconnect r = reconnect("sound only", soundOnly, 11000, 10000, reset, true);
        for (std::vector<T>* file : {&r.first, &r.second}) file->erase(file->begin());  // no video configuration
        Join join;
        join.add(r.first, flv::kFlagAudio);
        join.add(r.second, flv::kFlagAudio);
        ASSERT_EQ(join.run(), TimelineOutcome::Joined) << r.what;
        EXPECT_EQ(join.dropped(), !reset) << r.what;
    }
}

TEST(OrdinaryContent, KeepRepeatsKeepsEvenARealRepeat) {
    const Reconnect r = reconnect("a reconnect", recording(20, true), 11000, 10000, true);
    Join join;
    join.options.keepRepeats = true;
    join.add(r.first);
    join.add(r.second);
    ASSERT_EQ(join.run(), TimelineOutcome::Joined);
    EXPECT_FALSE(join.dropped());
    EXPECT_EQ(join.played().size(), framesIn(r.first) + framesIn(r.second));
}

// --- Time follows the stream ---

TEST(OrdinaryContent, ASlideshowSlowerThanAFrameASecondKeepsItsTime) {
    // One input of 20 s, a picture every 2 s; with an onMetaData that says 0.5 frames a second,
    // and without one.
    for (bool withMetadata : {true, false}) {
        std::vector<T> tags;
        if (withMetadata) {
            amf0::Writer writer;
            writer.string("onMetaData");
            writer.beginEcmaArray(1);
            writer.name("framerate");
            writer.number(0.5);
            writer.endObject();
            tags.push_back(script(0, writer.take()));
        }
        tags.push_back(video(0, avcConfig('a')));
        for (int i = 0; i < 10; ++i) tags.push_back(video(static_cast<uint32_t>(i) * 2000, avcPicture(i % 3 == 0, "slide " + std::to_string(i))));
        Join join;
        join.add(tags, flv::kFlagVideo);
        ASSERT_EQ(join.run(), TimelineOutcome::Joined);
        EXPECT_EQ(join.jumps(), 0u) << ::testing::PrintToString(join.report.seams);
        const std::vector<Played> out = join.played();
        ASSERT_EQ(out.size(), 10u);
        EXPECT_EQ(spanOf(out), 18000u) << withMetadata;
    }
}

// One file of a recording `seconds` long, its decoder configurations first; `edit` changes its
// frames.
std::vector<T> oneRecording(int seconds, const std::function<void(std::vector<T>&)>& edit) {
    std::vector<T> tags = {video(0, avcConfig('a')), audio(0, aacConfig('c'))};
    std::vector<T> body = recording(seconds, true);
    edit(body);
    tags.insert(tags.end(), body.begin(), body.end());
    return tags;
}

TEST(OrdinaryContent, ASmallStepBackStaysWhereItIsAndNoStreamGoesBack) {
    struct Case {
        const char* what;
        std::function<void(std::vector<T>&)> edit;
    } cases[] = {
        {"sound 1 ms back every 40th sound",
         [](std::vector<T>& tags) {
             int sounds = 0;
             uint32_t last = 0;
             for (T& tag : tags) {
                 if (tag.type != flv::kAudio) continue;
                 if (++sounds % 40 == 0) tag.time = last - 1;
                 last = tag.time;
             }
         }},
        {"a picture 1 ms back every 30th picture",
         [](std::vector<T>& tags) {
             int pictures = 0;
             uint32_t last = 0;
             for (T& tag : tags) {
                 if (tag.type != flv::kVideo) continue;
                 if (++pictures % 30 == 0) tag.time = last - 1;
                 last = tag.time;
             }
         }},
        // Pictures stamped with the time they are shown, two B-frames between references
        // (decode order I0 P3 B1 B2 P6 B4 B5 ...), their composition times 0.
        {"video stamped with presentation times",
         [](std::vector<T>& tags) {
             int i = 0;
             for (T& tag : tags) {
                 if (tag.type != flv::kVideo) continue;
                 const int shown = i == 0 ? 0 : (i % 3 == 1 ? i + 2 : i - 1);
                 tag.time = static_cast<uint32_t>(shown) * 40;
                 ++i;
             }
         }},
    };
    for (const Case& c : cases) {
        const std::vector<T> file = oneRecording(6, c.edit);
        Join join;
        join.add(file);
        ASSERT_EQ(join.run(), TimelineOutcome::Joined) << c.what;
        EXPECT_EQ(join.jumps(), 0u) << c.what << ": " << ::testing::PrintToString(join.report.seams);
        const std::vector<Played> out = join.played();
        EXPECT_EQ(out.size(), framesIn(file)) << c.what;
        // Its own length, within a frame.
        EXPECT_LE(spanOf(out), 6040u) << c.what;
        EXPECT_GE(spanOf(out), 5960u) << c.what;
        expectNoStreamGoesBack(out, c.what);
    }
}

TEST(OrdinaryContent, AStragglerOfTheOldTimeDoesNotHoldAClosedJumpOpen) {
    // 3 s, then the timestamps jump an hour on at a picture; the sound tag after it still has
    // the old time.
    std::vector<T> tags = oneRecording(6, [](std::vector<T>& body) {
        bool jumped = false, straggled = false;
        for (T& tag : body) {
            if (tag.type == flv::kVideo && tag.time >= 3000) jumped = true;
            if (!jumped) continue;
            if (tag.type == flv::kAudio && !straggled) {
                straggled = true;
                continue;
            }
            tag.time += 3600000;
        }
    });
    Join join;
    join.add(tags);
    ASSERT_EQ(join.run(), TimelineOutcome::Joined);
    EXPECT_EQ(join.jumps(), 1u) << ::testing::PrintToString(join.report.seams);
    const std::vector<Played> out = join.played();
    EXPECT_EQ(out.size(), framesIn(tags));
    EXPECT_LE(spanOf(out), 6100u);
    expectNoStreamGoesBack(out, "a straggler");
}

TEST(OrdinaryContent, AStragglerAtTheStartOfAFileDoesNotHoldTheClosedGapOpen) {
    // A recorder starts a new file where the timestamps jump an hour on; the file's first sound
    // tag, after its first picture, still has the old time. Timestamps run on from file to file.
    const std::vector<T> whole = recording(6, true);
    std::vector<T> first = {video(0, avcConfig('a')), audio(0, aacConfig('c'))}, second = first;
    uint32_t lastSound = 0;
    for (const T& tag : whole) {
        if (tag.time < 3000) {
            first.push_back(tag);
            if (tag.type == flv::kAudio) lastSound = tag.time;
        }
    }
    std::vector<T> later;
    for (const T& tag : whole) {
        if (tag.time >= 3000) later.push_back(T{tag.type, tag.time + 3600000, tag.payload});
    }
    const auto picture = std::find_if(later.begin(), later.end(), [](const T& t) { return t.type == flv::kVideo; });
    second.push_back(*picture);
    later.erase(picture);
    second.push_back(audio(lastSound + 23, aacSound("straggler")));
    second.insert(second.end(), later.begin(), later.end());
    Join join;
    join.add(first);
    join.add(second);
    ASSERT_EQ(join.run(), TimelineOutcome::Joined);
    const std::vector<Played> out = join.played();
    EXPECT_EQ(out.size(), framesIn(first) + framesIn(second));
    EXPECT_LE(spanOf(out), 6100u) << ::testing::PrintToString(join.report.seams);
    expectNoStreamGoesBack(out, "a straggler at the start of a file");
}

// --- The clock's state stays bounded ---

TEST(ClockMemory, AJumpAtEveryTagDoesNotGrowTheSegmentsWithoutBound) {
    merge::Clock clock;
    clock.beginInput(13);
    int64_t offset = 13;
    for (int i = 0; i < 200000; ++i) {
        merge::Tag tag;
        tag.offset = offset;
        tag.header.type = flv::kVideo;
        tag.header.dataSize = 10;
        // On by an hour and back at every tag.
        tag.header.timestamp = static_cast<uint32_t>(i) * 40 + (i % 2 ? 3600000u : 0u);
        tag.info.stream = flv::Stream::Video;
        tag.info.role = flv::TagRole::Frame;
        clock.countFrame(tag);
        offset = tag.payloadEnd() + 4;
    }
    clock.endInput();
    EXPECT_LE(clock.segmentCount(), merge::kMostJumps + 1);
}

}  // namespace
