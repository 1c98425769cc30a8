// The FLV layer's byte rules and AMF0, on hand-made bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "merge/amf0.h"
#include "merge/flv.h"

namespace {

// Builds a string from small integers, each narrowed to one char, so a test can spell raw bytes
// including zeros and values above 127; for example {0xaf, 0} gives a two-byte string.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out.push_back(static_cast<char>(value));
    return out;
}

// Views a string's storage as unsigned bytes for the flv parsers. The pointer is only good while
// the string lives, so callers pass named strings or temporaries used within the same full
// expression.
const uint8_t* data(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// Nine bytes make the whole header: the signature, a version byte, a flags byte, then the data
// offset as a big-endian 32-bit number (0, 0, 0, 9 reads as 9).
TEST(FlvHeader, ReadsSignatureFlagsAndDataOffset) {
    flv::FileHeader header;
    ASSERT_TRUE(flv::parseFileHeader(data(bytes({'F', 'L', 'V', 1, 5, 0, 0, 0, 9})), 9, header));
    EXPECT_EQ(header.flags, 5);
    EXPECT_EQ(header.dataOffset, 9u);

    struct Case {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"short", bytes({'F', 'L', 'V', 1, 5, 0, 0, 0})},
        {"signature", bytes({'F', 'L', 'W', 1, 5, 0, 0, 0, 9})},
        {"offset inside the header", bytes({'F', 'L', 'V', 1, 5, 0, 0, 0, 8})},
        {"not FLV at all", std::string("<html><body>")},
    };
    // Every case must be refused on its own, and the streamed label names the case that fails.
    // Eight bytes are one short of the header, and an offset of 8 would point back inside the nine
    // header bytes.
    for (const Case& c : refused) {
        EXPECT_FALSE(flv::parseFileHeader(data(c.bytes), c.bytes.size(), header)) << c.what;
    }
}

// The first byte 0x29 is 0x20 | 0x09: the low five bits give the video type and bit 5 the filter
// flag. Three bytes of data size follow, then the lower three timestamp bytes, the extension byte
// and three stream ID bytes.
TEST(FlvTagHeader, ReadsEveryFieldAndWritesThemBack) {
    const std::string raw = bytes({0x29, 0x01, 0x02, 0x03, 0xaa, 0xbb, 0xcc, 0x7f, 0, 0, 0});
    flv::TagHeader header;
    ASSERT_TRUE(flv::parseTagHeader(data(raw), header));
    EXPECT_EQ(header.type, flv::kVideo);
    EXPECT_TRUE(header.filtered);
    EXPECT_EQ(header.dataSize, 0x010203u);
    EXPECT_EQ(header.timestamp, 0x7faabbccu);  // the extension byte is the upper 8 bits
    uint8_t written[11];
    flv::writeTagHeader(written, header);
    // Writing the parsed fields back must give the same eleven bytes, including the zero stream
    // ID.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(written), 11), raw);

    flv::setTimestamp(written, 0x01000000);  // 2^24 ms: only the extension byte holds it
    // Bytes 4 to 7 are the lower three timestamp bytes and then the extension. 0x01000000 leaves
    // the lower 24 bits at zero and puts 1 in byte 7.
    EXPECT_EQ(bytes({written[4], written[5], written[6], written[7]}), bytes({0, 0, 0, 1}));
}

