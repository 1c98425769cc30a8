#include "merge/flv.h"

#include <cstring>

namespace flv {

namespace {

constexpr uint8_t kReservedBits = 0xc0;
constexpr uint8_t kFilterBit = 0x20;
constexpr uint8_t kTypeBits = 0x1f;

// Legacy video codec ids whose second byte is a packet type.
constexpr uint8_t kCodecAvc = 7;
constexpr uint8_t kCodecHevc = 12;
constexpr uint8_t kSoundAac = 10;
constexpr uint8_t kSoundExHeader = 9;
constexpr uint8_t kVideoExHeader = 0x80;

constexpr uint8_t kFrameKey = 1;
constexpr uint8_t kFrameCommand = 5;

// Enhanced packet types.
constexpr uint8_t kExSequenceStart = 0;
constexpr uint8_t kExCodedFrames = 1;
constexpr uint8_t kExSequenceEnd = 2;
constexpr uint8_t kExCodedFramesX = 3;
constexpr uint8_t kExMpeg2TsSequenceStart = 5;

constexpr uint32_t kFourCcAvc = 0x61766331;   // "avc1"
constexpr uint32_t kFourCcHevc = 0x68766331;  // "hvc1"

uint32_t fourCc(const uint8_t* p, size_t available) { return available >= 5 ? readU32(p + 1) : 0; }

// A signed 24-bit composition time at p, when the payload holds it.
int32_t compositionTimeAt(const uint8_t* payload, size_t available, size_t at) {
    if (available < at + 3) return 0;
    const uint32_t raw = readU24(payload + at);
    return static_cast<int32_t>(raw & 0x800000 ? raw | 0xff000000u : raw);
}

TagInfo classifyVideo(const uint8_t* payload, size_t available) {
    TagInfo info;
    info.stream = Stream::Video;
    info.role = TagRole::Frame;
    if (available == 0) return info;
    const uint8_t first = payload[0];
    if (first & kVideoExHeader) {
        const uint8_t frameType = (first >> 4) & 0x07;
        const uint8_t packetType = first & 0x0f;
        info.codec = fourCc(payload, available);
        if (frameType == kFrameCommand) return info;
        if (packetType == kExSequenceStart || packetType == kExMpeg2TsSequenceStart) {
            info.role = TagRole::DecoderConfig;
        } else if (packetType == kExSequenceEnd) {
            info.role = TagRole::SequenceEnd;
        } else {
            info.keyframe = frameType == kFrameKey && (packetType == kExCodedFrames || packetType == kExCodedFramesX);
            // Only AVC and HEVC carry a composition time in CodedFrames; CodedFramesX has none.
            if (packetType == kExCodedFrames && (info.codec == kFourCcAvc || info.codec == kFourCcHevc)) {
                info.compositionTime = compositionTimeAt(payload, available, 5);
            }
        }
        return info;
    }
    const uint8_t frameType = first >> 4;
    const uint8_t codec = first & 0x0f;
    info.codec = codec;
    // A command frame carries no picture, and its second byte is a command, not a packet type.
    if (frameType == kFrameCommand) return info;
    if (codec == kCodecAvc || codec == kCodecHevc) {
        if (available < 2) return info;
        if (payload[1] == 0) {
            info.role = TagRole::DecoderConfig;
        } else if (payload[1] == 2) {
            info.role = TagRole::SequenceEnd;
        } else {
            info.keyframe = frameType == kFrameKey;
            info.compositionTime = compositionTimeAt(payload, available, 2);
        }
        return info;
    }
    info.keyframe = frameType == kFrameKey;
    return info;
}

TagInfo classifyAudio(const uint8_t* payload, size_t available) {
    TagInfo info;
    info.stream = Stream::Audio;
    info.role = TagRole::Frame;
    if (available == 0) return info;
    const uint8_t format = payload[0] >> 4;
    info.codec = format;
    if (format == kSoundExHeader) {
        const uint8_t packetType = payload[0] & 0x0f;
        info.codec = fourCc(payload, available);
        if (packetType == kExSequenceStart) info.role = TagRole::DecoderConfig;
        if (packetType == kExSequenceEnd) info.role = TagRole::SequenceEnd;
    } else if (format == kSoundAac && available >= 2 && payload[1] == 0) {
        info.role = TagRole::DecoderConfig;
    }
    return info;
}

}  // namespace

uint32_t readU24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }
uint32_t readU32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | readU24(p + 1); }

void writeU24(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 16);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value);
}

void writeU32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    writeU24(p + 1, value);
}

bool parseFileHeader(const uint8_t* data, size_t length, FileHeader& header) {
    if (length < kFileHeaderSize || std::memcmp(data, "FLV", 3) != 0) return false;
    header.version = data[3];
    header.flags = data[4];
    header.dataOffset = readU32(data + 5);
    return header.dataOffset >= kFileHeaderSize;
}

void writeFileHeader(uint8_t* out, uint8_t flags) {
    std::memcpy(out, "FLV", 3);
    out[3] = 1;
    out[4] = flags;
    writeU32(out + 5, kFileHeaderSize);
}

bool parseTagHeader(const uint8_t* p, TagHeader& header) {
    if (p[0] & kReservedBits) return false;
    const uint8_t type = p[0] & kTypeBits;
    if (type != kAudio && type != kVideo && type != kScript) return false;
    header.type = type;
    header.filtered = (p[0] & kFilterBit) != 0;
    header.dataSize = readU24(p + 1);
    header.timestamp = readU24(p + 4) | (uint32_t{p[7]} << 24);
    header.streamId = readU24(p + 8);
    return true;
}

void writeTagHeader(uint8_t* p, const TagHeader& header) {
    p[0] = static_cast<uint8_t>((header.type & kTypeBits) | (header.filtered ? kFilterBit : 0));
    writeU24(p + 1, header.dataSize);
    setTimestamp(p, header.timestamp);
    writeU24(p + 8, header.streamId);
}

void setTimestamp(uint8_t* p, uint32_t timestamp) {
    writeU24(p + 4, timestamp & 0xffffff);
    p[7] = static_cast<uint8_t>(timestamp >> 24);
}

TagInfo classify(const TagHeader& header, const uint8_t* payload, size_t available) {
    if (available > header.dataSize) available = header.dataSize;
    if (header.type == kScript) return TagInfo{};
    // An encrypted payload's first bytes are the filter's, not the codec's: it only plays.
    if (header.filtered) available = 0;
    return header.type == kVideo ? classifyVideo(payload, available) : classifyAudio(payload, available);
}

bool namesOnMetaData(std::string_view payload) {
    // A string marker and a 16-bit length before the name.
    static constexpr char kName[] = "\x02\x00\x0aonMetaData";
    return payload.substr(0, sizeof kName - 1) == std::string_view(kName, sizeof kName - 1);
}

}  // namespace flv
