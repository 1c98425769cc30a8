/*
 * Reads and writes FLV's byte layouts: big-endian integer helpers, the 9-byte file header, the
 * 11-byte tag header, and what a tag's first payload bytes say, in both the legacy and the
 * enhanced (FourCC) forms. classify caps the visible bytes at the tag's size and hands audio and
 * video payloads to per-stream classifiers, which set the role, the keyframe flag, the composition
 * time and where the codec's data begins. pictureSize goes deeper into an AVC or HEVC decoder
 * configuration record: it unescapes the first sequence parameter set and reads it with BitReader
 * to get the cropped picture size. audioFormat reads the sound byte and, for AAC, the
 * AudioSpecificConfig. No function keeps state between calls, and codecName and sameCodec map
 * legacy ids onto FourCCs so both forms compare and print alike.
 */
#include "merge/flv.h"

#include <cstring>
#include <iterator>
#include <string>

namespace flv {

namespace {

// Layout of a tag header's first byte: two reserved top bits, a filter (encryption) bit, then a
// 5-bit tag type.
constexpr uint8_t kReservedBits = 0xc0;
constexpr uint8_t kFilterBit = 0x20;
constexpr uint8_t kTypeBits = 0x1f;

// Sound format 9 in an audio tag's high nibble marks the enhanced form; in video, the top bit of
// the first byte does.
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

// An enhanced tag's FourCC sits big-endian in bytes 1 to 4, after the header byte; with fewer than
// 5 bytes visible the codec is reported as 0.
uint32_t fourCc(const uint8_t* p, size_t available) { return available >= 5 ? readU32(p + 1) : 0; }

// A signed 24-bit composition time at p, when the payload holds it.
int32_t compositionTimeAt(const uint8_t* payload, size_t available, size_t at) {
    // Returns 0 when the three bytes lie past what is visible, so a short payload reads as "shown
    // at its timestamp".
    if (available < at + 3) return 0;
    const uint32_t raw = readU24(payload + at);
    // Sign-extends bit 23 into the top byte: raw 0xfffffe becomes 0xfffffffe, which is -2 ms.
    return static_cast<int32_t>(raw & 0x800000 ? raw | 0xff000000u : raw);
}

// With nothing visible (an empty or filtered payload), the tag stays a non-keyframe Frame with
// codec 0 and dataStart 0.
TagInfo classifyVideo(const uint8_t* payload, size_t available) {
    TagInfo info;
    info.stream = Stream::Video;
    info.role = TagRole::Frame;
    if (available == 0) return info;
    const uint8_t first = payload[0];
    if (first & kVideoExHeader) {
        // In the enhanced form the frame type takes the three bits below the enhanced flag, and
        // the packet type takes the low nibble.
        const uint8_t frameType = (first >> 4) & 0x07;
        const uint8_t packetType = first & 0x0f;
        info.codec = fourCc(payload, available);
        // Command frames keep the Frame role, the FourCC and dataStart 0.
        if (frameType == kFrameCommand) return info;
        // After the byte and its FourCC; in CodedFrames of AVC and HEVC, after a composition time.
        if (packetType == kExSequenceStart || packetType == kExMpeg2TsSequenceStart) {
            info.role = TagRole::DecoderConfig;
            // An MPEG-2 TS descriptor is no configuration record.
            info.dataStart = packetType == kExSequenceStart ? 5 : 0;
        } else if (packetType == kExSequenceEnd) {
            info.role = TagRole::SequenceEnd;
        } else {
            // Only coded-frame packets can be keyframes; other packet types, such as metadata,
            // stay non-key with dataStart 0.
            info.keyframe = frameType == kFrameKey && (packetType == kExCodedFrames || packetType == kExCodedFramesX);
            if (packetType == kExCodedFramesX) info.dataStart = 5;
            // Only AVC and HEVC carry a composition time in CodedFrames; CodedFramesX has none.
            if (packetType == kExCodedFrames) {
                const bool reordered = info.codec == kFourCcAvc || info.codec == kFourCcHevc;
                if (reordered) info.compositionTime = compositionTimeAt(payload, available, 5);
                // 8 is 1 header byte, 4 FourCC bytes and 3 composition-time bytes; other codecs'
                // frames start right after the FourCC, at 5.
                info.dataStart = reordered ? 8 : 5;
            }
        }
        return info;
    }
    // Legacy layout: frame type in the high nibble, codec id in the low one.
    const uint8_t frameType = first >> 4;
    const uint8_t codec = first & 0x0f;
    info.codec = codec;
    // A command frame carries no picture, and its second byte is a command, not a packet type.
    if (frameType == kFrameCommand) return info;
    if (codec == kCodecAvc || codec == kCodecHevc) {
        // Without the packet-type byte the tag stays a plain non-key Frame.
        if (available < 2) return info;
        // After the codec byte, the packet type and the composition time.
        if (payload[1] <= 1) info.dataStart = 5;
        // Packet type 0 is the sequence header, 1 a frame, and 2 the end of sequence. Any higher
        // value falls through as a frame with dataStart left at 0.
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
    // Other legacy video codecs have a single header byte before their data.
    info.keyframe = frameType == kFrameKey;
    info.dataStart = 1;
    return info;
}

// The enhanced form's name of a codec the legacy form names by its id.
uint32_t enhancedName(Stream stream, uint32_t codec) {
    // Pairs each legacy id with the FourCC naming the same codec in the enhanced form, per stream,
    // because the numeric ids of audio and video overlap.
    const struct {
        Stream stream;
        uint32_t legacy, fourCc;
    } kNames[] = {
        {Stream::Video, kCodecAvc, kFourCcAvc},
        {Stream::Video, kCodecHevc, kFourCcHevc},
        {Stream::Audio, kSoundAac, kFourCcAac},
        {Stream::Audio, kSoundMp3, kFourCcMp3},
    };
    for (const auto& name : kNames) {
        if (name.stream == stream && name.legacy == codec) return name.fourCc;
    }
    // Unmatched ids, and FourCCs already, come back unchanged, so sameCodec(Video, 7, kFourCcAvc)
    // maps both to kFourCcAvc and returns true.
    return codec;
}

TagInfo classifyAudio(const uint8_t* payload, size_t available) {
    TagInfo info;
    info.stream = Stream::Audio;
    info.role = TagRole::Frame;
    if (available == 0) return info;
    const uint8_t format = payload[0] >> 4;
    info.codec = format;
    // The enhanced audio packet type sits in the low nibble. Only SequenceStart and CodedFrames
    // get dataStart 5, past the byte and its FourCC; other packet types keep 0.
    if (format == kSoundExHeader) {
        const uint8_t packetType = payload[0] & 0x0f;
        info.codec = fourCc(payload, available);
        if (packetType == kExSequenceStart) info.role = TagRole::DecoderConfig;
        if (packetType == kExSequenceEnd) info.role = TagRole::SequenceEnd;
        if (packetType == kExSequenceStart || packetType == kExCodedFrames) info.dataStart = 5;
    } else if (format == kSoundAac) {
        // After the format byte and the packet type.
        if (available >= 2 && payload[1] <= 1) info.dataStart = 2;
        // AAC packet type 0 is the AudioSpecificConfig; type 1, raw frames, keeps the Frame role.
        if (available >= 2 && payload[1] == 0) info.role = TagRole::DecoderConfig;
    } else {
        // Every other sound format has one header byte before its samples.
        info.dataStart = 1;
    }
    return info;
}

// Reads the bits of an H.264 or H.265 parameter set, the emulation prevention bytes already
// removed. Every read past the end fails and leaves the reader failed.
class BitReader {
public:
    // Keeps a reference, so the string must outlive the reader; each caller holds it in a local
    // that lives as long as the reader.
    explicit BitReader(const std::string& bytes) : bytes_(bytes) {}

    bool bit(uint32_t& value) { return bits(1, value); }
    // Reads most significant bit first into value, so count may be at most 32. A failed read stops
    // where the data ran out.
    bool bits(int count, uint32_t& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (position_ >= bytes_.size() * 8) return false;
            const auto byte = static_cast<uint8_t>(bytes_[position_ / 8]);
            value = (value << 1) | ((byte >> (7 - position_ % 8)) & 1u);
            ++position_;
        }
        return true;
    }
    bool skip(size_t count) {
        // Checks the remaining bits before moving, so a failed skip leaves the position where it
        // was.
        if (bytes_.size() * 8 - position_ < count) return false;
        position_ += count;
        return true;
    }
    // Unsigned exp-Golomb; a code longer than 32 bits is no value a parameter set holds.
    bool ue(uint32_t& value) {
        int zeros = 0;
        uint32_t one = 0;
        for (;;) {
            if (!bit(one)) return false;
            if (one) break;
            // Each leading zero adds one suffix bit; 32 or more zeros would give a value beyond 32
            // bits.
            if (++zeros > 31) return false;
        }
        uint32_t rest = 0;
        if (!bits(zeros, rest)) return false;
        // For bits 00111: zeros = 2, rest = 3, so value = 4 - 1 + 3 = 6. The 64-bit shift keeps
        // zeros = 31 from overflowing.
        value = static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + rest);
        return true;
    }
    bool se(int32_t& value) {
        uint32_t code;
        if (!ue(code)) return false;
        // Maps codes 1, 2, 3, 4 to 1, -1, 2, -2; code 0 gives 0.
        value = code & 1 ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
        return true;
    }

private:
    const std::string& bytes_;
    size_t position_ = 0;
};

// The payload of a NAL unit without its emulation prevention bytes (00 00 03 -> 00 00).
std::string unescape(std::string_view nal) {
    // Bytes 00 00 03 01 become 00 00 01. The output never grows beyond the input, hence the
    // reserve.
    std::string out;
    out.reserve(nal.size());
    int zeros = 0;
    for (char c : nal) {
        const auto byte = static_cast<uint8_t>(c);
        if (zeros >= 2 && byte == 3) {
            // Resetting the count means 00 00 03 00 00 03 loses both 03 bytes, and a 03 right
            // after a removed one is kept.
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(c);
    }
    return out;
}

// Big-endian 16 bits at at; there is no bounds check, so each caller first checks that two bytes
// remain.
uint16_t readU16(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>((static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]));
}

// Pictures larger than this are no pictures: a parameter set that says so is garbled.
constexpr uint32_t kLargestSide = 65536;

// Rejects zero sides as well, since a crop that eats the whole picture is caught before this but a
// parsed 0 width in HEVC is not.
bool sane(uint64_t width, uint64_t height) { return width > 0 && height > 0 && width <= kLargestSide && height <= kLargestSide; }

bool avcSize(std::string_view sps, uint32_t& width, uint32_t& height) {
    // At least the NAL header, profile, constraint and level bytes.
    if (sps.size() < 4) return false;
    const std::string rbsp = unescape(sps.substr(1));  // past the NAL header
    BitReader r(rbsp);
    uint32_t profile, v;
    // Profile, then the constraint flags and level skipped as 16 bits, then the parameter set id.
    if (!r.bits(8, profile) || !r.skip(16) || !r.ue(v)) return false;
    uint32_t chromaFormat = 1, separatePlanes = 0;
    // These profiles carry chroma format, bit depths and scaling lists before the rest; the others
    // imply 4:2:0 (chroma format 1) and no separate planes.
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: {
        if (!r.ue(chromaFormat) || chromaFormat > 3) return false;
        if (chromaFormat == 3 && !r.bit(separatePlanes)) return false;
        uint32_t scalingMatrix;
        // Luma and chroma bit depths, the transform-bypass flag, then the scaling-matrix flag.
        if (!r.ue(v) || !r.ue(v) || !r.bit(v) || !r.bit(scalingMatrix)) return false;
        if (scalingMatrix) {
            // 4:4:4 has twelve lists, others eight; the first six are 4x4 (16 entries), the rest
            // 8x8 (64).
            const int lists = chromaFormat == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                uint32_t present;
                if (!r.bit(present)) return false;
                if (!present) continue;
                const int size = i < 6 ? 16 : 64;
                int32_t last = 8, next = 8;
                for (int j = 0; j < size && next != 0; ++j) {
                    int32_t delta;
                    if (!r.se(delta)) return false;
                    // Wraps into 0..255 even for negative sums: last 8 with delta -10 gives 254. A
                    // 0 ends the list early.
                    next = ((last + delta) % 256 + 256) % 256;
                    if (next != 0) last = next;
                }
            }
        }
        break;
    }
    default:
        break;
    }
    uint32_t pocType;
    // The frame-number width, then the picture-order-count type, which decides what follows.
    if (!r.ue(v) || !r.ue(pocType)) return false;
    if (pocType == 0) {
        if (!r.ue(v)) return false;
    } else if (pocType == 1) {
        int32_t s;
        uint32_t cycle;
        // Type 1: the always-zero flag, two offsets and a cycle length, capped at 255, followed by
        // that many offsets. Only their bits are consumed.
        if (!r.bit(v) || !r.se(s) || !r.se(s) || !r.ue(cycle) || cycle > 255) return false;
        for (uint32_t i = 0; i < cycle; ++i) {
            if (!r.se(s)) return false;
        }
    } else if (pocType != 2) {
        return false;
    }
    uint32_t widthMbs, heightUnits, frameMbsOnly, cropping;
    // Reference-frame count, gaps flag, width in macroblocks minus 1, height in map units minus 1,
    // and the frame-only flag.
    if (!r.ue(v) || !r.bit(v) || !r.ue(widthMbs) || !r.ue(heightUnits) || !r.bit(frameMbsOnly)) return false;
    // Field-capable streams have an extra adaptive-frame-field bit here.
    if (!frameMbsOnly && !r.bit(v)) return false;
    // The direct 8x8 inference flag, then the cropping flag.
    if (!r.bit(v) || !r.bit(cropping)) return false;
    uint32_t left = 0, right = 0, top = 0, bottom = 0;
    if (cropping && (!r.ue(left) || !r.ue(right) || !r.ue(top) || !r.ue(bottom))) return false;
    const uint32_t arrayType = separatePlanes ? 0 : chromaFormat;
    const uint64_t cropX = arrayType == 0 || arrayType == 3 ? 1 : 2;
    // Crop units: 2 for 4:2:0 chroma, doubled again for field coding. For 1920x1080, widthMbs 119
    // gives 1920, and heightUnits 67 with frames only gives 1088; a bottom crop of 4 times 2 cuts
    // 8, leaving 1080.
    const uint64_t cropY = (2 - uint64_t{frameMbsOnly}) * (arrayType == 1 ? 2 : 1);
    const uint64_t fullWidth = (uint64_t{widthMbs} + 1) * 16;
    const uint64_t fullHeight = (2 - uint64_t{frameMbsOnly}) * (uint64_t{heightUnits} + 1) * 16;
    const uint64_t cutX = cropX * (uint64_t{left} + right), cutY = cropY * (uint64_t{top} + bottom);
    // A crop as large as the picture, or a size outside sane, makes the whole parse false and
    // leaves width and height untouched.
    if (cutX >= fullWidth || cutY >= fullHeight || !sane(fullWidth - cutX, fullHeight - cutY)) return false;
    width = static_cast<uint32_t>(fullWidth - cutX);
    height = static_cast<uint32_t>(fullHeight - cutY);
    return true;
}

