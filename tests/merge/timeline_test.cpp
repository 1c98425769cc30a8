// The timeline join on small FLV files made here, through the in-memory file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "merge/amf0.h"
#include "merge/flv.h"
#include "merge/timeline.h"
#include "tests/merge/flv_files.h"
#include "tests/merge/mp4_samples.h"
#include "tests/merge/stream_fakes.h"

namespace {

using merge::TimelineOutcome;
using namespace flvfiles;

const std::string kOutput = "\\all.flv";

std::string cuePoint(const char* name) {
    amf0::Writer writer;
    writer.string("onCuePoint");
    writer.beginObject();
    writer.name("name");
    writer.string(name);
    writer.endObject();
    return writer.take();
}

struct ParsedTag {
    int64_t offset;
    flv::TagHeader header;
    std::string payload;
};

struct Parsed {
    uint8_t flags = 0;
    std::vector<ParsedTag> tags;
};

// The result read back strictly: a header, then whole tags each followed by its right size.
Parsed parse(const std::string& file) {
    Parsed parsed;
    flv::FileHeader header;
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    EXPECT_TRUE(flv::parseFileHeader(data, file.size(), header));
    EXPECT_EQ(header.dataOffset, 9u);
    parsed.flags = header.flags;
    EXPECT_EQ(flv::readU32(data + 9), 0u);
    size_t position = 13;
    while (position < file.size()) {
        ParsedTag tag;
        tag.offset = static_cast<int64_t>(position);
        if (position + 11 > file.size() || !flv::parseTagHeader(data + position, tag.header)) {
            ADD_FAILURE() << "no tag at " << position;
            break;
        }
        const size_t end = position + 11 + tag.header.dataSize;
        if (end + 4 > file.size()) {
            ADD_FAILURE() << "tag at " << position << " runs past the end";
            break;
        }
        tag.payload = file.substr(position + 11, tag.header.dataSize);
        EXPECT_EQ(flv::readU32(data + end), 11 + tag.header.dataSize) << "size field after the tag at " << position;
        parsed.tags.push_back(tag);
        position = end + 4;
    }
    return parsed;
}

amf0::Value metadataOf(const Parsed& parsed) {
    amf0::Value value;
    if (parsed.tags.empty() || parsed.tags[0].header.type != flv::kScript) {
        ADD_FAILURE() << "no script tag first";
        return value;
    }
    amf0::Reader reader(parsed.tags[0].payload);
    amf0::Value name;
    EXPECT_TRUE(reader.readValue(name));
    EXPECT_EQ(name.text, "onMetaData");
    EXPECT_TRUE(reader.readValue(value));
    return value;
}

const amf0::Value* property(const amf0::Value& object, const std::string& name) {
    for (const auto& [key, value] : object.properties) {
        if (key == name) return &value;
    }
    return nullptr;
}

double number(const amf0::Value& object, const std::string& name) {
    const amf0::Value* value = property(object, name);
    EXPECT_NE(value, nullptr) << name;
    return value ? value->number : -1;
}

std::vector<uint32_t> timesOf(const Parsed& parsed, int type) {
    std::vector<uint32_t> times;
    for (const ParsedTag& tag : parsed.tags) {
        if (tag.header.type == type) times.push_back(tag.header.timestamp);
    }
    return times;
}

bool nonDecreasing(const std::vector<uint32_t>& times) { return std::is_sorted(times.begin(), times.end()); }

struct Join {
    fakes::MemoryFiles files;
    fakes::LoggingReport report;
    std::vector<std::string> inputs;
    merge::TimelineOptions options;

    void add(const std::string& name, const std::string& content) {
        files.files[name] = content;
        inputs.push_back(name);
    }
    TimelineOutcome run() { return merge::joinTimeline(files, inputs, kOutput, report, options); }
    Parsed output() { return parse(files.files[kOutput]); }
};

// --- The join ---

TEST(TimelineJoin, ResetSegmentsBecomeOneSeekableTimeline) {
    Join join;
    std::vector<T> first = segmentTags(50, 0);
    first[0] = script(0, onMetaData(2.0, true));
    std::vector<T> second = segmentTags(50, 0);
    second.insert(second.begin() + 5, script(100, cuePoint("chapter")));
    join.add("\\a.flv", flvFile(first));
    join.add("\\b.flv", flvFile(second));

    ASSERT_EQ(join.run(), TimelineOutcome::Joined);
    EXPECT_TRUE(join.report.lines.empty());
    const std::string& file = join.files.files[kOutput];
    const Parsed out = parse(file);
    EXPECT_EQ(out.flags, flv::kFlagAudio | flv::kFlagVideo);
    EXPECT_EQ(join.report.announcedSize, static_cast<int64_t>(file.size()));
    EXPECT_EQ(join.report.progressed, static_cast<int64_t>(file.size()));

    // One onMetaData, at the front; one configuration per stream; no end of sequence.
    int scripts = 0, configs = 0, ends = 0, cues = 0;
    for (const ParsedTag& tag : out.tags) {
        const auto* payload = reinterpret_cast<const uint8_t*>(tag.payload.data());
        const flv::TagInfo info = flv::classify(tag.header, payload, tag.payload.size());
        if (tag.header.type == flv::kScript && flv::namesOnMetaData(tag.payload)) ++scripts;
        if (tag.header.type == flv::kScript && tag.payload == cuePoint("chapter")) {
            ++cues;
            EXPECT_EQ(tag.header.timestamp, 2100u);  // moved with its input
        }
        if (info.role == flv::TagRole::DecoderConfig) ++configs;
        if (info.role == flv::TagRole::SequenceEnd) ++ends;
    }
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(configs, 2);
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(cues, 1);

    const std::vector<uint32_t> videoTimes = timesOf(out, flv::kVideo);
    EXPECT_TRUE(nonDecreasing(videoTimes));
    EXPECT_TRUE(nonDecreasing(timesOf(out, flv::kAudio)));
    ASSERT_EQ(videoTimes.size(), 101u);  // one configuration and 100 frames
    EXPECT_EQ(videoTimes[51], 2000u);    // the second input's first frame, one frame after 1960
    EXPECT_EQ(videoTimes.back(), 3960u);

    const amf0::Value metadata = metadataOf(out);
    EXPECT_EQ(number(metadata, "duration"), 4.0);
    EXPECT_EQ(number(metadata, "filesize"), static_cast<double>(file.size()));
    EXPECT_EQ(number(metadata, "lasttimestamp"), 3.96);
    EXPECT_EQ(number(metadata, "width"), 160);
    ASSERT_NE(property(metadata, "encoder"), nullptr);
    EXPECT_EQ(property(metadata, "encoder")->text, "made here");

    // Every keyframe is indexed, at its own tag or at the configuration right before it.
    const amf0::Value* index = property(metadata, "keyframes");
    ASSERT_NE(index, nullptr);
    const amf0::Value* times = property(*index, "times");
    const amf0::Value* positions = property(*index, "filepositions");
    ASSERT_TRUE(times && positions);
    ASSERT_EQ(times->elements.size(), 4u);
    ASSERT_EQ(positions->elements.size(), 4u);
    const double expectedTimes[] = {0, 1, 2, 3};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(times->elements[k].number, expectedTimes[k]);
        const auto position = static_cast<int64_t>(positions->elements[k].number);
        const auto tag = std::find_if(out.tags.begin(), out.tags.end(), [&](const ParsedTag& t) { return t.offset == position; });
        ASSERT_NE(tag, out.tags.end()) << "no tag at " << position;
        EXPECT_EQ(tag->header.type, flv::kVideo);
        EXPECT_EQ(static_cast<uint8_t>(tag->payload[0]), 0x17);
        EXPECT_EQ(tag->header.timestamp, static_cast<uint32_t>(expectedTimes[k] * 1000));
    }
}

TEST(TimelineJoin, ContinuingSegmentsKeepTheirTimestampsAndJoinAsResetOnes) {
    Join reset, continuing;
    for (int i = 0; i < 3; ++i) {
        reset.add("\\" + std::to_string(i), flvFile(segmentTags(50, 0)));
        continuing.add("\\" + std::to_string(i), flvFile(segmentTags(50, static_cast<uint32_t>(i) * 2000)));
    }
    ASSERT_EQ(reset.run(), TimelineOutcome::Joined);
    ASSERT_EQ(continuing.run(), TimelineOutcome::Joined);
    EXPECT_EQ(reset.files.files[kOutput], continuing.files.files[kOutput]);
}

