#include "merge/timeline.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "merge/amf0.h"

namespace merge {

namespace {

// Both passes read this much at each header they cannot find in what they already hold: small
// tags then cost one read for many. Past a payload that was not read, only kHeaderRead is read:
// a large picture is mostly followed by a few small tags, and the bytes of large payloads are
// left to the back end's copy instead of passing through here.
constexpr size_t kScanWindow = size_t{64} << 10;
constexpr size_t kHeaderRead = size_t{4} << 10;
// An onMetaData payload larger than this is not taken over: the result gets a fresh one.
constexpr size_t kLargestTemplate = size_t{8} << 20;
// A decoder configuration larger than this is never held: it counts as different from any other.
constexpr size_t kLargestConfig = size_t{1} << 20;
constexpr uint32_t kLargestTagData = 0xffffff;

constexpr int kAudioIndex = 0;
constexpr int kVideoIndex = 1;

int streamIndex(flv::Stream stream) { return stream == flv::Stream::Video ? kVideoIndex : kAudioIndex; }

struct Tag {
    int64_t offset = 0;  // of its header
    flv::TagHeader header;
    flv::TagInfo info;
    int64_t payloadEnd() const { return offset + static_cast<int64_t>(flv::kTagHeaderSize) + header.dataSize; }
    int64_t outputSize() const { return flv::kTagOverhead + header.dataSize; }
};

// Walks the tags of one input through a window of its bytes, refilled at each header the window
// does not hold. A tag counts when its header is one and its payload lies within the file.
class TagCursor {
public:
    enum class Step { Tag, End, Damaged, ReadError };

    TagCursor(RandomAccessInput& input, int64_t size, int64_t firstTag, size_t window)
        : input_(input), size_(size), position_(firstTag), window_(window) {}

    // Runs before the window moves: the second pass writes out what it holds of the window.
    std::function<bool()> beforeRefill;

    Step next(Tag& tag) {
        if (position_ > size_) {
            // The last tag is whole but its size field is cut short.
            damage_ = position_ - static_cast<int64_t>(flv::kTagSizeFieldSize);
            return Step::Damaged;
        }
        const int64_t start = position_ - static_cast<int64_t>(flv::kTagSizeFieldSize);
        const int64_t wanted = std::min<int64_t>(size_ - start, flv::kTagSizeFieldSize + flv::kTagHeaderSize + flv::kClassifyBytes);
        if (!covers(start, wanted) && !refill(start)) return Step::ReadError;
        const uint8_t* bytes = at(start);
        if (hadTag_ && flv::readU32(bytes) != previousSize_) {
            if (mismatches_++ == 0) firstMismatch_ = start;
        }
        if (position_ == size_) return Step::End;
        if (size_ - position_ < static_cast<int64_t>(flv::kTagHeaderSize) ||
            !flv::parseTagHeader(bytes + flv::kTagSizeFieldSize, tag.header)) {
            damage_ = position_;
            return Step::Damaged;
        }
        tag.offset = position_;
        if (tag.payloadEnd() > size_) {
            damage_ = position_;
            return Step::Damaged;
        }
        const auto available = static_cast<size_t>(wanted) - flv::kTagSizeFieldSize - flv::kTagHeaderSize;
        tag.info = flv::classify(tag.header, bytes + flv::kTagSizeFieldSize + flv::kTagHeaderSize, available);
        hadTag_ = true;
        previousSize_ = static_cast<uint32_t>(flv::kTagHeaderSize + tag.header.dataSize);
        position_ = tag.payloadEnd() + static_cast<int64_t>(flv::kTagSizeFieldSize);
        return Step::Tag;
    }

    // The whole payload; false on a read error.
    bool payload(const Tag& tag, std::string& out) {
        const int64_t start = tag.offset + static_cast<int64_t>(flv::kTagHeaderSize);
        out.resize(tag.header.dataSize);
        if (covers(start, tag.header.dataSize)) {
            std::copy_n(at(start), tag.header.dataSize, reinterpret_cast<uint8_t*>(out.data()));
            return true;
        }
        return readFully(start, out.data(), tag.header.dataSize);
    }

    bool covers(int64_t offset, int64_t length) const {
        return offset >= bufferStart_ && offset + length <= bufferStart_ + bufferLength_;
    }
    uint8_t* at(int64_t offset) { return buffer_.get() + (offset - bufferStart_); }