bool hevcSize(std::string_view sps, uint32_t& width, uint32_t& height) {
    if (sps.size() < 3) return false;
    // The rest of an HEVC SPS sits after a two-byte NAL header, so at least one byte of body is
    // required.
    const std::string rbsp = unescape(sps.substr(2));  // past the two-byte NAL header
    BitReader r(rbsp);
    uint32_t v, subLayers;
    // VPS id (4 bits), sub-layer count minus 1 (3 bits, so at most 7 and the arrays of 8 suffice),
    // then the temporal nesting flag.
    if (!r.bits(4, v) || !r.bits(3, subLayers) || !r.bit(v)) return false;
    if (!r.skip(88) || !r.skip(8)) return false;  // the general profile, tier and level
    uint32_t profilePresent[8] = {}, levelPresent[8] = {};
    for (uint32_t i = 0; i < subLayers; ++i) {
        if (!r.bit(profilePresent[i]) || !r.bit(levelPresent[i])) return false;
    }
    // The presence flags are padded to eight pairs: with one sub-layer, 2 x 7 = 14 reserved bits
    // follow.
    if (subLayers > 0 && !r.skip(2 * (8 - subLayers))) return false;
    for (uint32_t i = 0; i < subLayers; ++i) {
        // Each present sub-layer profile takes 88 bits and each level 8, as the general ones do.
        if ((profilePresent[i] && !r.skip(88)) || (levelPresent[i] && !r.skip(8))) return false;
    }
    uint32_t chromaFormat, separatePlanes = 0, fullWidth, fullHeight, window;
    // The SPS id, then the chroma format, where 3 means 4:4:4 and brings a separate-planes bit.
    if (!r.ue(v) || !r.ue(chromaFormat) || chromaFormat > 3) return false;
    if (chromaFormat == 3 && !r.bit(separatePlanes)) return false;
    // HEVC gives width and height directly in luma samples, then whether a conformance window
    // crops them.
    if (!r.ue(fullWidth) || !r.ue(fullHeight) || !r.bit(window)) return false;
    uint32_t left = 0, right = 0, top = 0, bottom = 0;
    if (window && (!r.ue(left) || !r.ue(right) || !r.ue(top) || !r.ue(bottom))) return false;
    const uint32_t arrayType = separatePlanes ? 0 : chromaFormat;
    const uint64_t unitX = arrayType == 1 || arrayType == 2 ? 2 : 1;
    // 4:2:0 crops in steps of 2 both ways, 4:2:2 only horizontally: 1088 lines with a bottom
    // offset of 4 in 4:2:0 leaves 1080.
    const uint64_t unitY = arrayType == 1 ? 2 : 1;
    const uint64_t cutX = unitX * (uint64_t{left} + right), cutY = unitY * (uint64_t{top} + bottom);
    if (cutX >= fullWidth || cutY >= fullHeight || !sane(fullWidth - cutX, fullHeight - cutY)) return false;
    width = static_cast<uint32_t>(fullWidth - cutX);
    height = static_cast<uint32_t>(fullHeight - cutY);
    return true;
}