TEST(TimelineJoin, ConfigurationsThatDifferStayInPlace) {
    struct Case {
        const char* what;
        std::string laterConfig;
        std::vector<std::string> reports;
        int configs;
    } cases[] = {
        {"the same configuration", avcConfig('a'), {}, 2},
        {"another resolution", avcConfig('b'), {}, 3},
        {"another codec", hevcConfig('a'), {"codec 1 video"}, 3},
    };
    for (const Case& c : cases) {
        Join join;
        join.add("\\a.flv", flvFile(segmentTags(30, 0)));
        std::vector<T> later = segmentTags(30, 0);
        later[1].payload = c.laterConfig;
        join.add("\\b.flv", flvFile(later));
        ASSERT_EQ(join.run(), TimelineOutcome::Joined) << c.what;
        EXPECT_EQ(join.report.lines, c.reports) << c.what;
        const Parsed out = parse(join.files.files[kOutput]);
        int configs = 0;
        uint32_t configTime = 0;
        for (const ParsedTag& tag : out.tags) {
            const flv::TagInfo info =
                flv::classify(tag.header, reinterpret_cast<const uint8_t*>(tag.payload.data()), tag.payload.size());
            if (info.role != flv::TagRole::DecoderConfig) continue;
            ++configs;
            configTime = tag.header.timestamp;
        }
        EXPECT_EQ(configs, c.configs) << c.what;
        // A configuration kept for the later input comes at that input's first frame.
        if (c.configs == 3) {
            EXPECT_EQ(configTime, 1200u) << c.what;
        }
        EXPECT_TRUE(nonDecreasing(timesOf(out, flv::kVideo))) << c.what;
    }
}

TEST(TimelineJoin, ACodecInTheLegacyFormAndTheEnhancedIsNoCodecChange) {
    // A second of one codec, its configuration first: in the legacy form (the codec id in the first
    // byte) or the enhanced (a FourCC after it).
    auto legacyVideo = [](int id) {
        const int key = 0x10 | id, inter = 0x20 | id;
        std::vector<T> tags = {video(0, bytes({key, 0, 0, 0, 0}) + "record")};
        for (int i = 0; i < 25; ++i) tags.push_back(video(static_cast<uint32_t>(i) * 40, bytes({i == 0 ? key : inter, 1, 0, 0, 0}) + "frame"));
        return tags;
    };
    auto enhancedVideo = [](const std::string& fourCc) {
        std::vector<T> tags = {video(0, bytes({0x90}) + fourCc + "record")};
        for (int i = 0; i < 25; ++i) tags.push_back(video(static_cast<uint32_t>(i) * 40, bytes({i == 0 ? 0x91 : 0xa1}) + fourCc + bytes({0, 0, 0}) + "frame"));
        return tags;
    };
    auto legacyAudio = [](int format) {
        std::vector<T> tags;
        if (format == 10) tags.push_back(audio(0, bytes({0xaf, 0, 0x12, 0x10})));
        for (int i = 0; i < 40; ++i) tags.push_back(audio(static_cast<uint32_t>(i) * 23, bytes({format << 4 | 0x0f, 1}) + "sound"));
        return tags;
    };
    auto enhancedAudio = [](const std::string& fourCc) {
        std::vector<T> tags = {audio(0, bytes({0x90}) + fourCc + bytes({0x12, 0x10}))};
        for (int i = 0; i < 40; ++i) tags.push_back(audio(static_cast<uint32_t>(i) * 23, bytes({0x91}) + fourCc + "sound"));
        return tags;
    };
    struct Case {
        const char* what;
        std::vector<T> first, later;
        std::vector<std::string> reports;
    } cases[] = {
        {"AVC, then avc1", legacyVideo(7), enhancedVideo("avc1"), {}},
        {"avc1, then AVC", enhancedVideo("avc1"), legacyVideo(7), {}},
        {"HEVC, then hvc1", legacyVideo(12), enhancedVideo("hvc1"), {}},
        {"AAC, then mp4a", legacyAudio(10), enhancedAudio("mp4a"), {}},
        {"MP3, then .mp3", legacyAudio(2), enhancedAudio(".mp3"), {}},
        {"AVC, then hvc1", legacyVideo(7), enhancedVideo("hvc1"), {"codec 1 video"}},
        {"AVC, then HEVC", legacyVideo(7), legacyVideo(12), {"codec 1 video"}},
        {"AAC, then .mp3", legacyAudio(10), enhancedAudio(".mp3"), {"codec 1 audio"}},
    };
    for (const Case& c : cases) {
        Join join;
        join.add("\\a.flv", flvFile(c.first));
        join.add("\\b.flv", flvFile(c.later));
        ASSERT_EQ(join.run(), TimelineOutcome::Joined) << c.what;
        EXPECT_EQ(join.report.lines, c.reports) << c.what;
    }
}

TEST(TimelineJoin, DamagedTailsKeepTheirWholeTags) {
    const std::string whole = flvFile(segmentTags(10, 0, 'a', false));
    const Parsed original = parse(whole);
    const ParsedTag& last = original.tags.back();       // the end of sequence, dropped anyway
    const ParsedTag& frame = original.tags[original.tags.size() - 2];  // the last video frame
    struct Case {
        const char* what;
        std::string file;
        std::string report;
        int64_t lastKeptOffset;  // the last frame the result keeps, in the input
    } cases[] = {
        {"cut inside a payload", whole.substr(0, static_cast<size_t>(frame.offset) + 14),
         "damaged 1 @" + std::to_string(frame.offset), original.tags[original.tags.size() - 3].offset},
        {"cut inside a header", whole.substr(0, static_cast<size_t>(frame.offset) + 5),
         "damaged 1 @" + std::to_string(frame.offset), original.tags[original.tags.size() - 3].offset},
        {"cut inside a size field", whole.substr(0, whole.size() - 2),
         "damaged 1 @" + std::to_string(last.offset + 16), frame.offset},
        {"garbage instead of a tag", whole.substr(0, static_cast<size_t>(frame.offset)) + std::string(40, '\x55'),
         "skipped 1 @" + std::to_string(frame.offset) + "-" + std::to_string(frame.offset + 40),
         original.tags[original.tags.size() - 3].offset},
    };
    for (const Case& c : cases) {
        Join join;
        join.add("\\a.flv", flvFile(segmentTags(10, 0)));
        join.add("\\b.flv", c.file);
        ASSERT_EQ(join.run(), TimelineOutcome::Joined) << c.what;
        EXPECT_EQ(join.report.lines, std::vector<std::string>{c.report}) << c.what;
        // The result ends with the later input's last whole frame.
        const Parsed out = parse(join.files.files[kOutput]);
        const auto kept = std::find_if(original.tags.begin(), original.tags.end(),
                                       [&](const ParsedTag& t) { return t.offset == c.lastKeptOffset; });
        ASSERT_NE(kept, original.tags.end());
        EXPECT_EQ(out.tags.back().payload, kept->payload) << c.what;
        EXPECT_EQ(out.tags.back().header.timestamp, kept->header.timestamp + 400) << c.what;
    }
}

// The audio and video tags of a result, as (type, payload): what it plays.
std::vector<std::pair<int, std::string>> played(const Parsed& parsed) {
    std::vector<std::pair<int, std::string>> tags;
    for (const ParsedTag& tag : parsed.tags) {
        if (tag.header.type != flv::kScript) tags.emplace_back(tag.header.type, tag.payload);
    }
    return tags;
}

std::vector<std::pair<int, std::string>> playedByJoinOf(const std::vector<std::string>& files) {
    Join join;
    for (size_t i = 0; i < files.size(); ++i) join.add("\\" + std::to_string(i), files[i]);
    EXPECT_EQ(join.run(), TimelineOutcome::Joined);
    return played(join.output());
}

// Sets the previous-tag-size after each tag of a file to what `field` makes of the tag's size.
std::string withSizeFields(std::string file, uint32_t (*field)(uint32_t tagSize)) {
    for (const ParsedTag& tag : parse(file).tags) {
        const uint32_t tagSize = 11 + tag.header.dataSize;
        flv::writeU32(reinterpret_cast<uint8_t*>(file.data()) + tag.offset + tagSize, field(tagSize));
    }
    return file;
}

