#include "merge/mp4_entry.h"

#include <algorithm>
#include <vector>

#include "merge/flv.h"

namespace merge::mp4 {

void putU8(std::string& out, uint32_t value) { out += static_cast<char>(value & 0xff); }
void putU16(std::string& out, uint32_t value) {
    putU8(out, value >> 8);
    putU8(out, value);
}
void putU32(std::string& out, uint32_t value) {
    putU16(out, value >> 16);
    putU16(out, value);
}
void putU64(std::string& out, uint64_t value) {
    putU32(out, static_cast<uint32_t>(value >> 32));
    putU32(out, static_cast<uint32_t>(value));
}
void putType(std::string& out, const char (&type)[5]) { out.append(type, 4); }

namespace {

// Reads bits from the front of a byte string; a read past the end fails and stays failed.
class Bits {
public:
    explicit Bits(std::string_view bytes) : bytes_(bytes) {}
    uint32_t read(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (position_ >= bytes_.size() * 8) {
                failed_ = true;
                return 0;
            }
            value = (value << 1) | ((static_cast<uint8_t>(bytes_[position_ / 8]) >> (7 - position_ % 8)) & 1u);
            ++position_;
        }
        return value;
    }
    // AV1's variable-length code.
    uint32_t uvlc() {
        int zeros = 0;
        while (!failed_ && read(1) == 0) {
            if (++zeros >= 32) return 0;
        }
        return zeros == 0 ? 0 : read(zeros) + ((1u << zeros) - 1);
    }
    bool failed() const { return failed_; }

private:
    std::string_view bytes_;
    size_t position_ = 0;
    bool failed_ = false;
};

// The largest picture an AV1 sequence header allows, which is the picture of a stream that does
// not change its size.
bool av1SequenceSize(std::string_view header, uint32_t& width, uint32_t& height) {
    Bits bits(header);
    bits.read(3);  // seq_profile
    bits.read(1);  // still_picture
    if (bits.read(1)) {
        bits.read(5);  // the one level of a reduced still picture header
    } else {
        bool decoderModel = false;
        uint32_t bufferDelayLength = 0;
        if (bits.read(1)) {  // timing_info
            bits.read(32);
            bits.read(32);
            if (bits.read(1)) bits.uvlc();
            decoderModel = bits.read(1) != 0;
            if (decoderModel) {
                bufferDelayLength = bits.read(5) + 1;
                bits.read(32);
                bits.read(5);
                bits.read(5);
            }
        }
        const bool initialDisplayDelay = bits.read(1) != 0;
        const uint32_t operatingPoints = bits.read(5) + 1;
        for (uint32_t point = 0; point < operatingPoints && !bits.failed(); ++point) {
            bits.read(12);
            if (bits.read(5) > 7) bits.read(1);
            if (decoderModel && bits.read(1)) {
                bits.read(static_cast<int>(bufferDelayLength));
                bits.read(static_cast<int>(bufferDelayLength));
                bits.read(1);
            }
            if (initialDisplayDelay && bits.read(1)) bits.read(4);
        }
    }
    const int widthBits = static_cast<int>(bits.read(4)) + 1;
    const int heightBits = static_cast<int>(bits.read(4)) + 1;
    width = bits.read(widthBits) + 1;
    height = bits.read(heightBits) + 1;
    return !bits.failed();
}

// The sequence header among an AV1CodecConfigurationRecord's OBUs.
bool av1RecordSize(std::string_view record, uint32_t& width, uint32_t& height) {
    constexpr size_t kFixed = 4;
    constexpr uint32_t kSequenceHeader = 1;
    size_t at = kFixed;
    while (at < record.size()) {
        const auto header = static_cast<uint8_t>(record[at++]);
        if (header & 0x04) ++at;  // the extension byte
        uint64_t size = record.size() - std::min(at, record.size());
        if (header & 0x02) {
            size = 0;
            for (int shift = 0;; shift += 7) {
                if (at >= record.size() || shift > 56) return false;
                const auto byte = static_cast<uint8_t>(record[at++]);
                size |= static_cast<uint64_t>(byte & 0x7f) << shift;
                if (!(byte & 0x80)) break;
            }
        }
        if (at > record.size() || size > record.size() - at) return false;
        if (((header >> 3) & 0x0f) == kSequenceHeader) {
            return av1SequenceSize(record.substr(at, static_cast<size_t>(size)), width, height);
        }
        at += static_cast<size_t>(size);
    }
    return false;
}

struct Mp3Header {
    int version = 0;  // 1: MPEG-1, 2: MPEG-2, 25: MPEG-2.5
    int layer = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t samples = 0;  // a frame's
    int64_t length = 0;    // of the frame in bytes, 0 for a free bit rate
};

bool parseMp3(const uint8_t* p, size_t available, Mp3Header& header) {
    if (available < 4 || p[0] != 0xff || (p[1] & 0xe0) != 0xe0) return false;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
    header.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    header.layer = 4 - layerBits;
    static constexpr uint32_t kRates[] = {44100, 48000, 32000};
    header.rate = kRates[rateIndex] / (header.version == 1 ? 1 : header.version == 2 ? 2 : 4);
    header.channels = (p[3] >> 6) == 3 ? 1 : 2;
    static constexpr uint16_t kBitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2 layers II, III
    };
    const int table = header.version == 1 ? header.layer - 1 : header.layer == 1 ? 3 : 4;
    const int64_t bitrate = int64_t{kBitrates[table][bitrateIndex]} * 1000;
    const int64_t padding = (p[2] >> 1) & 1;
    if (header.layer == 1) {
        header.samples = 384;
        header.length = (12 * bitrate / header.rate + padding) * 4;
    } else {
        const bool half = header.layer == 3 && header.version != 1;
        header.samples = half ? 576 : 1152;
        header.length = (half ? 72 : 144) * bitrate / header.rate + padding;
    }
    return true;
}