// The first sequence parameter set of an AVCDecoderConfigurationRecord.
bool avcRecordSize(std::string_view record, uint32_t& width, uint32_t& height) {
    // Byte 5's low five bits count the SPS units, and zero means there is none to read. Bytes 6-7
    // give the first unit's length, and the unit starts at byte 8.
    if (record.size() < 8 || (static_cast<uint8_t>(record[5]) & 0x1f) == 0) return false;
    const size_t length = readU16(record, 6);
    // Subtracting after the size check avoids wrapping, and it also rejects a length running past
    // the record.
    if (record.size() - 8 < length) return false;
    return avcSize(record.substr(8, length), width, height);
}

// The first sequence parameter set (NAL type 33) of an HEVCDecoderConfigurationRecord.
bool hevcRecordSize(std::string_view record, uint32_t& width, uint32_t& height) {
    // Byte 22 counts the NAL arrays. Each array has a type byte (low 6 bits), a 16-bit unit count,
    // and units that are each a 16-bit length then data.
    constexpr size_t kArrays = 22;
    constexpr uint8_t kSps = 33;
    if (record.size() <= kArrays) return false;
    const size_t arrays = static_cast<uint8_t>(record[kArrays]);
    size_t at = kArrays + 1;
    for (size_t a = 0; a < arrays; ++a) {
        // The remaining bytes are compared, not at plus n, so the test cannot overflow; at never
        // passes record.size().
        if (record.size() - at < 3) return false;
        const uint8_t type = static_cast<uint8_t>(record[at]) & 0x3f;
        const size_t units = readU16(record, at + 1);
        at += 3;
        for (size_t u = 0; u < units; ++u) {
            if (record.size() - at < 2) return false;
            const size_t length = readU16(record, at);
            at += 2;
            if (record.size() - at < length) return false;
            // The first SPS found decides, even when it fails to parse; later ones are not tried.
            if (type == kSps) return hevcSize(record.substr(at, length), width, height);
            at += length;
        }
    }
    return false;
}

}  // namespace