TEST(TimelineJoin, DamageIsSkippedUpToTheNextTagItsSizeFieldConfirms) {
    std::vector<T> tags = segmentTags(20, 0);
    const std::string whole = flvFile(tags);
    const Parsed original = parse(whole);
    // The victim: an audio frame in the middle.
    size_t victim = tags.size() / 2;
    while (tags[victim].type != flv::kAudio) ++victim;
    const int64_t from = original.tags[victim].offset;
    const int64_t next = original.tags[victim + 1].offset;
    const auto at = [&](int64_t offset) { return static_cast<size_t>(offset); };
    auto changed = [&](int64_t offset, const std::string& with) { return std::string(whole).replace(at(offset), with.size(), with); };
    auto flipped = [&](int64_t offset, int bit, std::string file) {
        file[at(offset)] = static_cast<char>(file[at(offset)] ^ bit);
        return file;
    };
    auto withSize = [&](int64_t offset, uint32_t size) {
        std::string file = whole;
        uint8_t bytes[4];
        flv::writeU32(bytes, size);
        file.replace(at(offset) + 1, 3, reinterpret_cast<char*>(bytes) + 1, 3);
        return file;
    };
    std::vector<T> withoutVictim = tags, beforeVictim = tags;
    withoutVictim.erase(withoutVictim.begin() + static_cast<std::ptrdiff_t>(victim));
    std::vector<T> withoutTwo = withoutVictim;
    withoutTwo.erase(withoutTwo.begin() + static_cast<std::ptrdiff_t>(victim));
    beforeVictim.erase(beforeVictim.begin() + static_cast<std::ptrdiff_t>(victim), beforeVictim.end());
    const int64_t tailFrom = from + 11 + 3;
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> reports;
        std::vector<T> kept;
    } cases[] = {
        {"a bit of its size flipped: it reaches into the tags after it", flipped(from + 3, 0x20, whole),
         {"skipped 0 @" + std::to_string(from) + "-" + std::to_string(next)}, withoutVictim},
        {"the top bit of its size flipped: it reaches past the end", flipped(from + 1, 0x80, whole),
         {"skipped 0 @" + std::to_string(from) + "-" + std::to_string(next)}, withoutVictim},
        // Its size leads exactly to a tag that its own previous-tag-size confirms: it is whole.
        {"a bit of its previous-tag-size flipped", flipped(next - 1, 0x04, whole), {}, tags},
        {"a bit of the previous-tag-size after the video's decoder configuration flipped",
         flipped(original.tags[2].offset - 2, 0x01, whole), {}, tags},
        // Its size leads to a tag confirmed in its turn, but so does the tag that begins inside it.
        {"its size grown onto the start of the tag after the next", withSize(from, original.tags[victim].header.dataSize +
                                                                                 static_cast<uint32_t>(original.tags[victim + 2].offset - next)),
         {"skipped 0 @" + std::to_string(from) + "-" + std::to_string(next)}, withoutVictim},
        {"its previous-tag-size flipped and the tag after it overwritten",
         changed(next, std::string(8, '\x55')).replace(at(next - 1), 1, 1, static_cast<char>(whole[at(next - 1)] ^ 0x04)),
         {"skipped 0 @" + std::to_string(from) + "-" + std::to_string(original.tags[victim + 2].offset)}, withoutTwo},
        {"its header overwritten", changed(from, std::string(8, '\x55')),
         {"skipped 0 @" + std::to_string(from) + "-" + std::to_string(next)}, withoutVictim},
        {"zeros from inside its payload to the end (a power cut)",
         whole.substr(0, at(tailFrom)) + std::string(whole.size() - at(tailFrom), '\0'),
         {"skipped 0 @" + std::to_string(from) + "-" + std::to_string(whole.size())}, beforeVictim},
        {"a habit and a flipped size bit",
         flipped(from + 3, 0x20, withSizeFields(whole, [](uint32_t size) { return size - 11; })),
         {"skipped 0 @" + std::to_string(from) + "-" + std::to_string(next), "habit 0 @13"}, withoutVictim},
    };
    for (const Case& c : cases) {
        Join join;
        join.add("\\a.flv", c.file);
        ASSERT_EQ(join.run(), TimelineOutcome::Joined) << c.what;
        EXPECT_EQ(join.report.lines, c.reports) << c.what;
        EXPECT_EQ(played(join.output()), playedByJoinOf({flvFile(c.kept)})) << c.what;
    }
}

TEST(TimelineJoin, BytesThatHoldNoTagAreReadABoundedNumberOfTimes) {
    // Whatever lies between two runs of tags, the join looks for the next tag by reading each byte
    // a few times at the most: not once more for every offset that parses as a header.
    std::string random(size_t{1} << 20, '\0'), headers((size_t{3} << 20) / 2, '\0');
    uint32_t state = 12345;
    for (char& byte : random) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    for (char& byte : headers) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(8 + (state >> 31));
    }
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"random bytes", random},
        // Every offset parses as an audio or a video tag's header, each naming a size field over
        // half a megabyte on.
        {"bytes that all parse as tag headers", headers},
    };
    const std::string before = flvFile(segmentTags(10, 0));
    const std::string after = flvFile(segmentTags(10, 400), flv::kFlagAudio | flv::kFlagVideo).substr(13);
    for (const auto& c : cases) {
        Join join;
        join.add("\\a.flv", before + c.bytes + after);
        ASSERT_EQ(join.run(), TimelineOutcome::Joined) << c.what;
        const auto from = static_cast<int64_t>(before.size());
        EXPECT_EQ(join.report.lines, std::vector<std::string>{"skipped 0 @" + std::to_string(from) + "-" +
                                                               std::to_string(from + static_cast<int64_t>(c.bytes.size()))})
            << c.what;
        EXPECT_EQ(played(join.output()), playedByJoinOf({before, flvFile(segmentTags(10, 400))})) << c.what;
        // Two passes, each reading the bytes once and at the most once more ahead of its window.
        EXPECT_LE(join.files.bytesRead, 4 * static_cast<int64_t>(join.files.files["\\a.flv"].size())) << c.what;
    }
}

TEST(TimelineJoin, ALargeTagAfterDamageIsFoundWhole) {
    // After a damaged tag comes a picture far larger than the bytes a resync checks at once: it is
    // confirmed when the reading has passed its size field, and kept, whether tags follow it or
    // it ends the file.
    for (const bool last : {false, true}) {
        std::vector<T> tags = {video(0, avcConfig('a')), audio(0, aacConfig('c')), audio(10, aacFrame('s')),
                               video(40, keyframe('K', size_t{300} << 10))};
        if (!last) {
            for (int i = 0; i < 20; ++i) tags.push_back(audio(50 + static_cast<uint32_t>(i) * 23, aacFrame('t')));
        }
        std::string file = flvFile(tags);
        const Parsed original = parse(file);
        const int64_t from = original.tags[2].offset, to = original.tags[3].offset;
        file.replace(static_cast<size_t>(from), 8, std::string(8, '\x55'));
        Join join;
        join.add("\\a.flv", file);
        ASSERT_EQ(join.run(), TimelineOutcome::Joined) << last;
        EXPECT_EQ(join.report.lines, std::vector<std::string>{"skipped 0 @" + std::to_string(from) + "-" + std::to_string(to)})
            << last;
        std::vector<T> kept = tags;
        kept.erase(kept.begin() + 2);
        EXPECT_EQ(played(join.output()), playedByJoinOf({flvFile(kept)})) << last;
    }
}