// An MPEG-4 descriptor's tag and length (the length in the four-byte form).
void putDescriptor(std::string& out, uint8_t tag, size_t length) {
    putU8(out, tag);
    putU8(out, 0x80 | ((length >> 21) & 0x7f));
    putU8(out, 0x80 | ((length >> 14) & 0x7f));
    putU8(out, 0x80 | ((length >> 7) & 0x7f));
    putU8(out, length & 0x7f);
}

std::string box(const char (&type)[5], const std::string& body) {
    std::string out;
    putU32(out, static_cast<uint32_t>(8 + body.size()));
    putType(out, type);
    return out + body;
}

std::string esds(const Description& description, const AudioRates& rates) {
    std::string specific;
    if (!description.config.empty()) {
        putDescriptor(specific, 0x05, description.config.size());
        specific += description.config;
    }
    std::string decoderConfig;
    putU8(decoderConfig, description.objectType);
    putU8(decoderConfig, 0x15);  // an audio stream
    putU8(decoderConfig, rates.largestSample >> 16);
    putU16(decoderConfig, rates.largestSample & 0xffff);
    putU32(decoderConfig, rates.maxBitrate);
    putU32(decoderConfig, rates.averageBitrate);
    decoderConfig += specific;
    std::string es;
    putU16(es, 0);  // ES_ID
    putU8(es, 0);
    putDescriptor(es, 0x04, decoderConfig.size());
    es += decoderConfig;
    putDescriptor(es, 0x06, 1);
    putU8(es, 0x02);  // the predefined SL configuration of MP4 files
    std::string body;
    putU32(body, 0);  // version and flags
    putDescriptor(body, 0x03, es.size());
    body += es;
    return box("esds", body);
}

}  // namespace

bool describeVideo(Kind kind, std::string_view record, Description& out) {
    out = Description();
    out.kind = kind;
    out.config = std::string(record);
    if (kind == Kind::Av1) {
        // The marker bit and version 1, then what the sequence header says.
        // A sequence header among its OBUs tells the picture size a player sets up for.
        if (record.size() < 4 || static_cast<uint8_t>(record[0]) != 0x81) return false;
        return av1RecordSize(record, out.width, out.height) && out.width > 0 && out.height > 0;
    }
    // A record a decoder can start from: version 1, every parameter set inside it (a sequence
    // and a picture parameter set at least, for AVC), and a picture size its sequence parameter
    // set tells. A record cut short or made up is no configuration: the frames keep the last
    // one that was.
    if (record.size() < (kind == Kind::Avc ? 7u : 23u) || record[0] != 1 || !wholeRecord(out)) return false;
    std::string tag(kind == Kind::Avc ? "\x17\x00\x00\x00\x00" : "\x1c\x00\x00\x00\x00", 5);
    tag += record;
    return flv::pictureSize(tag, out.width, out.height) && out.width > 0 && out.height > 0;
}

bool describeAac(std::string_view config, Description& out) {
    out = Description();
    out.kind = Kind::Aac;
    out.config = std::string(config);
    out.objectType = 0x40;  // MPEG-4 audio
    Bits bits(config);
    auto objectType = [&]() {
        const uint32_t type = bits.read(5);
        return type == 31 ? 32 + bits.read(6) : type;
    };
    static constexpr uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                          16000, 12000, 11025, 8000,  7350};
    auto rate = [&]() {
        const uint32_t index = bits.read(4);
        return index == 15 ? bits.read(24) : index < std::size(kRates) ? kRates[index] : 0;
    };
    uint32_t type = objectType();
    out.rate = rate();
    out.channels = bits.read(4);
    if (type == 5 || type == 29) {
        // Spectral band replication signalled: the rate read is the core's, whose frames count.
        rate();
        type = objectType();
    }
    const bool shortFrames = bits.read(1) != 0;  // the GASpecificConfig's frameLengthFlag
    out.samplesPerFrame = shortFrames ? 960 : 1024;
    if (out.channels == 0 || out.channels > 7) out.channels = 2;
    return !bits.failed() && out.rate != 0 && type != 0;
}