bool pictureSize(std::string_view configTag, uint32_t& width, uint32_t& height) {
    // Both forms put the record at byte 5: after the legacy codec byte, packet type and
    // composition time, or after the enhanced byte and its FourCC.
    constexpr size_t kRecord = 5;
    if (configTag.size() < kRecord) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(configTag.data());
    uint32_t codec = 0;
    // Only an enhanced SequenceStart qualifies; avc1 and hvc1 map to the legacy ids so one parser
    // serves each codec, and any other FourCC leaves codec 0.
    if (bytes[0] & kVideoExHeader) {
        const uint8_t packetType = bytes[0] & 0x0f;
        if (packetType != kExSequenceStart) return false;
        const uint32_t fourCc = readU32(bytes + 1);
        if (fourCc == kFourCcAvc) codec = kCodecAvc;
        if (fourCc == kFourCcHevc) codec = kCodecHevc;
    } else if (bytes[1] == 0) {
        codec = bytes[0] & 0x0f;
    }
    const std::string_view record = configTag.substr(kRecord);
    if (codec == kCodecAvc) return avcRecordSize(record, width, height);
    if (codec == kCodecHevc) return hevcRecordSize(record, width, height);
    return false;
}

bool audioFormat(uint8_t firstByte, std::string_view aacConfigTag, AudioFormat& format) {
    const uint8_t sound = firstByte >> 4;
    if (sound == kSoundExHeader) return false;
    // Rate index from bits 3-2, sample size from bit 1, channels from bit 0: 0xAF reads as AAC,
    // 44100 Hz, 16-bit, stereo.
    static constexpr uint32_t kRates[] = {5512, 11025, 22050, 44100};
    format.sampleRate = kRates[(firstByte >> 2) & 3];
    format.sampleSize = firstByte & 0x02 ? 16 : 8;
    format.stereo = (firstByte & 0x01) != 0;
    // Non-AAC sound, or a config tag too short to hold its bits, keeps the first byte's values.
    if (sound != kSoundAac || aacConfigTag.size() < 4) return true;
    // The AudioSpecificConfig: a 5-bit object type (31: 6 more bits), a 4-bit rate index (15: 24
    // bits of rate) and a 4-bit channel configuration.
    std::string config(aacConfigTag.substr(2));
    BitReader r(config);
    uint32_t objectType, rateIndex, rate = 0, channels;
    // A config cut short keeps the first byte's values but still reports success.
    if (!r.bits(5, objectType) || (objectType == 31 && !r.skip(6)) || !r.bits(4, rateIndex)) return true;
    static constexpr uint32_t kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                             22050, 16000, 12000, 11025, 8000,  7350};
    // Index 15 means an explicit 24-bit rate; indices 13 and 14 leave rate 0, so the first byte's
    // rate stands.
    if (rateIndex == 15) {
        if (!r.bits(24, rate)) return true;
    } else if (rateIndex < sizeof kAacRates / sizeof kAacRates[0]) {
        rate = kAacRates[rateIndex];
    }
    if (!r.bits(4, channels)) return true;
    if (rate > 0) format.sampleRate = rate;
    // Channel configuration 0 means the count is given elsewhere, so stereo keeps its first-byte
    // value.
    if (channels > 0) format.stereo = channels >= 2;
    format.sampleSize = 16;
    return true;
}