    int64_t damage() const { return damage_; }
    int64_t mismatches() const { return mismatches_; }
    int64_t firstMismatch() const { return firstMismatch_; }

private:
    bool readFully(int64_t offset, char* into, int64_t length) {
        while (length > 0) {
            const int64_t got = input_.readAt(offset, into, length);
            // A file that ends sooner than its size said has changed under us.
            if (got <= 0) return false;
            offset += got;
            into += got;
            length -= got;
        }
        return true;
    }

    bool refill(int64_t offset) {
        if (beforeRefill && !beforeRefill()) return false;
        // A small input needs no more than its own size.
        if (!buffer_) buffer_.reset(new uint8_t[static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(window_), size_))]);
        const bool skipped = offset > bufferStart_ + bufferLength_;
        const auto wanted = static_cast<int64_t>(skipped ? std::min(kHeaderRead, window_) : window_);
        const int64_t length = std::min<int64_t>(wanted, size_ - offset);
        bufferStart_ = offset;
        bufferLength_ = 0;
        if (!readFully(offset, reinterpret_cast<char*>(buffer_.get()), length)) return false;
        bufferLength_ = length;
        return true;
    }

    RandomAccessInput& input_;
    const int64_t size_;
    int64_t position_;
    const size_t window_;
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t bufferStart_ = 0;
    int64_t bufferLength_ = 0;
    bool hadTag_ = false;
    uint32_t previousSize_ = 0;
    int64_t damage_ = -1;
    int64_t mismatches_ = 0;
    int64_t firstMismatch_ = -1;
};

// Which tags the result keeps. Both passes ask the same questions in the same order and get the
// same answers, so the second writes exactly what the first measured.
class Selection {
public:
    enum class Verdict { Keep, Drop, ReadError };

    Verdict judge(const Tag& tag, TagCursor& cursor) {
        switch (tag.info.role) {
        case flv::TagRole::Script: {
            // Only the name is needed: the first input's onMetaData reaches the result through
            // the template, read apart.
            std::string head;
            if (!headOf(tag, cursor, head)) return Verdict::ReadError;
            return flv::namesOnMetaData(head) ? Verdict::Drop : Verdict::Keep;
        }
        case flv::TagRole::SequenceEnd:
            // A player that meets the end of a sequence between inputs stops there; at the very
            // end it adds nothing but a tag that claims to be a keyframe and shows no picture.
            return Verdict::Drop;
        case flv::TagRole::DecoderConfig: {
            const int stream = streamIndex(tag.info.stream);
            noteCodec(tag, stream);
            if (tag.header.dataSize > kLargestConfig) {
                haveConfig_[stream] = false;
                return Verdict::Keep;
            }
            std::string config;
            if (!cursor.payload(tag, config)) return Verdict::ReadError;
            if (haveConfig_[stream] && config == config_[stream]) return Verdict::Drop;
            haveConfig_[stream] = true;
            config_[stream] = std::move(config);
            return Verdict::Keep;
        }
        case flv::TagRole::Frame:
            if (tag.header.dataSize > 0 && !tag.header.filtered) noteCodec(tag, streamIndex(tag.info.stream));
            return Verdict::Keep;
        }
        return Verdict::Keep;
    }

    // Streams whose codec changed since the last call.
    bool takeCodecChange(int stream) { return std::exchange(codecChanged_[stream], false); }

private:
    bool headOf(const Tag& tag, TagCursor& cursor, std::string& head) {
        static constexpr int64_t kHead = 13;
        const int64_t start = tag.offset + static_cast<int64_t>(flv::kTagHeaderSize);
        const int64_t length = std::min<int64_t>(kHead, tag.header.dataSize);
        if (cursor.covers(start, length)) {
            head.assign(reinterpret_cast<const char*>(cursor.at(start)), static_cast<size_t>(length));
            return true;
        }
        Tag shortened = tag;
        shortened.header.dataSize = static_cast<uint32_t>(length);
        return cursor.payload(shortened, head);
    }

    void noteCodec(const Tag& tag, int stream) {
        if (haveCodec_[stream] && codec_[stream] != tag.info.codec) codecChanged_[stream] = true;
        haveCodec_[stream] = true;
        codec_[stream] = tag.info.codec;
    }