TEST(TimelineJoin, EveryTagThatDamageLeftWholeIsKept) {
    // Files of small tags and large pictures, damaged at a few tags each: a header overwritten, a
    // bit of a size flipped, a bit of a previous-tag-size flipped. Whatever the mix, a tag whose
    // header and previous-tag-size are untouched is kept, and so is one with only its
    // previous-tag-size wrong when the tags after it lead to an untouched one; no tag with a
    // damaged header is; and what is kept keeps its order.
    uint32_t state = 2024;
    auto random = [&](uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    for (int round = 0; round < 12; ++round) {
        std::vector<T> tags = {video(0, avcConfig('a')), audio(0, aacConfig('c'))};
        for (uint32_t i = 0; i < 80; ++i) {
            const size_t size = i % 9 == 4 ? 5000 + random(80000) : 10 + random(600);
            std::string payload = (i % 2 ? interframe('p', size) : aacFrame('s') + std::string(size, 's'));
            payload.replace(2, 4, std::to_string(1000 + i));  // each tag's payload its own
            tags.push_back(i % 2 ? video(i * 20, payload) : audio(i * 20, payload));
        }
        std::string file = flvFile(tags);
        const Parsed original = parse(file);
        enum Damage { None, Header, Size, BackPointer };
        std::vector<Damage> damage(tags.size(), None);
        for (int k = 0; k < 6; ++k) {
            const size_t victim = 2 + random(static_cast<uint32_t>(tags.size() - 2));
            const auto offset = static_cast<size_t>(original.tags[victim].offset);
            const size_t tagSize = 11 + original.tags[victim].payload.size();
            const auto kind = static_cast<Damage>(1 + random(3));
            if (damage[victim] != None) continue;
            damage[victim] = kind;
            if (kind == Header) file.replace(offset, 8, std::string(8, '\x55'));
            if (kind == Size) file[offset + 1 + random(3)] ^= static_cast<char>(1 << random(8));
            if (kind == BackPointer) file[offset + tagSize + random(4)] ^= static_cast<char>(1 << random(8));
        }
        Join join;
        join.add("\\a.flv", file);
        ASSERT_EQ(join.run(), TimelineOutcome::Joined) << round;
        const std::vector<std::pair<int, std::string>> kept = played(join.output());
        size_t at = 0;
        for (size_t i = 0; i < tags.size(); ++i) {
            const std::pair<int, std::string> tag(tags[i].type, tags[i].payload);
            size_t anchor = i;
            while (anchor < tags.size() && damage[anchor] == BackPointer) ++anchor;
            const bool whole = anchor < tags.size() && damage[anchor] == None;
            const auto found = std::find(kept.begin() + static_cast<std::ptrdiff_t>(at), kept.end(), tag);
            if (whole) {
                ASSERT_NE(found, kept.end()) << "round " << round << ": tag " << i << " lost, or out of order";
            }
            if (damage[i] == Header || damage[i] == Size) {
                EXPECT_EQ(std::find(kept.begin(), kept.end(), tag), kept.end()) << "round " << round << ": tag " << i;
            }
            if (found != kept.end()) at = static_cast<size_t>(found - kept.begin()) + 1;
        }
    }
}

TEST(TimelineJoin, SizeFieldsWrongTheSameWayAreAWritersHabit) {
    const std::string whole = flvFile(segmentTags(20, 0));
    struct Case {
        const char* what;
        uint32_t (*field)(uint32_t tagSize);
    } cases[] = {
        {"the payload's size", [](uint32_t size) { return size - 11; }},
        {"the size with the size field", [](uint32_t size) { return size + 4; }},
        {"always 0", [](uint32_t) { return 0u; }},
    };
    for (const Case& c : cases) {
        Join join;
        join.add("\\a.flv", flvFile(segmentTags(20, 0)));
        join.add("\\b.flv", withSizeFields(whole, c.field));
        ASSERT_EQ(join.run(), TimelineOutcome::Joined) << c.what;
        EXPECT_EQ(join.report.lines, std::vector<std::string>{"habit 1 @13"}) << c.what;
        // Every tag kept, every size field made right (parse checks them).
        EXPECT_EQ(played(join.output()), playedByJoinOf({whole, whole})) << c.what;
    }
}

TEST(TimelineJoin, TagsThatStopReadersAreLeftOutOrMadeRight) {
    std::vector<T> tags = segmentTags(20, 0);
    tags.insert(tags.begin() + 10, {video(200, ""), audio(200, "")});
    for (T& tag : tags) tag.streamId = 1;
    Join join;
    join.add("\\a.flv", flvFile(segmentTags(20, 0)));
    join.add("\\b.flv", flvFile(tags));
    ASSERT_EQ(join.run(), TimelineOutcome::Joined);
    // All but its onMetaData, its two configurations (the same as before), its end of sequence
    // and the two empty tags are kept.
    EXPECT_EQ(join.report.lines, (std::vector<std::string>{"emptyTags 1 x2", "streamIds 1 x" + std::to_string(tags.size() - 6)}));
    const Parsed out = join.output();
    for (const ParsedTag& tag : out.tags) {
        EXPECT_EQ(tag.header.streamId, 0u) << tag.offset;
        EXPECT_TRUE(tag.header.type == flv::kScript || !tag.payload.empty()) << tag.offset;
    }
    EXPECT_EQ(played(out), playedByJoinOf({flvFile(segmentTags(20, 0)), flvFile(segmentTags(20, 0))}));
}

TEST(TimelineJoin, AnInputThatIsNotFlvOrCannotBeReadStopsTheJoinBeforeAnyWrite) {
    struct Case {
        const char* what;
        bool readable;
        std::string bytes;
        std::vector<std::string> reports;
    } cases[] = {
        {"not FLV", true, "<html>this is no video</html>", {"notFlv 1"}},
        {"a cut header that is not FLV's", true, "<ht", {"notFlv 1"}},
        {"unreadable", false, flvFile(segmentTags(10, 0)), {"unreadable 1"}},
    };
    for (const Case& c : cases) {
        Join join;
        join.files.files[kOutput] = "an older result";
        join.add("\\a.flv", flvFile(segmentTags(10, 0)));
        join.add("\\b.flv", c.bytes);
        if (!c.readable) join.files.unreadable.insert("\\b.flv");
        join.add("\\c.flv", flvFile(segmentTags(10, 0)));
        EXPECT_EQ(join.run(), TimelineOutcome::Refused) << c.what;
        EXPECT_EQ(join.report.lines, c.reports) << c.what;
        EXPECT_TRUE(join.files.created.empty()) << c.what;
        EXPECT_EQ(join.files.files[kOutput], "an older result") << c.what;
    }
}

TEST(TimelineJoin, TheOutputItselfAndEmptyInputsAddNothing) {
    Join join;
    join.add("\\a.flv", flvFile(segmentTags(10, 0)));
    join.add(kOutput, flvFile(segmentTags(10, 0)));  // an earlier result, listed by the scan
    join.files.aliases["\\ALL~1.FLV"] = kOutput;
    join.inputs.push_back("\\ALL~1.FLV");
    const std::string header = flvFile({});
    join.add("\\aborted.flv", "");
    join.add("\\cut.flv", header.substr(0, 5));
    join.add("\\header.flv", header.substr(0, 9));
    join.add("\\started.flv", header);
    join.add("\\b.flv", flvFile(segmentTags(10, 0)));
    ASSERT_EQ(join.run(), TimelineOutcome::Joined);
    EXPECT_EQ(join.report.lines,
              (std::vector<std::string>{"output 1", "output 2", "empty 3 0", "empty 4 5", "empty 5 9", "empty 6 13"}));
    EXPECT_EQ(std::count(join.files.opened.begin(), join.files.opened.end(), kOutput), 0);
    EXPECT_EQ(timesOf(join.output(), flv::kVideo).back(), 760u);  // two inputs of ten frames
}

// The result of an earlier join (all.flv, when the join writes all.mp4), listed under any name with
// the files it was joined from, would bring their frames twice: it adds nothing, and it is not
// even opened. Listed without anything else to join, it is what the user asks to join.
TEST(TimelineJoin, TheEarlierResultAddsNothingBesideOtherInputsAndIsJoinedWithoutThem) {
    const std::string earlier = "\\earlier.flv";
    struct Case {
        const char* what;
        std::vector<std::string> listed;  // "x.flv" ten frames, "earlier" thirty, "empty" none
        bool earlierUnreadable;
        std::vector<std::string> reports;
        size_t frames;
    };
    const Case cases[] = {
        {"with the segments", {"earlier", "a.flv", "b.flv"}, false, {"earlier 0"}, 20},
        {"under another name", {"a.flv", "EARLIE~1.FLV"}, false, {"earlier 1"}, 10},
        {"held by a player that lets nobody read it", {"a.flv", "earlier"}, true, {"earlier 1"}, 10},
        {"alone", {"earlier"}, false, {}, 30},
        {"with nothing else to join", {"empty", "earlier"}, false, {"empty 0 0"}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Join join;
        join.options.earlierResult = earlier;
        join.files.files[earlier] = flvFile(segmentTags(30, 0));
        join.files.aliases["\\EARLIE~1.FLV"] = earlier;
        if (c.earlierUnreadable) join.files.unreadable.insert(earlier);
        for (const std::string& name : c.listed) {
            if (name == "earlier") {
                join.inputs.push_back(earlier);
            } else if (name == "empty") {
                join.add("\\empty.flv", "");
            } else if (name == "EARLIE~1.FLV") {
                join.inputs.push_back("\\EARLIE~1.FLV");
            } else {
                join.add("\\" + name, flvFile(segmentTags(10, 0)));
            }
        }
        ASSERT_EQ(join.run(), TimelineOutcome::Joined);
        EXPECT_EQ(join.report.lines, c.reports);
        EXPECT_EQ(timesOf(join.output(), flv::kVideo).size(), c.frames + 1);  // and one decoder configuration
        const bool leftOut = c.frames != 30;
        for (const std::string& opened : join.files.opened) {
            EXPECT_FALSE(leftOut && join.files.resolve(opened) == earlier) << "the earlier result was opened";
        }
    }
}

// Whatever stops the join once it has begun, the all.flv (or all.mp4) of an earlier join keeps its
// bytes and nothing else is left in the folder; memory that runs out is a failure like the others.
TEST(TimelineJoin, AJoinThatDoesNotFinishKeepsTheEarlierResultAndLeavesNothingElse) {
    struct Case {
        const char* what;
        void (*fault)(fakes::MemoryFiles& files, fakes::LoggingReport& report);
        TimelineOutcome outcome;
        std::vector<std::string> reports;
    } cases[] = {
        {"disk full", [](fakes::MemoryFiles& files, fakes::LoggingReport&) { files.roomForOutput = 500; },
         TimelineOutcome::Failed, {"outputFailed"}},
        {"interrupted while writing", [](fakes::MemoryFiles&, fakes::LoggingReport& report) { report.stopAtProceed = 4; },
         TimelineOutcome::Interrupted, {}},
        {"interrupted while measuring", [](fakes::MemoryFiles&, fakes::LoggingReport& report) { report.stopAtProceed = 0; },
         TimelineOutcome::Interrupted, {}},
        {"no memory for the output's buffer",
         [](fakes::MemoryFiles& files, fakes::LoggingReport&) { files.outputAllocationFails = true; },
         TimelineOutcome::Failed, {"outOfMemory"}},
        {"memory runs out while writing",
         [](fakes::MemoryFiles& files, fakes::LoggingReport&) { files.memoryForOutput = 3000; }, TimelineOutcome::Failed,
         {"outOfMemory"}},
    };
    // The same for the MP4 join's all.mp4 (its own faults are in mp4_test.cpp).
    for (const merge::Container container : {merge::Container::Flv, merge::Container::Mp4}) {
        merge::TimelineOptions options;
        options.container = container;
        const std::string output = container == merge::Container::Flv ? kOutput : "\\all.mp4";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " into " + output);
            Join join;
            join.files.files[output] = "an older result";
            // Decoder configurations an MP4 can describe.
            std::vector<T> tags = segmentTags(50, 0);
            tags[1].payload = mp4samples::avcConfigTag();
            tags[2].payload = mp4samples::aacConfigTag();
            for (int i = 0; i < 3; ++i) join.add("\\" + std::to_string(i), flvFile(tags));
            c.fault(join.files, join.report);
            TimelineOutcome outcome = TimelineOutcome::Joined;
            EXPECT_NO_THROW(outcome = merge::joinTimeline(join.files, join.inputs, output, join.report, options));
            EXPECT_EQ(outcome, c.outcome);
            EXPECT_EQ(join.report.lines, c.reports);
            EXPECT_EQ(join.files.files[output], "an older result");
            EXPECT_EQ(join.files.files.size(), 4u) << "a file is left besides the inputs and the earlier result";
        }
    }
}