// Big-endian: bytes 01 02 03 read as 0x010203.
uint32_t readU24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }
uint32_t readU32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | readU24(p + 1); }

// Writes only the low 24 bits of value, big-endian.
void writeU24(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 16);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value);
}

void writeU32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    writeU24(p + 1, value);
}

// The version byte is not checked; only the signature, the length and the data offset are.
bool parseFileHeader(const uint8_t* data, size_t length, FileHeader& header) {
    if (length < kFileHeaderSize || std::memcmp(data, "FLV", 3) != 0) return false;
    header.version = data[3];
    header.flags = data[4];
    header.dataOffset = readU32(data + 5);
    // An offset below 9 would point into the header itself.
    return header.dataOffset >= kFileHeaderSize;
}

// out must hold kFileHeaderSize bytes.
void writeFileHeader(uint8_t* out, uint8_t flags) {
    std::memcpy(out, "FLV", 3);
    out[3] = 1;
    out[4] = flags;
    writeU32(out + 5, kFileHeaderSize);
}

// p must point at 11 readable bytes; there is no length argument.
bool parseTagHeader(const uint8_t* p, TagHeader& header) {
    if (p[0] & kReservedBits) return false;
    const uint8_t type = p[0] & kTypeBits;
    if (type != kAudio && type != kVideo && type != kScript) return false;
    header.type = type;
    header.filtered = (p[0] & kFilterBit) != 0;
    header.dataSize = readU24(p + 1);
    // The low 24 bits sit at bytes 4-6, the top 8 at byte 7: bytes 00 00 01 01 give 0x01000001.
    header.timestamp = readU24(p + 4) | (uint32_t{p[7]} << 24);
    header.streamId = readU24(p + 8);
    return true;
}