// 0x00, 0x07, 0x0a and 0x13 name types 0, 7, 10 and 19 in the low five bits. 0x48 and 0x88 name
// type 8 but set bit 6 or bit 7 above the filter flag.
TEST(FlvTagHeader, RefusesUnknownTypesAndReservedBits) {
    for (int first : {0x00, 0x07, 0x0a, 0x13, 0x48, 0x88}) {
        flv::TagHeader header;
        const std::string raw = bytes({first, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_FALSE(flv::parseTagHeader(data(raw), header)) << first;
    }
}

// In the legacy video byte, the high nibble is the frame type (1 key, 2 inter, 5 command) and the
// low nibble is the codec. For AVC and HEVC the next byte says configuration (0), frame (1) or end
// (2). In the enhanced form bit 7 is set, bits 4 to 6 hold the frame type and the low nibble the
// packet type. For example, 0x93 = 0x80 | 1 << 4 | 3 is a key CodedFramesX.
TEST(FlvClassify, TellsConfigurationsEndsAndKeyframesInBothForms) {
    struct Case {
        const char* what;
        int type;
        std::string payload;
        flv::TagRole role;
        bool keyframe;
    } cases[] = {
        {"AVC sequence header", 9, bytes({0x17, 0, 0, 0, 0}), flv::TagRole::DecoderConfig, false},
        {"AVC keyframe", 9, bytes({0x17, 1, 0, 0, 0}), flv::TagRole::Frame, true},
        {"AVC inter frame", 9, bytes({0x27, 1, 0, 0, 0}), flv::TagRole::Frame, false},
        {"AVC end of sequence", 9, bytes({0x17, 2, 0, 0, 0}), flv::TagRole::SequenceEnd, false},
        {"HEVC sequence header", 9, bytes({0x1c, 0, 0, 0, 0}), flv::TagRole::DecoderConfig, false},
        {"command frame", 9, bytes({0x57, 0}), flv::TagRole::Frame, false},
        {"H.263 keyframe", 9, bytes({0x12}), flv::TagRole::Frame, true},
        {"empty video", 9, std::string(), flv::TagRole::Frame, false},
        {"enhanced SequenceStart hvc1", 9, bytes({0x90, 'h', 'v', 'c', '1'}), flv::TagRole::DecoderConfig, false},
        {"enhanced CodedFramesX key", 9, bytes({0x93, 'a', 'v', '0', '1'}), flv::TagRole::Frame, true},
        {"enhanced CodedFrames inter", 9, bytes({0xa1, 'a', 'v', '0', '1'}), flv::TagRole::Frame, false},
        {"enhanced SequenceEnd", 9, bytes({0x92, 'h', 'v', 'c', '1'}), flv::TagRole::SequenceEnd, false},
        {"AAC AudioSpecificConfig", 8, bytes({0xaf, 0, 0x12, 0x10}), flv::TagRole::DecoderConfig, false},
        {"AAC raw", 8, bytes({0xaf, 1, 0x21}), flv::TagRole::Frame, false},
        {"MP3", 8, bytes({0x2f, 0xff}), flv::TagRole::Frame, false},
        {"enhanced audio SequenceStart Opus", 8, bytes({0x90, 'O', 'p', 'u', 's'}), flv::TagRole::DecoderConfig, false},
        {"script", 18, bytes({2, 0, 1, 'x'}), flv::TagRole::Script, false},
    };
    for (const Case& c : cases) {
        flv::TagHeader header;
        // Only the type and size are set here, and the size always matches the payload handed in,
        // so the expected role and keyframe flag come from the payload's bytes.
        header.type = static_cast<uint8_t>(c.type);
        header.dataSize = static_cast<uint32_t>(c.payload.size());
        const flv::TagInfo info = flv::classify(header, data(c.payload), c.payload.size());
        EXPECT_EQ(info.role, c.role) << c.what;
        EXPECT_EQ(info.keyframe, c.keyframe) << c.what;
    }
}

// With the filter flag set, bytes that would read as an AVC sequence header must come back as a
// plain frame with no keyframe.
TEST(FlvClassify, AnEncryptedPayloadOnlyPlays) {
    flv::TagHeader header;
    header.type = flv::kVideo;
    header.filtered = true;
    const std::string payload = bytes({0x17, 0, 0, 0, 0});
    header.dataSize = 5;
    const flv::TagInfo info = flv::classify(header, data(payload), 5);
    EXPECT_EQ(info.role, flv::TagRole::Frame);
    EXPECT_FALSE(info.keyframe);
}

// Builds a Number value for the AMF0 tests.
amf0::Value number(double value) {
    amf0::Value made;
    made.type = amf0::Type::Number;
    made.number = value;
    return made;
}

// A String's 16-bit length tops out at 0xffff, so longer text gets the LongString type. For
// example, the 70000-character text below becomes a LongString.
amf0::Value text(std::string value) {
    amf0::Value made;
    made.type = value.size() > 0xffff ? amf0::Type::LongString : amf0::Type::String;
    made.text = std::move(value);
    return made;
}

// Writes one value, reads it back from the written bytes and checks that nothing is left over. The
// EXPECTs only record a failure, so the caller's comparison still runs on whatever was read.
amf0::Value roundTrip(const amf0::Value& value) {
    amf0::Writer writer;
    writer.value(value);
    amf0::Reader reader(writer.bytes());
    amf0::Value back;
    EXPECT_TRUE(reader.readValue(back));
    EXPECT_EQ(reader.remaining(), 0u);
    return back;
}

// Turns each pair of hex digits into one byte. The i + 1 < size bound drops an odd trailing digit.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Decoder configurations as x264 and x265 write them (the HEVC records cut to their parameter
// sets), wrapped as legacy and as enhanced tags.
TEST(FlvPictureSize, ReadsTheSequenceParameterSetWithItsCropping) {
    // Tag heads that are put in front of the configuration records. The legacy HEVC head used
    // below matches the HEVC sequence header bytes in the classify table.
    const std::string avc = "17000000";
    const std::string hevcEnhanced = "9068766331";
    const std::string hevc322x182 =
        "0101600000009000000000003cf000fcfdf8f800000f03200001001840010c01ffff01600000030090000003000003003c9598092100"
        "01002a42010101600000030090000003000003003ca00a480b9c9596566924caf0168080000003008000000c8422000100074401c172"
        "b46240";
    const std::string hevc1280x720yuv422 =
        "0104080000009d08000000005df000fcfef8f800000f03200001001740010c01ffff0408000003009d0800000300005d959809210001"
        "002a4201010408000003009d0800000300005db00280802d165959a4932bc05a02000003000200000300321022000100074401c172b4"
        "6240";
    struct Case {
        const char* what;
        std::string tag;
        uint32_t width, height;
    } cases[] = {
        {"AVC 4:2:0, bottom cropped",
         avc + "000164000cffe1001a6764000cacd941419f9f011000000300100000030320f142996001000668ebe3cb22c0fdf8f800", 320, 180},
        {"AVC interlaced: field pairs",
         avc + "0001640028ffe1001a67640028acd94078044fde0220000003002000000643e2c5b2c001000668fba3cb22c0fdf8f800", 1920, 1080},
        {"AVC 4:4:4 high profile, cropped on two sides",
         avc + "0001f4000dffe1001b67f4000d919b282a33c7c5e022000003000200000300641e28532c01000668ebe3c44844fff8f800", 322, 182},
        {"HEVC enhanced, conformance window", hevcEnhanced + hevc322x182, 322, 182},
        {"HEVC legacy codec id, 4:2:2", "1c00000000" + hevc1280x720yuv422, 1280, 720},
    };
    // Each whole payload must give exactly the listed picture size.
    for (const Case& c : cases) {
        uint32_t width = 0, height = 0;
        EXPECT_TRUE(flv::pictureSize(fromHex(c.tag), width, height)) << c.what;
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
        // A payload cut anywhere says nothing, or the same once its SPS is whole, and is never
        // read past (each cut is a buffer of its own length under ASan).
        const std::string whole = fromHex(c.tag);
        // Every proper prefix is tried, from the empty payload up to one byte short of the whole.
        for (size_t length = 0; length < whole.size(); ++length) {
            const std::vector<char> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            uint32_t w = 0, h = 0;
            if (flv::pictureSize(std::string_view(cut.data(), cut.size()), w, h)) {
                EXPECT_EQ(w, c.width) << c.what << " cut at " << length;
                EXPECT_EQ(h, c.height) << c.what << " cut at " << length;
            }
        }
    }
    // The same output variables are reused. For these refusals only the return value is checked.
    uint32_t width = 0, height = 0;
    EXPECT_FALSE(flv::pictureSize(fromHex("2700000000"), width, height));    // an AVC frame, not its configuration
    EXPECT_FALSE(flv::pictureSize(fromHex("1200"), width, height));          // Sorenson H.263: no record
    EXPECT_FALSE(flv::pictureSize(fromHex("1700000000010000ffe1"), width, height));  // a record with no SPS bytes
}

// In the first byte, the high nibble is the format, bits 2 to 3 pick 5512, 11025, 22050 or 44100
// Hz, bit 1 picks 8 or 16 bits, and bit 0 picks stereo; 0x2a gives MP3, 22050 Hz, 16-bit, mono.
// For AAC with a configuration, 0x11 0x88 splits into object type 2, rate index 3 (48000) and one
// channel. A configuration cut short falls back to what the first byte claims.
TEST(FlvAudioFormat, TheFirstByteOrTheAacConfiguration) {
    struct Case {
        const char* what;
        int first;
        std::string config;
        bool known;
        uint32_t rate;
        bool stereo;
        uint32_t size;
    } cases[] = {
        {"MP3 22 kHz 16-bit mono", 0x2a, "", true, 22050, false, 16},
        {"PCM 5.5 kHz 8-bit stereo", 0x01, "", true, 5512, true, 8},
        {"AAC frame before its configuration: what the byte claims", 0xaf, "", true, 44100, true, 16},
        {"AAC LC 48 kHz mono", 0xaf, bytes({0xaf, 0, 0x11, 0x88}), true, 48000, false, 16},
        {"AAC LC 22.05 kHz stereo", 0xaf, bytes({0xaf, 0, 0x13, 0x90}), true, 22050, true, 16},
        {"AAC with an explicit rate", 0xaf, bytes({0xaf, 0, 0x17, 0x80, 0x1f, 0x40, 0x08}), true, 16000, false, 16},
        {"AAC configuration cut short", 0xaf, bytes({0xaf, 0, 0x11}), true, 44100, true, 16},
        {"enhanced audio", 0x90, "", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        flv::AudioFormat format;
        // The config argument is the whole tag payload, its first two bytes included. When nothing
        // is known, the format fields are not looked at.
        EXPECT_EQ(flv::audioFormat(static_cast<uint8_t>(c.first), c.config, format), c.known) << c.what;
        if (!c.known) continue;
        EXPECT_EQ(format.sampleRate, c.rate) << c.what;
        EXPECT_EQ(format.stereo, c.stereo) << c.what;
        EXPECT_EQ(format.sampleSize, c.size) << c.what;
    }
}

// Covers NaN, a date with a negative timezone, an empty key, a text past 0xffff bytes, and an
// Object nested inside an ECMA array inside an Object.
TEST(Amf0, EveryTypeReadsBackAsWritten) {
    amf0::Value object;
    object.type = amf0::Type::Object;
    amf0::Value date;
    date.type = amf0::Type::Date;
    date.number = 1.5e12;
    date.timezone = -60;
    amf0::Value flag;
    flag.type = amf0::Type::Boolean;
    flag.boolean = true;
    amf0::Value strict;
    strict.type = amf0::Type::StrictArray;
    strict.elements = {number(1), amf0::Value(), text("x")};
    amf0::Value nul;
    nul.type = amf0::Type::Null;
    amf0::Value ecma;
    ecma.type = amf0::Type::EcmaArray;
    ecma.properties = {{"times", strict}, {"nested", object}};
    object.properties = {{"n", number(std::numeric_limits<double>::quiet_NaN())},
                         {"when", date},
                         {"yes", flag},
                         {"", nul},
                         {"long", text(std::string(70000, 'L'))},
                         {"ecma", ecma}};
    // A LongString that holds short text, so the round trip must keep the type it was given rather
    // than pick one by length.
    amf0::Value shortLong;
    shortLong.type = amf0::Type::LongString;
    shortLong.text = "short but long";
    // Each value goes through its own writer and reader.
    for (const amf0::Value& value : {object, ecma, strict, date, shortLong}) EXPECT_EQ(roundTrip(value), value);
}

TEST(Amf0, ReadsTheBytesOfOtherWriters) {
    // An ECMA array whose count says 5 and that ends at the payload's end without its marker.
    const std::string unterminated = bytes({8, 0, 0, 0, 5, 0, 1, 'a', 0, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0});
    amf0::Reader reader(unterminated);
    amf0::Value value;
    ASSERT_TRUE(reader.readValue(value));
    ASSERT_EQ(value.properties.size(), 1u);
    EXPECT_EQ(value.properties[0].first, "a");
    EXPECT_EQ(value.properties[0].second.number, 1.0);
}

TEST(Amf0, RefusesBytesThatLie) {
    std::string deep;
    // Each pass adds a strict array that holds one element, giving kMaxDepth + 2 nested arrays
    // around a final Null marker.
    for (int i = 0; i <= amf0::kMaxDepth + 1; ++i) deep += bytes({10, 0, 0, 0, 1});
    deep += bytes({5});
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"number cut short", bytes({0, 0x3f, 0xf0})},
        {"string longer than the bytes", bytes({2, 0, 9, 'a', 'b'})},
        {"long string longer than the bytes", bytes({12, 0xff, 0xff, 0xff, 0xff, 'a'})},
        {"strict array counting more than the bytes hold", bytes({10, 0x7f, 0xff, 0xff, 0xff, 5})},
        {"object without its end", bytes({3, 0, 1, 'a', 5})},
        {"object end as a value", bytes({9})},
        {"movie clip", bytes({4})},
        {"unknown marker", bytes({0x42})},
        {"nesting too deep", deep},
    };
    // Both readValue and skipValue must refuse every case, each on a fresh reader.
    for (const Case& c : cases) {
        amf0::Reader reader(c.bytes);
        amf0::Value value;
        EXPECT_FALSE(reader.readValue(value)) << c.what;
        amf0::Reader skipper(c.bytes);
        EXPECT_FALSE(skipper.skipValue()) << c.what;
    }
}

}  // namespace