// An unfinished file that cannot be removed (a player holds it open) is told, by its name.
TEST(TimelineJoin, AnUnfinishedFileThatCannotBeRemovedIsTold) {
    Join join;
    join.files.files[kOutput] = "an older result";
    for (int i = 0; i < 3; ++i) join.add("\\" + std::to_string(i), flvFile(segmentTags(50, 0)));
    join.files.roomForOutput = 500;
    join.files.undeletable.insert(merge::unfinishedPath(kOutput));
    EXPECT_EQ(join.run(), TimelineOutcome::Failed);
    EXPECT_EQ(join.report.lines, (std::vector<std::string>{"outputFailed", "notDeleted \\all.flv.joining"}));
    EXPECT_EQ(join.files.files[kOutput], "an older result");
}

TEST(TimelineJoin, AnInputThatGrewJoinsWhatItHeldAndOneThatChangedFails) {
    const std::string first = flvFile(segmentTags(10, 0));
    const std::string later = flvFile(segmentTags(10, 0, 'a', false));
    const Parsed laterTags = parse(later);
    const size_t frameTime = static_cast<size_t>(laterTags.tags[5].offset) + 4;
    Join unchanged;
    unchanged.add("\\a.flv", first);
    unchanged.add("\\b.flv", later);
    ASSERT_EQ(unchanged.run(), TimelineOutcome::Joined);
    const std::string more = flvFile(segmentTags(3, 400, 'a', false)).substr(13);
    struct Case {
        const char* what;
        void (*change)(std::string& bytes, size_t frameTime, const std::string& more);
        TimelineOutcome outcome;
        std::vector<std::string> reports;
    } cases[] = {
        {"grew (a recorder still writing)", [](std::string& bytes, size_t, const std::string& more) { bytes += more; },
         TimelineOutcome::Joined,
         {"grew 1 " + std::to_string(later.size()) + "/" + std::to_string(later.size() + more.size())}},
        {"shrank", [](std::string& bytes, size_t, const std::string&) { bytes.resize(bytes.size() - 4); },
         TimelineOutcome::Failed, {"changed 1"}},
        {"a tag of another type, the size the same",
         [](std::string& bytes, size_t, const std::string&) { bytes[13] = 0x08; }, TimelineOutcome::Failed,
         {"changed 1"}},
        {"a timestamp changed", [](std::string& bytes, size_t at, const std::string&) { bytes[at] ^= 0x01; },
         TimelineOutcome::Failed, {"changed 1"}},
    };
    for (const Case& c : cases) {
        Join join;
        join.add("\\a.flv", first);
        join.add("\\b.flv", later);
        int opens = 0;
        join.files.onOpen = [&](const std::string& path) {
            // The third opening of b is the second pass's.
            if (path == "\\b.flv" && ++opens == 3) c.change(join.files.files[path], frameTime, more);
        };
        EXPECT_EQ(join.run(), c.outcome) << c.what;
        EXPECT_EQ(join.report.lines, c.reports) << c.what;
        if (c.outcome == TimelineOutcome::Joined) {
            EXPECT_EQ(join.files.files[kOutput], unchanged.files.files[kOutput]) << c.what;
        } else {
            EXPECT_EQ(join.files.files.count(kOutput), 0u) << c.what;
        }
    }
}

TEST(TimelineJoin, AnInputThatShrinksWhileItIsReadFailsTheJoinAndIsNamed) {
    // b.flv is a recording of small tags, longer than a reading window, then a picture larger
    // than one, which the back end copies.
    std::vector<T> tags = segmentTags(3000, 0);
    tags.insert(tags.end() - 1, video(120000, keyframe('K', 200000)));
    const std::string b = flvFile(tags);
    const Parsed parsed = parse(b);
    const int64_t picture = parsed.tags[parsed.tags.size() - 2].offset;
    struct Case {
        const char* what;
        int pass;  // 1 or 2: whose opening of b.flv changes it
        std::function<void(std::string&)> change;
        int64_t readFrom;  // -1: as it is opened; else at the first read from this offset on
    } cases[] = {
        {"shrinks while the first pass reads it", 1, [](std::string& bytes) { bytes.resize(100000); }, 0},
        {"shrinks while the second pass reads it", 2, [](std::string& bytes) { bytes.resize(100000); }, 0},
        {"loses the picture the second pass copies", 2,
         [&](std::string& bytes) { bytes.resize(static_cast<size_t>(picture) + 1000); }, picture + 1},
    };
    for (const Case& c : cases) {
        Join join;
        join.add("\\a.flv", flvFile(segmentTags(10, 0)));
        join.add("\\b.flv", b);
        // The first opening of b checks its header; the second is the first pass's.
        int opens = 0;
        bool armed = false;
        join.files.onOpen = [&](const std::string& path) {
            if (path != "\\b.flv" || ++opens != c.pass + 1) return;
            if (c.readFrom >= 0) {
                armed = true;
            } else {
                c.change(join.files.files[path]);
            }
        };
        join.files.onRead = [&](const std::string& path, int64_t offset) {
            if (path != "\\b.flv" || !armed || offset < c.readFrom) return;
            armed = false;
            c.change(join.files.files[path]);
        };
        EXPECT_EQ(join.run(), TimelineOutcome::Failed) << c.what;
        EXPECT_EQ(join.report.lines, std::vector<std::string>{"changed 1"}) << c.what;
        EXPECT_EQ(join.files.files.count(kOutput), 0u) << c.what;
    }
}

TEST(TimelineJoin, ARecordingCutMidStreamStartsAtZeroAndLastsItsLength) {
    // Two segments cut from a stream hours in, continuing each other, and a third that restarts.
    std::vector<T> first = segmentTags(50, 16775000);
    first[0] = script(0, onMetaData(2.0, true));
    Join join;
    join.add("\\a.flv", flvFile(first));
    join.add("\\b.flv", flvFile(segmentTags(50, 16777000)));
    join.add("\\c.flv", flvFile(segmentTags(50, 0)));
    ASSERT_EQ(join.run(), TimelineOutcome::Joined);
    const Parsed out = join.output();
    const std::vector<uint32_t> video = timesOf(out, flv::kVideo);
    const std::vector<uint32_t> sound = timesOf(out, flv::kAudio);
    EXPECT_EQ(video.front(), 0u);
    EXPECT_EQ(video[1], 0u);
    EXPECT_EQ(video.back(), 5960u);
    // Audio keeps its 7 ms lead over the video it came with.
    EXPECT_EQ(sound[1], 7u);
    EXPECT_TRUE(nonDecreasing(video));
    EXPECT_TRUE(nonDecreasing(sound));
    const amf0::Value metadata = metadataOf(out);
    EXPECT_EQ(number(metadata, "duration"), 6.0);
    EXPECT_EQ(number(metadata, "lasttimestamp"), 5.96);
    const amf0::Value* times = property(*property(metadata, "keyframes"), "times");
    ASSERT_EQ(times->elements.size(), 6u);
    EXPECT_EQ(times->elements.front().number, 0.0);
    EXPECT_EQ(times->elements.back().number, 5.0);
}

TEST(TimelineJoin, TimestampsPastTwentyFourBitsUseTheExtensionByte) {
    // Over four hours and a half of a picture a second, in two pieces that run on.
    auto pictures = [](uint32_t from, uint32_t to) {
        std::vector<T> tags;
        for (uint32_t second = from; second < to; ++second) {
            tags.push_back(video(second * 1000, second % 10 == 0 ? keyframe('k') : interframe('i')));
        }
        return tags;
    };
    Join join;
    join.add("\\a.flv", flvFile(pictures(0, 16000), flv::kFlagVideo));
    join.add("\\b.flv", flvFile(pictures(16000, 16800), flv::kFlagVideo));
    ASSERT_EQ(join.run(), TimelineOutcome::Joined);
    EXPECT_TRUE(join.report.seams.empty());
    const std::vector<uint32_t> times = timesOf(join.output(), flv::kVideo);
    EXPECT_TRUE(nonDecreasing(times));
    EXPECT_EQ(times.back(), 16799000u);
}

TEST(TimelineJoin, LargeTagsCrossTheCopyWindowWholeAndReadsStayBounded) {
    std::vector<T> tags = {video(0, avcConfig('a'))};
    for (int i = 0; i < 6; ++i) {
        const size_t size = i == 0 ? (size_t{5} << 20) : (size_t{1536} << 10) + static_cast<size_t>(i);
        tags.push_back(video(static_cast<uint32_t>(i) * 40, i % 3 == 0 ? keyframe(static_cast<char>('A' + i), size)
                                                                      : interframe(static_cast<char>('A' + i), size)));
        tags.push_back(audio(static_cast<uint32_t>(i) * 40, aacFrame('s')));
    }
    Join join;
    join.add("\\a.flv", flvFile(tags));
    join.add("\\b.flv", flvFile(tags));
    ASSERT_EQ(join.run(), TimelineOutcome::Joined);
    const Parsed out = parse(join.files.files[kOutput]);
    ASSERT_EQ(out.tags.size(), 1 + 1 + 24u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(out.tags[2 + i].payload, tags[1 + i].payload) << i;
        EXPECT_EQ(out.tags[14 + i].payload, tags[1 + i].payload) << i;
    }
    // The fake copies a megabyte at a time: any larger read is the join's own.
    EXPECT_LE(join.files.largestRead, int64_t{4} << 20);
}

