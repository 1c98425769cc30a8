#include "merge/metadata.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "merge/amf0.h"

namespace merge {

namespace {

constexpr uint32_t kLargestTagData = 0xffffff;

using Properties = std::vector<std::pair<std::string, std::string>>;

// The names the result's onMetaData gets from the join instead of from the template.
constexpr const char* kDuration = "duration";
constexpr const char* kFileSize = "filesize";
constexpr const char* kLastTimestamp = "lasttimestamp";
constexpr const char* kLastKeyframeTimestamp = "lastkeyframetimestamp";
constexpr const char* kLastKeyframeLocation = "lastkeyframelocation";
constexpr const char* kKeyframes = "keyframes";
constexpr const char* kCanSeekToEnd = "canSeekToEnd";
constexpr const char* kHasKeyframes = "hasKeyframes";

// What a template says of its own file alone: its sizes, its rates, its length and where it
// starts. The result would contradict them, and readers that want them measure the file anyway,
// so they are left out rather than measured again.
constexpr const char* kOfTheTemplateFile[] = {"datasize",     "videosize",     "audiosize",   "videodatarate",
                                              "audiodatarate", "totaldatarate", "bytelength",  "totalduration",
                                              "totalframes",   "starttime"};

struct MetadataValues {
    double duration = 0;
    double fileSize = 0;
    double lastTimestamp = 0;
    double lastKeyframeTimestamp = 0;
    double lastKeyframeLocation = 0;
    bool canSeekToEnd = false;
    bool index = false;
    const std::vector<Metadata::Keyframe>* keyframes = nullptr;
    const Clock* clock = nullptr;
    int64_t keyframeBase = 0;
};

double seconds(int64_t milliseconds) { return static_cast<double>(milliseconds) / 1000.0; }

// Takes what the first tags of each stream say of it; false on a read error.
bool learnFacts(Metadata::StreamFacts& facts, const Tag& tag, TagCursor& cursor) {
    if (tag.info.stream == flv::Stream::Script || tag.header.filtered || tag.header.dataSize == 0) return true;
    if (tag.info.stream == flv::Stream::Video) {
        if (!facts.video) {
            facts.video = true;
            facts.videoCodec = tag.info.codec;
        }
        if (tag.info.role == flv::TagRole::DecoderConfig && !facts.sizeTried && tag.header.dataSize <= kLargestConfig) {
            facts.sizeTried = true;
            std::string config;
            if (!cursor.payload(tag, config)) return false;
            facts.sized = flv::pictureSize(config, facts.width, facts.height);
        }
        return true;
    }
    const bool aacConfig = tag.info.role == flv::TagRole::DecoderConfig && !facts.aacConfigSeen;
    if (facts.audio && !aacConfig) return true;
    std::string head;
    if (!cursor.head(tag, aacConfig ? 64 : 1, head)) return false;
    if (!facts.audio) {
        facts.audio = true;
        facts.audioCodec = tag.info.codec;
    }
    if (aacConfig) facts.aacConfigSeen = true;
    if (!facts.sound || aacConfig) {
        flv::AudioFormat format;
        if (flv::audioFormat(static_cast<uint8_t>(head[0]), aacConfig ? std::string_view(head) : std::string_view(), format)) {
            facts.sound = true;
            facts.format = format;
        }
    }
    return true;
}

void addNumber(Properties& properties, const char* name, double value) {
    amf0::Writer writer;
    writer.number(value);
    properties.emplace_back(name, writer.take());
}

void addBoolean(Properties& properties, const char* name, bool value) {
    amf0::Writer writer;
    writer.boolean(value);
    properties.emplace_back(name, writer.take());
}

// What players and checkers look for first, from the streams themselves, where the template
// (or the lack of one) leaves it out.
void addStreamFacts(Properties& properties, const Properties& unreadable, const Metadata::StreamFacts& facts) {
    Properties added;
    addBoolean(added, "hasVideo", facts.video);
    addBoolean(added, "hasAudio", facts.audio);
    if (facts.video) {
        if (facts.sized) {
            addNumber(added, "width", facts.width);
            addNumber(added, "height", facts.height);
        }
        addNumber(added, "videocodecid", facts.videoCodec);
        if (facts.frameRate > 0) addNumber(added, "framerate", facts.frameRate);
    }
    if (facts.audio) {
        addNumber(added, "audiocodecid", facts.audioCodec);
        if (facts.sound) {
            addNumber(added, "audiosamplerate", facts.format.sampleRate);
            addNumber(added, "audiosamplesize", facts.format.sampleSize);
            addBoolean(added, "stereo", facts.format.stereo);
        }
    }
    for (auto& property : added) {
        const auto named = [&](const auto& existing) { return existing.first == property.first; };
        const bool present = std::any_of(properties.begin(), properties.end(), named) ||
                             std::any_of(unreadable.begin(), unreadable.end(), named);
        if (!present) properties.push_back(std::move(property));
    }
}

bool joinKnowsBetter(const std::string& name) {
    for (const char* known : {kDuration, kFileSize, kLastTimestamp, kLastKeyframeTimestamp, kLastKeyframeLocation, kKeyframes,
                              kCanSeekToEnd, kHasKeyframes}) {
        if (name == known) return true;
    }
    return false;
}

bool ofTheTemplateFile(const std::string& name) {
    return std::any_of(std::begin(kOfTheTemplateFile), std::end(kOfTheTemplateFile),
                       [&](const char* own) { return name == own; });
}

// Makes the value one the readers players are built on (ffmpeg's, flvmeta's) take, where that
// loses nothing: a long string that fits a string becomes one. False when some part stays of a
// type they do not know (a long string past 64 KiB, a typed object, a reference, ...): each
// stops at the first such value, and every property after it is lost to it, the keyframe index
// included. True when `changed` says it was rewritten.
bool makeCommonlyReadable(amf0::Value& value, bool& changed) {
    switch (value.type) {
    case amf0::Type::Number:
    case amf0::Type::Boolean:
    case amf0::Type::String:
    case amf0::Type::Null:
    case amf0::Type::Undefined:
    case amf0::Type::Date:
        return true;
    case amf0::Type::LongString:
        if (value.text.size() > 0xffff) return false;
        value.type = amf0::Type::String;
        changed = true;
        return true;
    case amf0::Type::Object:
    case amf0::Type::EcmaArray: {
        bool readable = true;
        for (auto& property : value.properties) readable = makeCommonlyReadable(property.second, changed) && readable;
        return readable;
    }
    case amf0::Type::StrictArray: {
        bool readable = true;
        for (amf0::Value& element : value.elements) readable = makeCommonlyReadable(element, changed) && readable;
        return readable;
    }
    default:
        return false;
    }
}

// The template's top-level properties, each as its name and its value's bytes, in their order,
// made readable where that loses nothing; those common readers still stop at go to `unreadable`,
// to be written after everything else.
Properties templateProperties(std::string_view payload, Properties& unreadable) {
    Properties properties;
    amf0::Reader reader(payload);
    uint8_t marker;
    if (!reader.skipValue() || !reader.readByte(marker)) return properties;
    const bool ecma = marker == static_cast<uint8_t>(amf0::Type::EcmaArray);
    uint32_t count;
    if (ecma && !reader.readU32(count)) return properties;
    if (!ecma && marker != static_cast<uint8_t>(amf0::Type::Object)) return properties;
    // A garbled property ends the template; those before it are kept.
    while (!reader.atObjectEnd() && reader.remaining() > 0) {
        std::string name;
        if (!reader.readName(name)) break;
        const size_t start = reader.position();
        if (!reader.skipValue()) break;
        if (ofTheTemplateFile(name)) continue;
        // The values the join writes itself are not kept: an earlier result's keyframe index can
        // be most of the payload.
        std::string value;
        bool readable = true;
        if (!joinKnowsBetter(name)) {
            value = std::string(payload.substr(start, reader.position() - start));
            amf0::Reader again(value);
            amf0::Value parsed;
            if (!again.readValue(parsed)) break;
            bool changed = false;
            readable = makeCommonlyReadable(parsed, changed);
            // Also an object the payload's end closed without its end marker: written back as it
            // is, it would take in every property the join adds after it.
            if (changed || reader.remaining() == 0) {
                amf0::Writer writer;
                writer.value(parsed);
                value = writer.take();
            }
        }
        (readable ? properties : unreadable).emplace_back(std::move(name), std::move(value));
    }
    return properties;
}

void writeKeyframes(amf0::Writer& writer, const MetadataValues& values) {
    const std::vector<Metadata::Keyframe>& keyframes = *values.keyframes;
    writer.beginObject();
    writer.name("filepositions");
    writer.beginStrictArray(static_cast<uint32_t>(keyframes.size()));
    for (const Metadata::Keyframe& keyframe : keyframes) {
        writer.number(static_cast<double>(values.keyframeBase + keyframe.position));
    }
    writer.name("times");
    writer.beginStrictArray(static_cast<uint32_t>(keyframes.size()));
    for (const Metadata::Keyframe& keyframe : keyframes) {
        writer.number(seconds(values.clock->frameTime(keyframe.segment, keyframe.timestamp)));
    }
    writer.endObject();
}

// The result's onMetaData payload: the template's properties in their order, those the join knows
// better replaced in place, duration, filesize and the keyframe index added where missing, and
// last the template's values common readers stop at. Its size does not depend on the values,
// only on the number of keyframes.
std::string metadataPayload(const Properties& properties, const Properties& unreadable, const MetadataValues& values) {
    bool wroteDuration = false, wroteFileSize = false, wroteIndex = false;
    amf0::Writer body;
    uint32_t count = 0;
    for (const auto& [name, bytes] : properties) {
        body.name(name);
        ++count;
        if (name == kDuration) {
            body.number(values.duration);
            wroteDuration = true;
        } else if (name == kFileSize) {
            body.number(values.fileSize);
            wroteFileSize = true;
        } else if (name == kLastTimestamp) {
            body.number(values.lastTimestamp);
        } else if (name == kLastKeyframeTimestamp) {
            body.number(values.lastKeyframeTimestamp);
        } else if (name == kLastKeyframeLocation) {
            body.number(values.lastKeyframeLocation);
        } else if (name == kCanSeekToEnd) {
            body.boolean(values.canSeekToEnd);
        } else if (name == kHasKeyframes) {
            body.boolean(values.index);
        } else if (name == kKeyframes) {
            // An index of the template's own file would point into the wrong bytes.
            if (values.index) {
                writeKeyframes(body, values);
            } else {
                body.null();
            }
            wroteIndex = true;
        } else {
            body.raw(bytes);
        }
    }
    if (!wroteDuration) {
        body.name(kDuration);
        body.number(values.duration);
        ++count;
    }
    if (!wroteFileSize) {
        body.name(kFileSize);
        body.number(values.fileSize);
        ++count;
    }
    if (!wroteIndex && values.index) {
        body.name(kKeyframes);
        writeKeyframes(body, values);
        ++count;
    }
    for (const auto& [name, bytes] : unreadable) {
        body.name(name);
        body.raw(bytes);
        ++count;
    }
    body.endObject();
    amf0::Writer writer;
    writer.string("onMetaData");
    writer.beginEcmaArray(count);
    writer.raw(body.bytes());
    return writer.take();
}

}  // namespace

bool Metadata::learn(const Tag& tag, TagCursor& cursor) {
    if (!haveTemplate_ && tag.info.role == flv::TagRole::Script && tag.header.dataSize <= kLargestTemplate) {
        std::string payload;
        if (!cursor.payload(tag, payload)) return false;
        if (flv::namesOnMetaData(payload)) {
            haveTemplate_ = true;
            template_ = std::move(payload);
        }
    }
    return learnFacts(facts_, tag, cursor);
}

void Metadata::learnFrameRate(const StreamSpan& video) {
    if (facts_.frameRate != 0 || video.frames < 2 || video.last <= video.first) return;
    const double rate = static_cast<double>(video.frames - 1) * 1000.0 / static_cast<double>(video.last - video.first);
    facts_.frameRate = std::round(rate * 1000.0) / 1000.0;
}

void Metadata::keepVideoFrame(bool keyframe) { lastVideoKeyframe_ = keyframe; }

void Metadata::indexKeyframe(int64_t position, size_t segment, uint32_t timestamp) {
    keyframes_.push_back(Keyframe{position, segment, timestamp});
}

Front Metadata::front(uint8_t flags, int64_t bodySize, const Clock& clock) {
    Properties properties, unreadable;
    if (haveTemplate_) properties = templateProperties(template_, unreadable);
    std::string().swap(template_);
    addStreamFacts(properties, unreadable, facts_);

    MetadataValues values;
    values.keyframes = &keyframes_;
    values.clock = &clock;
    values.index = clock.hasVideo();
    values.duration = seconds(clock.duration());
    values.lastTimestamp = seconds(clock.lastTimestamp());
    values.canSeekToEnd = lastVideoKeyframe_;
    if (!keyframes_.empty()) {
        values.lastKeyframeTimestamp = seconds(clock.frameTime(keyframes_.back().segment, keyframes_.back().timestamp));
    }

    // Sizes first: the numbers take 9 bytes whatever their values, so one build with zeros gives
    // the payload's size, and with it where the body starts.
    std::string payload = metadataPayload(properties, unreadable, values);
    if (payload.size() > kLargestTagData) {
        // Too many keyframes for one tag: the result goes without an index rather than without
        // its metadata.
        values.index = false;
        payload = metadataPayload(properties, unreadable, values);
    }
    const int64_t bodyStart = static_cast<int64_t>(flv::kFileHeaderSize + flv::kTagSizeFieldSize) +
                              flv::kTagOverhead + static_cast<int64_t>(payload.size());
    values.keyframeBase = bodyStart;
    values.fileSize = static_cast<double>(bodyStart + bodySize);
    if (!keyframes_.empty()) values.lastKeyframeLocation = static_cast<double>(bodyStart + keyframes_.back().position);
    payload = metadataPayload(properties, unreadable, values);

    Front front;
    front.fileSize = bodyStart + bodySize;
    front.bytes.resize(static_cast<size_t>(bodyStart) - payload.size() - flv::kTagSizeFieldSize);
    auto* out = reinterpret_cast<uint8_t*>(front.bytes.data());
    flv::writeFileHeader(out, flags);
    flv::writeU32(out + flv::kFileHeaderSize, 0);
    flv::TagHeader header;
    header.type = flv::kScript;
    header.dataSize = static_cast<uint32_t>(payload.size());
    flv::writeTagHeader(out + flv::kFileHeaderSize + flv::kTagSizeFieldSize, header);
    front.bytes += payload;
    uint8_t size[4];
    flv::writeU32(size, static_cast<uint32_t>(flv::kTagHeaderSize + payload.size()));
    front.bytes.append(reinterpret_cast<const char*>(size), sizeof size);
    return front;
}

}  // namespace merge