bool describeMp3(std::string_view data, Description& out) {
    Mp3Header header;
    if (!parseMp3(reinterpret_cast<const uint8_t*>(data.data()), data.size(), header)) return false;
    out = Description();
    out.kind = Kind::Mp3;
    out.rate = header.rate;
    out.channels = header.channels;
    out.samplesPerFrame = header.samples;
    // MPEG-1 audio, or the lower rates of MPEG-2 (and 2.5).
    out.objectType = header.version == 1 ? 0x6b : 0x69;
    return true;
}

int64_t mp3Frames(std::string_view data) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    int64_t frames = 0;
    size_t at = 0;
    Mp3Header header;
    while (parseMp3(bytes + at, data.size() - at, header) && header.length > 0) {
        ++frames;
        if (static_cast<uint64_t>(header.length) >= data.size() - at) break;
        at += static_cast<size_t>(header.length);
    }
    return std::max<int64_t>(frames, 1);
}

int nalLengthSize(const Description& description) {
    const std::string& record = description.config;
    const size_t at = description.kind == Kind::Avc ? 4 : 21;
    return record.size() > at ? (static_cast<uint8_t>(record[at]) & 3) + 1 : 4;
}

namespace {

// The NAL units of an AVC or HEVC record, each after its 16-bit length, and for AVC how many are
// sequence and how many picture parameter sets. False where a count or a unit runs past the
// record's end.
struct RecordUnits {
    std::vector<std::string_view> units;
    size_t sequenceSets = 0, pictureSets = 0;
};

bool recordUnits(const Description& description, RecordUnits& out) {
    const std::string_view record = description.config;
    size_t at = 0;
    auto units = [&](size_t count) {
        for (; count > 0; --count) {
            if (at + 2 > record.size()) return false;
            const size_t length = (size_t{static_cast<uint8_t>(record[at])} << 8) | static_cast<uint8_t>(record[at + 1]);
            at += 2;
            if (length > record.size() - at) return false;
            out.units.push_back(record.substr(at, length));
            at += length;
        }
        return true;
    };
    if (description.kind == Kind::Avc) {
        // The sequence parameter sets after the fixed bytes, then the picture parameter sets.
        at = 5;
        if (at >= record.size()) return false;
        out.sequenceSets = static_cast<uint8_t>(record[at++]) & 0x1f;
        if (!units(out.sequenceSets) || at >= record.size()) return false;
        out.pictureSets = static_cast<uint8_t>(record[at++]);
        return units(out.pictureSets);
    }
    if (description.kind != Kind::Hevc) return false;
    // Arrays of NAL units by type after the 22 fixed bytes and their count.
    at = 22;
    if (at >= record.size()) return false;
    for (size_t arrays = static_cast<uint8_t>(record[at++]); arrays > 0; --arrays) {
        if (at + 3 > record.size()) return false;
        const size_t count = (size_t{static_cast<uint8_t>(record[at + 1])} << 8) | static_cast<uint8_t>(record[at + 2]);
        at += 3;
        if (!units(count)) return false;
    }
    return true;
}

}  // namespace

std::string parameterSets(const Description& description, int lengthSize) {
    RecordUnits record;
    if (!recordUnits(description, record)) return std::string();
    std::string out;
    for (std::string_view unit : record.units) {
        if (lengthSize < 4 && unit.size() >> (8 * lengthSize) != 0) return std::string();
        for (int shift = 8 * (lengthSize - 1); shift >= 0; shift -= 8) putU8(out, static_cast<uint32_t>(unit.size() >> shift));
        out += unit;
    }
    return out;
}

bool wholeRecord(const Description& description) {
    RecordUnits record;
    return recordUnits(description, record) &&
           (description.kind != Kind::Avc || (record.sequenceSets > 0 && record.pictureSets > 0));
}

std::string sampleEntry(const Description& description, const AudioRates& rates, bool inBand) {
    std::string body(6, '\0');
    putU16(body, 1);  // the one data reference: this file
    if (description.kind == Kind::Aac || description.kind == Kind::Mp3) {
        body.append(8, '\0');
        putU16(body, description.channels);
        putU16(body, 16);
        putU32(body, 0);
        putU32(body, description.rate <= 0xffff ? description.rate << 16 : 0);
        return box("mp4a", body + esds(description, rates));
    }
    body.append(16, '\0');
    putU16(body, description.width);
    putU16(body, description.height);
    putU32(body, 0x00480000);  // 72 dpi
    putU32(body, 0x00480000);
    putU32(body, 0);
    putU16(body, 1);  // one frame a sample
    body.append(32, '\0');
    putU16(body, 0x0018);
    putU16(body, 0xffff);
    switch (description.kind) {
    case Kind::Avc:
        return box(inBand ? "avc3" : "avc1", body + box("avcC", description.config));
    case Kind::Hevc:
        return box(inBand ? "hev1" : "hvc1", body + box("hvcC", description.config));
    default:
        return box("av01", body + box("av1C", description.config));
    }
}

}  // namespace merge::mp4