TEST(TimelineJoin, LargePayloadsAreLeftToTheBackEndsCopy) {
    // Pictures of 100 to 300 KiB, as a high-rate recording has, each with two small audio tags:
    // the join itself reads headers and small tags, the back end copies the pictures.
    std::vector<T> tags = {video(0, avcConfig('a')), audio(0, aacConfig('c'))};
    int64_t pictures = 0;
    for (int i = 0; i < 60; ++i) {
        const size_t size = (size_t{100} << 10) + static_cast<size_t>(i % 5) * (size_t{50} << 10);
        const auto time = static_cast<uint32_t>(i) * 40;
        tags.push_back(video(time, i % 25 == 0 ? keyframe('k', size) : interframe('i', size)));
        tags.push_back(audio(time + 3, aacFrame('s')));
        tags.push_back(audio(time + 26, aacFrame('s')));
        pictures += static_cast<int64_t>(size);
    }
    Join join;
    join.add("\\a.flv", flvFile(tags));
    join.add("\\b.flv", flvFile(tags));
    ASSERT_EQ(join.run(), TimelineOutcome::Joined);
    const Parsed out = join.output();
    ASSERT_EQ(out.tags.size(), 1 + 2 + 2 * 180u);
    EXPECT_EQ(out.tags.back().payload, tags.back().payload);
    EXPECT_GE(join.files.bytesCopied, 2 * pictures * 9 / 10);
    // Both passes together read less than a tenth of what they join.
    EXPECT_LE(join.files.bytesRead, 2 * pictures / 10);
}

TEST(TimelineJoin, AnEarlierResultJoinsAgainWithAFreshIndex) {
    Join first;
    first.add("\\a.flv", flvFile(segmentTags(50, 0)));
    first.add("\\b.flv", flvFile(segmentTags(50, 0)));
    ASSERT_EQ(first.run(), TimelineOutcome::Joined);

    Join again;
    again.add("\\earlier.flv", first.files.files[kOutput]);
    again.add("\\c.flv", flvFile(segmentTags(50, 0)));
    ASSERT_EQ(again.run(), TimelineOutcome::Joined);
    const Parsed out = again.output();
    const amf0::Value metadata = metadataOf(out);
    EXPECT_EQ(std::count_if(metadata.properties.begin(), metadata.properties.end(),
                            [](const auto& p) { return p.first == "keyframes"; }),
              1);
    EXPECT_EQ(number(metadata, "duration"), 6.0);
    EXPECT_EQ(number(metadata, "width"), 160);
    const amf0::Value* positions = property(*property(metadata, "keyframes"), "filepositions");
    ASSERT_EQ(positions->elements.size(), 6u);
    for (const amf0::Value& position : positions->elements) {
        const auto tag = std::find_if(out.tags.begin(), out.tags.end(),
                                      [&](const ParsedTag& t) { return t.offset == static_cast<int64_t>(position.number); });
        ASSERT_NE(tag, out.tags.end());
        EXPECT_EQ(static_cast<uint8_t>(tag->payload[0]), 0x17);
    }
}

TEST(TimelineJoin, AnOnMetaDataCutInsideAnArrayStillGetsItsOwnValues) {
    // The payload ends inside an ECMA array: no end marker closes it, nor the array around it.
    amf0::Writer writer;
    writer.string("onMetaData");
    writer.beginEcmaArray(2);
    writer.name("width");
    writer.number(160);
    writer.name("info");
    writer.beginEcmaArray(1);
    writer.name("a");
    writer.number(1);
    std::vector<T> tags = segmentTags(25, 0);
    tags[0].payload = writer.take();
    Join join;
    join.add("\\a.flv", flvFile(tags));
    ASSERT_EQ(join.run(), TimelineOutcome::Joined);
    const amf0::Value metadata = metadataOf(join.output());
    EXPECT_EQ(number(metadata, "width"), 160);
    EXPECT_EQ(number(metadata, "duration"), 1.0);
    EXPECT_EQ(number(metadata, "filesize"), static_cast<double>(join.files.files[kOutput].size()));
    const amf0::Value* info = property(metadata, "info");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->properties.size(), 1u);
}

TEST(TimelineJoin, InputsWithoutAudioOrVideoWriteNothing) {
    Join join;
    join.add("\\a.flv", flvFile({script(0, onMetaData(1)), script(10, cuePoint("x"))}));
    join.add("\\b.flv", flvFile({}));
    EXPECT_EQ(join.run(), TimelineOutcome::NothingToJoin);
    EXPECT_TRUE(join.files.created.empty());
}

TEST(TimelineJoin, WithoutAnyOnMetaDataTheResultGetsOneFromTheStreams) {
    // x264's configuration of a 320x180 picture and AAC LC at 48 kHz mono.
    std::string avc320x180 = bytes({0x17, 0, 0, 0, 0});
    for (int byte : {0x01, 0x64, 0x00, 0x0c, 0xff, 0xe1, 0x00, 0x1a, 0x67, 0x64, 0x00, 0x0c, 0xac, 0xd9, 0x41,
                     0x41, 0x9f, 0x9f, 0x01, 0x10, 0x00, 0x00, 0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0x20,
                     0xf1, 0x42, 0x99, 0x60, 0x01, 0x00, 0x06, 0x68, 0xeb, 0xe3, 0xcb, 0x22, 0xc0}) {
        avc320x180.push_back(static_cast<char>(byte));
    }
    std::vector<T> tags = segmentTags(25, 0, 'a', false);
    tags[0].payload = avc320x180;
    tags[1].payload = bytes({0xaf, 0, 0x11, 0x88});
    Join join;
    join.add("\\a.flv", flvFile(tags, flv::kFlagVideo));
    join.add("\\b.flv", flvFile(tags, flv::kFlagAudio));
    ASSERT_EQ(join.run(), TimelineOutcome::Joined);
    const Parsed out = join.output();
    EXPECT_EQ(out.flags, flv::kFlagAudio | flv::kFlagVideo);  // the union of the inputs'
    const amf0::Value metadata = metadataOf(out);
    EXPECT_EQ(number(metadata, "duration"), 2.0);
    EXPECT_EQ(number(metadata, "filesize"), static_cast<double>(join.files.files[kOutput].size()));
    EXPECT_NE(property(metadata, "keyframes"), nullptr);
    EXPECT_EQ(number(metadata, "width"), 320);
    EXPECT_EQ(number(metadata, "height"), 180);
    EXPECT_EQ(number(metadata, "videocodecid"), 7);
    EXPECT_EQ(number(metadata, "framerate"), 25);
    EXPECT_EQ(number(metadata, "audiocodecid"), 10);
    EXPECT_EQ(number(metadata, "audiosamplerate"), 48000);
    EXPECT_EQ(number(metadata, "audiosamplesize"), 16);
    for (const char* name : {"hasVideo", "hasAudio", "stereo"}) {
        const amf0::Value* value = property(metadata, name);
        ASSERT_NE(value, nullptr) << name;
        EXPECT_EQ(value->type, amf0::Type::Boolean) << name;
        EXPECT_EQ(value->boolean, std::string(name) != "stereo") << name;
    }
}

TEST(TimelineJoin, AnOnMetaDataKeepsItsOwnValuesAndGetsWhatItLacks) {
    // The template says 160 wide and nothing of the height; the streams' configuration says
    // nothing readable: only what is known is added, nothing the template says is replaced.
    Join join;
    join.add("\\a.flv", flvFile(segmentTags(25, 0)));
    ASSERT_EQ(join.run(), TimelineOutcome::Joined);
    const amf0::Value metadata = metadataOf(join.output());
    EXPECT_EQ(number(metadata, "width"), 160);
    EXPECT_EQ(property(metadata, "height"), nullptr);
    EXPECT_EQ(number(metadata, "videocodecid"), 7);
    EXPECT_EQ(std::count_if(metadata.properties.begin(), metadata.properties.end(),
                            [](const auto& p) { return p.first == "width"; }),
              1);
}