void writeTagHeader(uint8_t* p, const TagHeader& header) {
    // The type is masked to 5 bits, and the reserved bits are always written as zero.
    p[0] = static_cast<uint8_t>((header.type & kTypeBits) | (header.filtered ? kFilterBit : 0));
    writeU24(p + 1, header.dataSize);
    setTimestamp(p, header.timestamp);
    setStreamId(p, header.streamId);
}

void setTimestamp(uint8_t* p, uint32_t timestamp) {
    // 0x01000001 is written as 00 00 01 at bytes 4-6 and 01 at byte 7.
    writeU24(p + 4, timestamp & 0xffffff);
    p[7] = static_cast<uint8_t>(timestamp >> 24);
}

void setStreamId(uint8_t* p, uint32_t streamId) { writeU24(p + 8, streamId); }

TagInfo classify(const TagHeader& header, const uint8_t* payload, size_t available) {
    // Bytes past dataSize belong to whatever follows the payload and must not be classified.
    if (available > header.dataSize) available = header.dataSize;
    // A default TagInfo already means Script stream and Script role.
    if (header.type == kScript) return TagInfo{};
    // An encrypted payload's first bytes are the filter's, not the codec's: it only plays.
    if (header.filtered) available = 0;
    return header.type == kVideo ? classifyVideo(payload, available) : classifyAudio(payload, available);
}