    bool haveConfig_[2] = {false, false};
    std::string config_[2];
    bool haveCodec_[2] = {false, false};
    uint32_t codec_[2] = {0, 0};
    bool codecChanged_[2] = {false, false};
};

// The result's timestamp of a tag: frames move by the input's offset. A decoder configuration that
// comes before the input's first frame (a muxer writes it at 0 whatever the frames' times) takes
// that frame's time, and never goes before what its stream has already shown: no
// stream's timestamps go back where a later input brings its configuration.
class Timestamps {
public:
    uint32_t place(const Tag& tag, int64_t offset, const StreamSpan (&spans)[2]) {
        int64_t placed = std::max<int64_t>(0, static_cast<int64_t>(tag.header.timestamp) + offset);
        if (tag.info.stream == flv::Stream::Script) return clamp(placed);
        const int stream = streamIndex(tag.info.stream);
        if (tag.info.role != flv::TagRole::Frame) {
            // Its own stream's first frame where the input has one: a configuration indexed
            // apart from the keyframe it serves is one keyframe too many to a checker counting
            // tags.
            bool any = spans[stream].present;
            int64_t start = spans[stream].first;
            for (const StreamSpan& span : spans) {
                if (!span.present || spans[stream].present) continue;
                start = any ? std::min(start, span.first) : span.first;
                any = true;
            }
            if (any && tag.header.timestamp < start) placed = std::max<int64_t>(0, start + offset);
            placed = std::max(placed, last_[stream]);
        }
        last_[stream] = std::max(last_[stream], placed);
        return clamp(placed);
    }

private:
    static uint32_t clamp(int64_t value) { return static_cast<uint32_t>(std::min<int64_t>(value, 0xffffffff)); }
    int64_t last_[2] = {0, 0};
};

struct Keyframe {
    int64_t position;  // in the body: from the first byte after the onMetaData tag's size field
    int64_t time;      // milliseconds on the result's timeline
};

struct InputPlan {
    std::string path;
    bool takesPart = false;
    int64_t size = 0;
    int64_t firstTag = 0;
    int64_t offset = 0;
    StreamSpan spans[2];
};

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

struct Plan {
    StreamFacts facts;
    std::vector<InputPlan> inputs;
    uint8_t flags = 0;
    bool hasFrames = false;
    bool haveTemplate = false;
    std::string templatePayload;  // the first onMetaData found, whole
    int64_t bodySize = 0;
    std::vector<Keyframe> keyframes;
    TimelineSoFar timeline;
};

// The names the result's onMetaData gets from the join instead of from the template.
constexpr const char* kDuration = "duration";
constexpr const char* kFileSize = "filesize";
constexpr const char* kLastTimestamp = "lasttimestamp";
constexpr const char* kLastKeyframeTimestamp = "lastkeyframetimestamp";
constexpr const char* kLastKeyframeLocation = "lastkeyframelocation";
constexpr const char* kKeyframes = "keyframes";

struct MetadataValues {
    double duration = 0;
    double fileSize = 0;
    double lastTimestamp = 0;
    double lastKeyframeTimestamp = 0;
    double lastKeyframeLocation = 0;
    bool index = false;
    const std::vector<Keyframe>* keyframes = nullptr;
    int64_t keyframeBase = 0;
};

void addNumber(std::vector<std::pair<std::string, std::string>>& properties, const char* name, double value) {
    amf0::Writer writer;
    writer.number(value);
    properties.emplace_back(name, writer.take());
}

void addBoolean(std::vector<std::pair<std::string, std::string>>& properties, const char* name, bool value) {
    amf0::Writer writer;
    writer.boolean(value);
    properties.emplace_back(name, writer.take());
}

// What players and checkers look for first, from the streams themselves, where the template
// (or the lack of one) leaves it out.
void addStreamFacts(std::vector<std::pair<std::string, std::string>>& properties, const StreamFacts& facts) {
    std::vector<std::pair<std::string, std::string>> added;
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
        const bool present = std::any_of(properties.begin(), properties.end(),
                                         [&](const auto& existing) { return existing.first == property.first; });
        if (!present) properties.push_back(std::move(property));
    }
}

bool joinKnowsBetter(const std::string& name) {
    for (const char* known : {kDuration, kFileSize, kLastTimestamp, kLastKeyframeTimestamp, kLastKeyframeLocation, kKeyframes}) {
        if (name == known) return true;
    }
    return false;
}

