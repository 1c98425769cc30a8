#include "merge/pace.h"

#include <cmath>
#include <string>

#include "merge/amf0.h"

namespace merge {

namespace {

// A script payload's first bytes that name its event: the string marker, the length and
// "onMetaData".
constexpr size_t kNameHead = 13;
// An onMetaData larger than this is not read for its frame rate: the frames will tell.
constexpr uint32_t kLargestReadForRate = 64 << 10;
// An AAC configuration's bytes, in the enhanced form's place (the legacy form's are fewer).
constexpr size_t kAudioHead = 16;

constexpr uint8_t kSoundMp3 = 2;
constexpr uint8_t kSoundAac = 10;
constexpr uint8_t kSoundExHeader = 9;

int64_t intervalOf(double samples, double rate) {
    if (!(rate > 0)) return 0;
    return static_cast<int64_t>(std::lround(samples * 1000.0 / rate));
}

// An MPEG audio frame header: the samples it holds and its rate.
int64_t mpegAudioInterval(const uint8_t* header) {
    if (header[0] != 0xff || (header[1] & 0xe0) != 0xe0) return 0;
    const int version = (header[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
    const int layer = (header[1] >> 1) & 3;    // 1: III, 2: II, 3: I
    const int rateIndex = (header[2] >> 2) & 3;
    if (version == 1 || layer == 0 || rateIndex == 3) return 0;
    static constexpr double kRates[3] = {44100, 48000, 32000};
    const double rate = kRates[rateIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
    const double samples = layer == 3 ? 384 : layer == 2 || version == 3 ? 1152 : 576;
    return intervalOf(samples, rate);
}

}  // namespace

int64_t statedFrameInterval(std::string_view onMetaData) {
    amf0::Reader reader(onMetaData);
    amf0::Value name, values;
    if (!reader.readValue(name) || !reader.readValue(values)) return 0;
    for (const auto& [key, value] : values.properties) {
        if ((key != "framerate" && key != "videoframerate") || value.type != amf0::Type::Number) continue;
        // Recorders write 0 or 1000 when they do not know.
        if (value.number >= 0.01 && value.number <= 240) return intervalOf(1, value.number);
    }
    return 0;
}

int64_t audioFrameInterval(std::string_view head) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(head.data());
    if (head.size() < 2) return 0;
    const uint8_t sound = bytes[0] >> 4;
    if (sound == kSoundAac && bytes[1] == 0) {
        flv::AudioFormat format;
        if (!flv::audioFormat(bytes[0], head, format)) return 0;
        return intervalOf(1024, format.sampleRate);
    }
    if (sound == kSoundMp3 && head.size() >= 5) return mpegAudioInterval(bytes + 1);
    // The enhanced form: a packet type in the low bits, a FourCC, then its configuration.
    if (sound == kSoundExHeader && (bytes[0] & 0x0f) == 0 && head.size() >= 7 && head.substr(1, 4) == "mp4a") {
        flv::AudioFormat format;
        if (!flv::audioFormat(0xaf, std::string("\xaf\x00", 2) + std::string(head.substr(5)), format)) return 0;
        return intervalOf(1024, format.sampleRate);
    }
    return 0;
}

bool Pace::learn(const Tag& tag, TagCursor& cursor, Clock& clock) {
    if (tag.header.filtered || tag.header.dataSize == 0) return true;
    std::string head;
    if (tag.info.stream == flv::Stream::Script) {
        if (metadataRead_ || tag.header.dataSize > kLargestReadForRate) return true;
        if (!cursor.head(tag, kNameHead, head)) return false;
        if (!flv::namesOnMetaData(head)) return true;
        metadataRead_ = true;
        if (!cursor.payload(tag, head)) return false;
        if (const int64_t interval = statedFrameInterval(head); interval > 0) clock.stateInterval(kVideoIndex, interval);
        return true;
    }
    if (tag.info.stream != flv::Stream::Audio || audioRead_) return true;
    // An AAC frame says nothing of its rate (its configuration does); any other frame is read
    // once, for what its own header says.
    const bool configuration = tag.info.role == flv::TagRole::DecoderConfig;
    if (!configuration && (tag.info.codec == kSoundAac || tag.info.role != flv::TagRole::Frame)) return true;
    if (!cursor.head(tag, kAudioHead, head)) return false;
    const int64_t interval = audioFrameInterval(head);
    if (interval > 0) clock.stateInterval(kAudioIndex, interval);
    audioRead_ = interval > 0 || !configuration;
    return true;
}

}  // namespace merge