TEST(TimelineJoin, AnOnMetaDataThatDescribesItsOwnFileIsMadeTrueForTheResult) {
    // A recorder's onMetaData: long strings first, which ffmpeg and flvmeta stop at, one short
    // enough to be a string; then the sizes and rates of its own file, and claims the result
    // would contradict.
    amf0::Writer writer;
    writer.string("onMetaData");
    writer.beginEcmaArray(0);
    writer.name("description");
    writer.string(std::string(70000, 'd'));  // long enough to stay a long string
    writer.name("title");
    writer.raw(bytes({12, 0, 0, 0, 5}) + "title");
    writer.name("stamp");
    writer.date(1.7e12, 0);
    for (const char* name : {"datasize", "videosize", "audiosize", "videodatarate", "audiodatarate", "duration"}) {
        writer.name(name);
        writer.number(9999);
    }
    writer.name("canSeekToEnd");
    writer.boolean(true);
    writer.name("hasKeyframes");
    writer.boolean(false);
    writer.name("width");
    writer.number(160);
    writer.endObject();
    std::vector<T> tags = segmentTags(30, 0);  // its last frame is no keyframe
    tags[0].payload = writer.take();
    Join join;
    join.add("\\a.flv", flvFile(tags));
    ASSERT_EQ(join.run(), TimelineOutcome::Joined);
    const amf0::Value metadata = metadataOf(join.output());
    for (const char* name : {"datasize", "videosize", "audiosize", "videodatarate", "audiodatarate"}) {
        EXPECT_EQ(property(metadata, name), nullptr) << name;
    }
    EXPECT_EQ(number(metadata, "duration"), 1.2);
    ASSERT_NE(property(metadata, "canSeekToEnd"), nullptr);
    EXPECT_FALSE(property(metadata, "canSeekToEnd")->boolean);
    ASSERT_NE(property(metadata, "hasKeyframes"), nullptr);
    EXPECT_TRUE(property(metadata, "hasKeyframes")->boolean);
    EXPECT_EQ(number(metadata, "width"), 160);
    // What readers stop at comes after everything they need.
    std::vector<std::string> names;
    for (const auto& [name, value] : metadata.properties) names.push_back(name);
    const auto position = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    ASSERT_EQ(names.size() - 1, static_cast<size_t>(position("description")));
    EXPECT_EQ(property(metadata, "description")->type, amf0::Type::LongString);
    ASSERT_EQ(position("title"), 0);
    EXPECT_EQ(property(metadata, "title")->type, amf0::Type::String);
    EXPECT_EQ(property(metadata, "title")->text, "title");
    EXPECT_EQ(position("stamp"), 1);
}

// --- Seams inside a file, repeats, pieces cut anywhere ---

// A recording of `frames` pictures at 25 fps from `start`, every payload its own (as real pictures
// and sound are), audio every 23 ms; with `reordered`, two B-frames between references, shown
// 80 ms and more after they are decoded. Decoder configurations first, no onMetaData.
std::vector<T> recordingTags(int frames, uint32_t start = 0, bool reordered = false) {
    std::vector<T> tags = {video(0, avcConfig('a')), audio(0, aacConfig('c'))};
    uint32_t audioTime = start + 7;
    int sound = 0;
    for (int i = 0; i < frames; ++i) {
        const uint32_t time = start + static_cast<uint32_t>(i) * 40;
        while (audioTime <= time) {
            tags.push_back(audio(audioTime, bytes({0xaf, 1}) + "sound " + std::to_string(sound++)));
            audioTime += 23;
        }
        // In decode order I0 P3 B1 B2 P6 B4 B5 ...: the picture shown at position `shown`.
        const int shown = !reordered || i == 0 ? i : (i % 3 == 1 ? i + 2 : i - 1);
        const int composition = reordered ? (shown - i) * 40 + 80 : 0;
        const int kind = i % 25 == 0 ? 0x17 : 0x27;
        tags.push_back(video(time, bytes({kind, 1, 0, composition >> 8, composition & 0xff}) + "picture " + std::to_string(i)));
    }
    return tags;
}

// The frames of a result or of a recording: type, time from the first frame, payload.
std::vector<std::string> framesOf(const std::vector<T>& tags) {
    std::vector<std::string> frames;
    int64_t origin = -1;
    for (const T& tag : tags) {
        const auto* payload = reinterpret_cast<const uint8_t*>(tag.payload.data());
        flv::TagHeader header;
        header.type = static_cast<uint8_t>(tag.type);
        header.dataSize = static_cast<uint32_t>(tag.payload.size());
        if (tag.type == flv::kScript || flv::classify(header, payload, tag.payload.size()).role != flv::TagRole::Frame) continue;
        if (origin < 0) origin = tag.time;
        frames.push_back(std::to_string(tag.type) + " " + std::to_string(tag.time - origin) + " " + tag.payload);
    }
    return frames;
}

std::vector<T> tagsOf(const Parsed& parsed) {
    std::vector<T> tags;
    for (const ParsedTag& tag : parsed.tags) tags.push_back(T{tag.header.type, tag.header.timestamp, tag.payload});
    return tags;
}

TEST(TimelineJoin, AJumpInsideAFileIsASeamAndDoesNotStretchTheFrameInterval) {
    // One file holds two recordings, the second's timestamps jumping; the next file starts at 0.
    struct Case {
        const char* what;
        int64_t jumpTo;  // where the second recording's timestamps start
        std::vector<std::string> seams;
    } cases[] = {
        {"back to 0", 0, {"jump 0 @JUMP 1960>0", "offset 1 4000"}},
        {"an hour forward", 3600000, {"jump 0 @JUMP 1960>3600000", "offset 1 4000"}},
        {"back into what came before", 1000, {"jump 0 @JUMP 1960>1000", "offset 1 4000"}},
        {"on by 900 ms: a pause that is kept", 2860, {"offset 1 4860"}},
    };
    for (const Case& c : cases) {
        std::vector<T> first = segmentTags(50, 0);
        first.pop_back();  // the first recording's end of sequence
        const size_t secondStart = first.size();
        std::vector<T> again = segmentTags(50, static_cast<uint32_t>(c.jumpTo), 'a', false);
        first.insert(first.end(), again.begin(), again.end());
        const std::string file = flvFile(first);
        Join join;
        join.add("\\a.flv", file);
        join.add("\\b.flv", flvFile(segmentTags(50, 0)));
        ASSERT_EQ(join.run(), TimelineOutcome::Joined) << c.what;
        // The jump is told at the second recording's first frame.
        const Parsed input = parse(file);
        const auto jumping = std::find_if(input.tags.begin() + static_cast<std::ptrdiff_t>(secondStart), input.tags.end(),
                                          [](const ParsedTag& t) { return t.header.type == flv::kVideo && t.payload[1] == 1; });
        std::vector<std::string> seams = c.seams;
        for (std::string& seam : seams) {
            if (const size_t at = seam.find("JUMP"); at != std::string::npos) seam.replace(at, 4, std::to_string(jumping->offset));
        }
        EXPECT_EQ(join.report.seams, seams) << c.what;
        EXPECT_TRUE(join.report.lines.empty()) << c.what;

        const Parsed out = join.output();
        const std::vector<uint32_t> pictures = timesOf(out, flv::kVideo);
        const std::vector<uint32_t> sound = timesOf(out, flv::kAudio);
        EXPECT_TRUE(nonDecreasing(pictures)) << c.what;
        EXPECT_TRUE(nonDecreasing(sound)) << c.what;
        // One configuration, then three recordings of 50 frames one frame interval apart: the
        // interval of a file with a jump (or a kept pause) is still its frames' own.
        ASSERT_EQ(pictures.size(), 151u) << c.what;
        const uint32_t pause = c.jumpTo == 2860 ? 860 : 0;
        EXPECT_EQ(pictures[50], 1960u) << c.what;
        EXPECT_EQ(pictures[51], 2000u + pause) << c.what;
        EXPECT_EQ(pictures[101], 4000u + pause) << c.what;
        // Each recording's audio keeps its 7 ms lead over its pictures.
        const auto firstSoundAfter = [&](uint32_t time) { return *std::lower_bound(sound.begin() + 1, sound.end(), time); };
        EXPECT_EQ(firstSoundAfter(2000 + pause), 2007u + pause) << c.what;
        EXPECT_EQ(firstSoundAfter(4000 + pause), 4007u + pause) << c.what;
        // The decoder configuration sent again with the second recording is the same: left out.
        EXPECT_EQ(pictures[0], 0u) << c.what;
        EXPECT_EQ(number(metadataOf(out), "duration"), 6.0 + pause / 1000.0) << c.what;
    }
}