// The template's top-level properties, each as its name and its value's bytes.
std::vector<std::pair<std::string, std::string>> templateProperties(std::string_view payload) {
    std::vector<std::pair<std::string, std::string>> properties;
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
        // The values the join writes itself are not kept: an earlier result's keyframe index can
        // be most of the payload.
        std::string value;
        if (!joinKnowsBetter(name)) value = std::string(payload.substr(start, reader.position() - start));
        if (reader.remaining() == 0 && !value.empty()) {
            // An object the payload's end closed without its end marker: written back as it is,
            // it would take in every property the join adds after it.
            amf0::Reader again(value);
            amf0::Value parsed;
            if (!again.readValue(parsed)) break;
            amf0::Writer writer;
            writer.value(parsed);
            value = writer.take();
        }
        properties.emplace_back(std::move(name), std::move(value));
    }
    return properties;
}

void writeKeyframes(amf0::Writer& writer, const MetadataValues& values) {
    const std::vector<Keyframe>& keyframes = *values.keyframes;
    writer.beginObject();
    writer.name("filepositions");
    writer.beginStrictArray(static_cast<uint32_t>(keyframes.size()));
    for (const Keyframe& keyframe : keyframes) writer.number(static_cast<double>(values.keyframeBase + keyframe.position));
    writer.name("times");
    writer.beginStrictArray(static_cast<uint32_t>(keyframes.size()));
    for (const Keyframe& keyframe : keyframes) writer.number(static_cast<double>(keyframe.time) / 1000.0);
    writer.endObject();
}

// The result's onMetaData payload: the template's properties in their order, those the join knows
// better replaced in place, duration, filesize and the keyframe index added where missing. Its
// size does not depend on the values, only on the number of keyframes.
std::string metadataPayload(const std::vector<std::pair<std::string, std::string>>& properties,
                            const MetadataValues& values) {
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
    body.endObject();
    amf0::Writer writer;
    writer.string("onMetaData");
    writer.beginEcmaArray(count);
    writer.raw(body.bytes());
    return writer.take();
}

double seconds(int64_t milliseconds) { return static_cast<double>(milliseconds) / 1000.0; }

// The header, the onMetaData tag and its size field: everything the result holds before the body.
struct Front {
    std::string bytes;
    int64_t fileSize = 0;
};