// Both ids go through enhancedName first, so a legacy id and its FourCC compare equal.
bool sameCodec(Stream stream, uint32_t a, uint32_t b) { return enhancedName(stream, a) == enhancedName(stream, b); }

std::string codecName(Stream stream, uint32_t codec) {
    // Indexed by the legacy codec id or sound format; nullptr entries fall back to "codec N".
    static constexpr const char* kVideo[] = {nullptr, nullptr, "Sorenson H.263", "Screen video", "On2 VP6", "On2 VP6 with alpha",
                                             "Screen video 2", "H.264", nullptr, nullptr, nullptr, nullptr, "HEVC"};
    static constexpr const char* kAudio[] = {"PCM", "ADPCM", "MP3", "PCM little-endian", "Nellymoser 16 kHz mono",
                                             "Nellymoser 8 kHz mono", "Nellymoser", "G.711 A-law", "G.711 mu-law", nullptr,
                                             "AAC", "Speex", nullptr, nullptr, "MP3 8 kHz", "device-specific sound"};
    // Legacy ids fit in one byte, so anything larger is taken as a FourCC.
    if (codec > 0xff) {
        const struct {
            uint32_t fourCc;
            const char* name;
        } kEnhanced[] = {{kFourCcAvc, "H.264"}, {kFourCcHevc, "HEVC"}, {kFourCcAv1, "AV1"}, {0x76703039, "VP9"},
                         {kFourCcAac, "AAC"}, {kFourCcMp3, "MP3"}, {0x4f707573, "Opus"}, {0x664c6143, "FLAC"},
                         {0x61632d33, "AC-3"}, {0x65632d33, "E-AC-3"}};
        for (const auto& known : kEnhanced) {
            if (known.fourCc == codec) return known.name;
        }
        std::string letters;
        // Takes the letters high byte first, as the FourCC is stored, with non-printable bytes
        // shown as '?'.
        for (int shift = 24; shift >= 0; shift -= 8) {
            const char letter = static_cast<char>((codec >> shift) & 0xff);
            letters += letter >= 0x20 && letter < 0x7f ? letter : '?';
        }
        return letters;
    }
    const char* name = nullptr;
    if (stream == Stream::Video && codec < std::size(kVideo)) name = kVideo[codec];
    if (stream == Stream::Audio && codec < std::size(kAudio)) name = kAudio[codec];
    // An unknown legacy id prints as, for example, "codec 13".
    return name ? name : "codec " + std::to_string(codec);
}

bool namesOnMetaData(std::string_view payload) {
    // A string marker and a 16-bit length before the name.
    static constexpr char kName[] = "\x02\x00\x0aonMetaData";
    // sizeof minus 1 drops only the terminating NUL and keeps the embedded zero byte. A shorter
    // payload yields a shorter substring, which then fails to compare equal.
    return payload.substr(0, sizeof kName - 1) == std::string_view(kName, sizeof kName - 1);
}

}  // namespace flv