TEST(TimelineJoin, TheReportNamesTheFirstFewOfEachKindAndCountsTheRest) {
    // Six recordings in one file, each starting at 0 again: five jumps.
    std::vector<T> jumpy;
    for (int recording = 0; recording < 6; ++recording) {
        std::vector<T> tags = segmentTags(50, 0, 'a', recording == 0);
        tags.pop_back();
        jumpy.insert(jumpy.end(), tags.begin(), tags.end());
    }
    // Six audio frames with their headers overwritten: six damaged stretches.
    const std::string whole = flvFile(segmentTags(50, 0));
    std::string damaged = whole;
    std::vector<std::string> named;
    int64_t unnamedBytes = 0;
    const Parsed original = parse(whole);
    size_t stretches = 0;
    for (size_t i = 10; i < original.tags.size() && stretches < 6; i += 7) {
        const ParsedTag& tag = original.tags[i];
        if (tag.header.type != flv::kAudio || original.tags[i + 1].header.type == flv::kAudio) continue;
        damaged.replace(static_cast<size_t>(tag.offset), 8, std::string(8, '\x55'));
        const int64_t to = original.tags[i + 1].offset;
        if (stretches++ < merge::kNamedDamage) {
            named.push_back("skipped 1 @" + std::to_string(tag.offset) + "-" + std::to_string(to));
        } else {
            unnamedBytes += to - tag.offset;
        }
    }
    ASSERT_EQ(stretches, 6u);
    named.push_back("moreSkipped 1 x3 " + std::to_string(unnamedBytes) + "B");

    Join join;
    join.add("\\a.flv", flvFile(jumpy));
    join.add("\\b.flv", damaged);
    ASSERT_EQ(join.run(), TimelineOutcome::Joined);
    EXPECT_EQ(join.report.lines, named);
    std::vector<std::string> jumps;
    for (const std::string& seam : join.report.seams) {
        if (seam.rfind("jump 0 ", 0) == 0 || seam.rfind("moreJumps", 0) == 0) jumps.push_back(seam.substr(0, seam.find('@')));
    }
    EXPECT_EQ(jumps, (std::vector<std::string>{"jump 0 ", "jump 0 ", "jump 0 ", "moreJumps 0 2"}));
    // What is counted is joined all the same: six recordings one after another, then the damaged
    // file's 50 pictures.
    EXPECT_EQ(timesOf(join.output(), flv::kVideo).size(), 1 + 300u + 50u);
}

TEST(TimelineJoin, AReconnectsRepeatIsShownOnce) {
    // Four seconds recorded as two files: the second begins again at the keyframe at 2 s (or
    // later), its timestamps running on or starting over.
    const std::vector<T> whole = recordingTags(100);
    const std::vector<T> head(whole.begin(), whole.begin() + 2);
    auto part = [&](uint32_t from, uint32_t to, int64_t shift) {
        std::vector<T> tags = head;
        for (auto tag = whole.begin() + 2; tag != whole.end(); ++tag) {
            if (tag->time >= from && tag->time < to) tags.push_back(T{tag->type, static_cast<uint32_t>(tag->time + shift), tag->payload});
        }
        return tags;
    };
    struct Case {
        const char* what;
        std::vector<T> first, second;
        std::vector<std::string> seams;
    } cases[] = {
        {"timestamps running on", part(0, 3000, 0), part(2000, 9999, 0), {"overlap 1 1012ms x69 1881B"}},
        {"timestamps from 0", part(0, 3000, 0), part(2000, 9999, -2000), {"overlap 1 1012ms x69 1881B"}},
        {"timestamps from 0, the repeat's end cut short", part(0, 2960, 0), part(2000, 9999, -2000),
         {"overlap 1 966ms x66 1799B"}},
        {"an hour on", part(0, 3000, 0), part(2000, 9999, 3600000), {}},
    };
    for (const Case& c : cases) {
        Join join;
        join.add("\\a.flv", flvFile(c.first));
        join.add("\\b.flv", flvFile(c.second));
        ASSERT_EQ(join.run(), TimelineOutcome::Joined) << c.what;
        EXPECT_TRUE(join.report.lines.empty()) << c.what;
        const std::vector<std::string> played = framesOf(tagsOf(join.output()));
        if (!c.seams.empty()) {
            EXPECT_EQ(join.report.seams, c.seams) << c.what;
            EXPECT_EQ(played, framesOf(whole)) << c.what;
        } else {
            // A later copy is no repeat: both are kept, one after the other.
            EXPECT_EQ(played.size(), framesOf(c.first).size() + framesOf(c.second).size()) << c.what;
        }
    }
}

TEST(TimelineJoin, WhatOnlyLooksLikeARepeatIsKept) {
    const std::vector<T> whole = recordingTags(100);
    const std::vector<T> first(whole.begin(), whole.begin() + 2 + 150);  // to about 2.1 s
    const std::vector<T> head(whole.begin(), whole.begin() + 2);
    const std::vector<T> end(whole.begin() + 2 + 100, whole.begin() + 2 + 150);  // the first's last tags
    auto after = [&](const std::vector<T>& tags, int64_t shift) {
        std::vector<T> file = head;
        for (const T& tag : tags) file.push_back(T{tag.type, static_cast<uint32_t>(tag.time + shift), tag.payload});
        return file;
    };
    struct Case {
        const char* what;
        std::vector<T> first, second;
    } cases[] = {
        // Segments of a still picture and silence are the same tags over and over.
        {"the same still picture and silence, from 0", segmentTags(50, 0), segmentTags(50, 0)},
        // The first's last tags once more but the last ten, then something else.
        {"a copy that stops before the end of the file before", first, [&] {
             std::vector<T> tags = after(std::vector<T>(end.begin(), end.end() - 10), -1400);
             for (const T& tag : recordingTags(20, 1000)) tags.push_back(T{tag.type, tag.time, tag.payload + " new"});
             return tags;
         }()},
        // The same tags later than the first's: content that runs on the same.
        {"the same tags later", first, after(end, 2000)},
        // Nothing but the first's end again: a second copy, not a reconnect.
        {"the end of the file before and nothing else", first, after(end, 0)},
    };
    for (const Case& c : cases) {
        Join join;
        join.add("\\a.flv", flvFile(c.first));
        join.add("\\b.flv", flvFile(c.second));
        ASSERT_EQ(join.run(), TimelineOutcome::Joined) << c.what;
        for (const std::string& seam : join.report.seams) EXPECT_NE(seam.rfind("overlap", 0), 0u) << c.what;
        EXPECT_EQ(framesOf(tagsOf(join.output())).size(), framesOf(c.first).size() + framesOf(c.second).size()) << c.what;
    }
}

TEST(TimelineJoin, PiecesOfOneRecordingCutAtAnyTagGiveItBackExactly) {
    // A recording with reordered frames, cut once at every tag boundary: the second piece with
    // only its header (a splitter's), or with the recording's configurations at its first
    // tag's time (a recorder's). The join gives back the recording's tags at their own times.
    for (bool reordered : {false, true}) {
        const std::vector<T> whole = recordingTags(30, 0, reordered);
        for (bool withConfigs : {false, true}) {
            for (size_t cut = 3; cut < whole.size(); ++cut) {
                const std::vector<T> first(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
                std::vector<T> second;
                if (withConfigs) {
                    for (size_t i = 0; i < 2; ++i) second.push_back(T{whole[i].type, whole[cut].time, whole[i].payload});
                }
                second.insert(second.end(), whole.begin() + static_cast<std::ptrdiff_t>(cut), whole.end());
                Join join;
                join.add("\\a.flv", flvFile(first));
                join.add("\\b.flv", flvFile(second));
                ASSERT_EQ(join.run(), TimelineOutcome::Joined);
                // The frames at their own times (the first at 0): the configurations are the
                // result's own, at their streams' first frames.
                const std::vector<std::string> frames = framesOf(tagsOf(join.output()));
                ASSERT_EQ(frames, framesOf(whole)) << "cut at " << cut << (reordered ? ", reordered" : "");
                EXPECT_TRUE(join.report.seams.empty()) << "cut at " << cut;
            }
        }
    }
}

TEST(TimelineJoin, ScriptTagsTakeTheirFilesFirstFrameTimeAndNeverGoBack) {
    // A file that runs on from the one before (2 s on), a |RtmpSampleAccess at 0 before its frames,
    // an onFI at 0 among them, and a cue point with a time of its own.
    amf0::Writer access;
    access.string("|RtmpSampleAccess");
    access.boolean(false);
    access.boolean(false);
    amf0::Writer info;
    info.string("onFI");
    info.beginObject();
    info.name("sd");
    info.string("16-01-2024");
    info.endObject();
    std::vector<T> later = segmentTags(50, 2000);
    later.insert(later.begin() + 3, script(0, access.take()));
    later.insert(later.begin() + 60, script(0, info.take()));
    later.insert(later.begin() + 90, script(3500, cuePoint("chapter")));
    Join join;
    join.add("\\a.flv", flvFile(segmentTags(50, 0)));
    join.add("\\b.flv", flvFile(later));
    ASSERT_EQ(join.run(), TimelineOutcome::Joined);
    const Parsed out = join.output();
    // Each script tag's name, time and the time of the tag before it.
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> scripts;
    for (size_t i = 1; i < out.tags.size(); ++i) {
        const ParsedTag& tag = out.tags[i];
        if (tag.header.type != flv::kScript) continue;
        amf0::Reader reader(tag.payload);
        amf0::Value name;
        ASSERT_TRUE(reader.readValue(name));
        scripts.emplace_back(name.text, tag.header.timestamp, out.tags[i - 1].header.timestamp);
    }
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(std::get<0>(scripts[0]), "|RtmpSampleAccess");
    EXPECT_EQ(std::get<1>(scripts[0]), 2000u);
    EXPECT_EQ(std::get<0>(scripts[1]), "onFI");
    EXPECT_EQ(std::get<1>(scripts[1]), std::get<2>(scripts[1]));
    EXPECT_GT(std::get<1>(scripts[1]), 2000u);
    EXPECT_EQ(std::get<0>(scripts[2]), "onCuePoint");
    EXPECT_EQ(std::get<1>(scripts[2]), 3500u);
}

}  // namespace