Front buildFront(const Plan& plan, const std::vector<std::pair<std::string, std::string>>& properties) {
    MetadataValues values;
    values.keyframes = &plan.keyframes;
    values.index = plan.timeline.seen[kVideoIndex];
    int64_t end = 0, lastTimestamp = 0;
    for (int stream = 0; stream < 2; ++stream) {
        if (!plan.timeline.seen[stream]) continue;
        lastTimestamp = std::max(lastTimestamp, plan.timeline.last[stream]);
        end = std::max(end, plan.timeline.last[stream] + plan.timeline.interval[stream]);
    }
    values.duration = seconds(end);
    values.lastTimestamp = seconds(lastTimestamp);
    if (!plan.keyframes.empty()) values.lastKeyframeTimestamp = seconds(plan.keyframes.back().time);

    // Sizes first: the numbers take 9 bytes whatever their values, so one build with zeros gives
    // the payload's size, and with it where the body starts.
    std::string payload = metadataPayload(properties, values);
    if (payload.size() > kLargestTagData) {
        // Too many keyframes for one tag: the result goes without an index rather than without
        // its metadata.
        values.index = false;
        payload = metadataPayload(properties, values);
    }
    const int64_t bodyStart = static_cast<int64_t>(flv::kFileHeaderSize + flv::kTagSizeFieldSize) +
                              flv::kTagOverhead + static_cast<int64_t>(payload.size());
    values.keyframeBase = bodyStart;
    values.fileSize = static_cast<double>(bodyStart + plan.bodySize);
    if (!plan.keyframes.empty()) values.lastKeyframeLocation = static_cast<double>(bodyStart + plan.keyframes.back().position);
    payload = metadataPayload(properties, values);

    Front front;
    front.fileSize = bodyStart + plan.bodySize;
    front.bytes.resize(static_cast<size_t>(bodyStart) - payload.size() - flv::kTagSizeFieldSize);
    auto* out = reinterpret_cast<uint8_t*>(front.bytes.data());
    flv::writeFileHeader(out, plan.flags);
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

// Opens every input and checks its header before anything is written; marks the ones that take
// part. False when an input is not FLV.
bool checkInputs(StreamFiles& files, const std::vector<std::string>& inputs, const std::string& output,
                 TimelineReport& report, Plan& plan) {
    bool allFlv = true;
    for (size_t index = 0; index < inputs.size(); ++index) {
        InputPlan input;
        input.path = inputs[index];
        if (files.sameFile(input.path, output)) {
            report.outputItself(index);
            plan.inputs.push_back(input);
            continue;
        }
        std::unique_ptr<RandomAccessInput> file = files.openInput(input.path);
        if (!file) {
            report.unreadable(index);
            plan.inputs.push_back(input);
            continue;
        }
        uint8_t head[flv::kFileHeaderSize];
        const int64_t got = file->readAt(0, reinterpret_cast<char*>(head), sizeof head);
        if (got < 0) {
            report.unreadable(index);
            plan.inputs.push_back(input);
            continue;
        }
        flv::FileHeader header;
        input.size = file->size();
        if (!flv::parseFileHeader(head, static_cast<size_t>(got), header) || header.dataOffset > input.size) {
            report.notFlv(index);
            allFlv = false;
            plan.inputs.push_back(input);
            continue;
        }
        input.takesPart = true;
        input.firstTag = static_cast<int64_t>(header.dataOffset) + static_cast<int64_t>(flv::kTagSizeFieldSize);
        plan.flags |= header.flags & (flv::kFlagAudio | flv::kFlagVideo);
        plan.inputs.push_back(input);
    }
    return allFlv;
}

enum class PassResult { Done, ReadError, Changed, WriteFailed, Interrupted };

// The result starts at 0, as a player counts the time it shows: a recording cut from the middle
// of a stream begins hours in, and its length, not its last timestamp, is what the user asks
// for. The seams are decided on the inputs' own timestamps first (an input that continues keeps
// its gap); then one shift moves every input alike, so no stream moves against another.
void startAtZero(Plan& plan) {
    bool any = false;
    int64_t start = 0;
    for (const InputPlan& input : plan.inputs) {
        for (const StreamSpan& span : input.spans) {
            if (!span.present) continue;
            start = any ? std::min(start, span.first + input.offset) : span.first + input.offset;
            any = true;
        }
    }
    if (!any || start <= 0) return;
    for (InputPlan& input : plan.inputs) input.offset -= start;
    for (Keyframe& keyframe : plan.keyframes) keyframe.time = std::max<int64_t>(0, keyframe.time - start);
    for (int stream = 0; stream < 2; ++stream) {
        plan.timeline.last[stream] = std::max<int64_t>(0, plan.timeline.last[stream] - start);
        plan.timeline.shownLast[stream] = std::max<int64_t>(0, plan.timeline.shownLast[stream] - start);
    }
}

// Up to `length` of the payload's first bytes; false on a read error.
bool payloadHead(const Tag& tag, TagCursor& cursor, size_t length, std::string& head) {
    Tag shortened = tag;
    shortened.header.dataSize = static_cast<uint32_t>(std::min<size_t>(length, tag.header.dataSize));
    return cursor.payload(shortened, head);
}

// Takes what the first tags of each stream say of it; false on a read error.
bool learnFacts(StreamFacts& facts, const Tag& tag, TagCursor& cursor) {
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
    if (!payloadHead(tag, cursor, aacConfig ? 64 : 1, head)) return false;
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

// Opens an input for a pass; it must still be the size the plan was made for.
PassResult openUnchanged(StreamFiles& files, TimelineReport& report, const InputPlan& input, size_t index,
                         std::unique_ptr<RandomAccessInput>& file) {
    file = files.openInput(input.path);
    if (!file) {
        report.unreadable(index);
        return PassResult::ReadError;
    }
    if (file->size() != input.size) {
        report.changedMeanwhile(index);
        return PassResult::Changed;
    }
    return PassResult::Done;
}

// The first pass: what each input adds, its offset, the keyframes and the template.
PassResult measure(StreamFiles& files, TimelineReport& report, Plan& plan) {
    Selection selection;
    for (size_t index = 0; index < plan.inputs.size(); ++index) {
        InputPlan& input = plan.inputs[index];
        if (!input.takesPart) continue;
        if (!report.proceed(0)) return PassResult::Interrupted;
        std::unique_ptr<RandomAccessInput> file;
        if (const PassResult opened = openUnchanged(files, report, input, index, file); opened != PassResult::Done) {
            return opened;
        }
        TagCursor cursor(*file, input.size, input.firstTag, kScanWindow);
        StreamSpan (&spans)[2] = input.spans;
        const size_t firstKeyframe = plan.keyframes.size();
        // A keyframe right after its decoder configuration is indexed at the configuration, so a
        // seek there gives the decoder what it needs first.
        int64_t configPosition = -1;
        bool codecReported[2] = {false, false};
        for (;;) {
            Tag tag;
            const TagCursor::Step step = cursor.next(tag);
            if (step == TagCursor::Step::ReadError) {
                report.unreadable(index);
                return PassResult::ReadError;
            }
            if (step == TagCursor::Step::Damaged) report.damagedTail(index, cursor.damage());
            if (step != TagCursor::Step::Tag) break;

            if (!plan.haveTemplate && tag.info.role == flv::TagRole::Script && tag.header.dataSize <= kLargestTemplate) {
                std::string payload;
                if (!cursor.payload(tag, payload)) {
                    report.unreadable(index);
                    return PassResult::ReadError;
                }
                if (flv::namesOnMetaData(payload)) {
                    plan.haveTemplate = true;
                    plan.templatePayload = std::move(payload);
                }
            }
            if (!learnFacts(plan.facts, tag, cursor)) {
                report.unreadable(index);
                return PassResult::ReadError;
            }
            const Selection::Verdict verdict = selection.judge(tag, cursor);
            if (verdict == Selection::Verdict::ReadError) {
                report.unreadable(index);
                return PassResult::ReadError;
            }
            for (int stream = 0; stream < 2; ++stream) {
                if (selection.takeCodecChange(stream) && !codecReported[stream]) {
                    codecReported[stream] = true;
                    report.codecChange(index, stream == kVideoIndex ? flv::Stream::Video : flv::Stream::Audio);
                }
            }
            if (verdict == Selection::Verdict::Drop) continue;

            if (tag.info.role == flv::TagRole::Frame && tag.info.stream != flv::Stream::Script) {
                StreamSpan& span = spans[streamIndex(tag.info.stream)];
                const int64_t time = tag.header.timestamp;
                const int64_t shown = time + tag.info.compositionTime;
                if (!span.present) {
                    span.first = time;
                    span.shownFirst = span.shownLast = shown;
                }
                span.present = true;
                span.last = time;
                span.shownFirst = std::min(span.shownFirst, shown);
                span.shownLast = std::max(span.shownLast, shown);
                ++span.frames;
                plan.flags |= tag.info.stream == flv::Stream::Video ? flv::kFlagVideo : flv::kFlagAudio;
                plan.hasFrames = true;
                if (tag.info.keyframe) {
                    plan.keyframes.push_back(Keyframe{configPosition >= 0 ? configPosition : plan.bodySize, time});
                }
            }
            if (tag.info.stream == flv::Stream::Video) {
                configPosition = tag.info.role == flv::TagRole::DecoderConfig ? plan.bodySize : -1;
            }
            plan.bodySize += tag.outputSize();
        }
        if (cursor.mismatches() > 0) report.tagSizeMismatch(index, cursor.firstMismatch(), cursor.mismatches());

        const StreamSpan& video = spans[kVideoIndex];
        if (plan.facts.frameRate == 0 && video.frames >= 2 && video.last > video.first) {
            const double rate = static_cast<double>(video.frames - 1) * 1000.0 / static_cast<double>(video.last - video.first);
            plan.facts.frameRate = std::round(rate * 1000.0) / 1000.0;
        }
        input.offset = inputOffset(plan.timeline, spans);
        advanceTimeline(plan.timeline, spans, input.offset);
        for (size_t k = firstKeyframe; k < plan.keyframes.size(); ++k) {
            plan.keyframes[k].time = std::max<int64_t>(0, plan.keyframes[k].time + input.offset);
        }
    }
    startAtZero(plan);
    return PassResult::Done;
}

// The second pass: the front, then every kept tag of every input with its timestamp moved and its
// size field made right. Runs of small kept tags go out straight from the window they were read
// into; a tag that reaches past the window goes out as its header, its payload copied by the back
// end (the kernel's copy where there is one) and its size field.
class Writing {
public:
    Writing(SequentialOutput& output, TimelineReport& report) : output_(output), report_(report) {}

    PassResult write(const char* data, size_t length) {
        if (!output_.write(data, length)) return PassResult::WriteFailed;
        return advance(static_cast<int64_t>(length));
    }

    PassResult copy(RandomAccessInput& input, int64_t offset, int64_t length) {
        if (!output_.copy(input, offset, length)) return PassResult::WriteFailed;
        return advance(length);
    }

    int64_t written() const { return written_; }

private:
    PassResult advance(int64_t length) {
        written_ += length;
        return report_.proceed(length) ? PassResult::Done : PassResult::Interrupted;
    }

    SequentialOutput& output_;
    TimelineReport& report_;
    int64_t written_ = 0;
};

PassResult writeInput(StreamFiles& files, TimelineReport& report, const InputPlan& input, size_t index,
                      Selection& selection, Timestamps& timestamps, Writing& writing) {
    std::unique_ptr<RandomAccessInput> file;
    if (const PassResult opened = openUnchanged(files, report, input, index, file); opened != PassResult::Done) {
        return opened;
    }
    TagCursor cursor(*file, input.size, input.firstTag, kScanWindow);
    int64_t runStart = 0, runEnd = 0;  // kept bytes waiting in the window, as offsets in the input
    PassResult failure = PassResult::Done;
    auto flush = [&]() {
        if (runEnd > runStart) {
            failure = writing.write(reinterpret_cast<const char*>(cursor.at(runStart)), static_cast<size_t>(runEnd - runStart));
        }
        runStart = runEnd = 0;
        return failure == PassResult::Done;
    };
    cursor.beforeRefill = flush;

    for (;;) {
        Tag tag;
        const TagCursor::Step step = cursor.next(tag);
        if (failure != PassResult::Done) return failure;
        if (step == TagCursor::Step::ReadError) {
            report.unreadable(index);
            return PassResult::ReadError;
        }
        if (step != TagCursor::Step::Tag) break;
        const Selection::Verdict verdict = selection.judge(tag, cursor);
        if (verdict == Selection::Verdict::ReadError) {
            report.unreadable(index);
            return PassResult::ReadError;
        }
        for (int stream = 0; stream < 2; ++stream) selection.takeCodecChange(stream);
        if (verdict == Selection::Verdict::Drop) {
            if (!flush()) return failure;
            continue;
        }
        const uint32_t time = timestamps.place(tag, input.offset, input.spans);
        flv::setTimestamp(cursor.at(tag.offset), time);
        const int64_t sizeField = tag.payloadEnd();
        const auto tagSize = static_cast<uint32_t>(flv::kTagHeaderSize + tag.header.dataSize);
        if (sizeField + static_cast<int64_t>(flv::kTagSizeFieldSize) <= input.size &&
            cursor.covers(tag.offset, tag.outputSize())) {
            flv::writeU32(cursor.at(sizeField), tagSize);
            if (runEnd != tag.offset && !flush()) return failure;
            if (runEnd == 0) runStart = tag.offset;
            runEnd = sizeField + static_cast<int64_t>(flv::kTagSizeFieldSize);
            continue;
        }
        // A tag that reaches past the window: its header from the window, its payload copied in
        // large blocks, its size field made here.
        if (!flush()) return failure;
        PassResult result = writing.write(reinterpret_cast<const char*>(cursor.at(tag.offset)), flv::kTagHeaderSize);
        if (result == PassResult::Done) {
            result = writing.copy(*file, tag.offset + static_cast<int64_t>(flv::kTagHeaderSize), tag.header.dataSize);
        }
        uint8_t size[4];
        flv::writeU32(size, tagSize);
        if (result == PassResult::Done) result = writing.write(reinterpret_cast<const char*>(size), sizeof size);
        if (result != PassResult::Done) return result;
    }
    flush();
    return failure;
}

PassResult writeResult(StreamFiles& files, TimelineReport& report, const Plan& plan, const Front& front,
                       SequentialOutput& output) {
    Writing writing(output, report);
    PassResult result = writing.write(front.bytes.data(), front.bytes.size());
    Selection selection;
    Timestamps timestamps;
    for (size_t index = 0; index < plan.inputs.size() && result == PassResult::Done; ++index) {
        if (plan.inputs[index].takesPart) {
            result = writeInput(files, report, plan.inputs[index], index, selection, timestamps, writing);
        }
    }
    if (result != PassResult::Done) return result;
    // Anything else means an input changed between the passes in a way its size did not show.
    if (writing.written() != front.fileSize) return PassResult::Changed;
    return PassResult::Done;
}

int64_t measuredInterval(const StreamSpan& span) {
    if (span.frames < 2 || span.last <= span.first) return 0;
    const double interval = static_cast<double>(span.last - span.first) / static_cast<double>(span.frames - 1);
    return static_cast<int64_t>(std::llround(interval));
}

}  // namespace

int64_t inputOffset(const TimelineSoFar& before, const StreamSpan (&spans)[2]) {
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
    // viewer follows; else audio; else the one that ended last before, against the input's start.
    // Shown times, not timestamps: after a tail cut in the middle of reordered frames, the next
    // input starts after the last picture that was shown, not over it.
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

TimelineOutcome joinTimeline(StreamFiles& files, const std::vector<std::string>& inputs, const std::string& output,
                             TimelineReport& report) {
    Plan plan;
    if (!checkInputs(files, inputs, output, report, plan)) return TimelineOutcome::NotFlv;
    switch (measure(files, report, plan)) {
    case PassResult::Done:
        break;
    case PassResult::Interrupted:
        return TimelineOutcome::Interrupted;
    default:
        return TimelineOutcome::Failed;
    }
    if (!plan.hasFrames) return TimelineOutcome::NothingToJoin;
    if (!report.proceed(0)) return TimelineOutcome::Interrupted;

    std::vector<std::pair<std::string, std::string>> properties;
    if (plan.haveTemplate) properties = templateProperties(plan.templatePayload);
    addStreamFacts(properties, plan.facts);
    plan.templatePayload = std::string();
    const Front front = buildFront(plan, properties);
    std::unique_ptr<SequentialOutput> file = files.createOutput(output);
    if (!file) return TimelineOutcome::CannotCreate;
    report.startWriting(front.fileSize);
    PassResult result = writeResult(files, report, plan, front, *file);
    if (result == PassResult::Done && !file->finish()) result = PassResult::WriteFailed;
    file.reset();
    if (result == PassResult::Done) return TimelineOutcome::Joined;
    if (result == PassResult::WriteFailed) report.outputFailed();
    if (result == PassResult::Changed) {
        // The size check names no input: the whole plan is off.
    }
    files.deleteFile(output);
    return result == PassResult::Interrupted ? TimelineOutcome::Interrupted : TimelineOutcome::Failed;
}

bool tagStartsAtCut(std::string_view head, int64_t fileSize) {
    constexpr int64_t kCut = 32;
    const auto* bytes = reinterpret_cast<const uint8_t*>(head.data());
    flv::FileHeader header;
    if (!flv::parseFileHeader(bytes, head.size(), header)) return false;
    int64_t position = static_cast<int64_t>(header.dataOffset) + static_cast<int64_t>(flv::kTagSizeFieldSize);
    flv::TagHeader tag;
    while (position < kCut) {
        if (position + static_cast<int64_t>(flv::kTagHeaderSize) > static_cast<int64_t>(head.size()) ||
            !flv::parseTagHeader(bytes + position, tag)) {
            return false;
        }
        position += flv::kTagOverhead + tag.dataSize;
    }
    if (position != kCut) return false;
    // The bytes from the cut on are a tag, or nothing at all.
    if (fileSize <= kCut) return true;
    return kCut + static_cast<int64_t>(flv::kTagHeaderSize) <= static_cast<int64_t>(head.size()) &&
           flv::parseTagHeader(bytes + kCut, tag);
}

int firstBrokenCut(StreamFiles& files, const std::vector<std::string>& inputs, const std::string& output) {
    for (size_t index = 1; index < inputs.size(); ++index) {
        if (files.sameFile(inputs[index], output)) continue;
        std::unique_ptr<RandomAccessInput> file = files.openInput(inputs[index]);
        if (!file) continue;
        // An input the cut leaves nothing of cannot break the result.
        if (file->size() <= 32) continue;
        char head[kCutHeadSize];
        const int64_t got = file->readAt(0, head, sizeof head);
        if (got < 0) continue;
        if (!tagStartsAtCut(std::string_view(head, static_cast<size_t>(got)), file->size())) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

}  // namespace merge
