// The FLV layer's byte rules and AMF0, on hand-made bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "merge/amf0.h"
#include "merge/flv.h"

namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out.push_back(static_cast<char>(value));
    return out;
}

const uint8_t* data(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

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
    for (const Case& c : refused) {
        EXPECT_FALSE(flv::parseFileHeader(data(c.bytes), c.bytes.size(), header)) << c.what;
    }
}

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
    EXPECT_EQ(std::string(reinterpret_cast<char*>(written), 11), raw);

    flv::setTimestamp(written, 0x01000000);  // 2^24 ms: only the extension byte holds it
    EXPECT_EQ(bytes({written[4], written[5], written[6], written[7]}), bytes({0, 0, 0, 1}));
}

TEST(FlvTagHeader, RefusesUnknownTypesAndReservedBits) {
    for (int first : {0x00, 0x07, 0x0a, 0x13, 0x48, 0x88}) {
        flv::TagHeader header;
        const std::string raw = bytes({first, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_FALSE(flv::parseTagHeader(data(raw), header)) << first;
    }
}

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
        header.type = static_cast<uint8_t>(c.type);
        header.dataSize = static_cast<uint32_t>(c.payload.size());
        const flv::TagInfo info = flv::classify(header, data(c.payload), c.payload.size());
        EXPECT_EQ(info.role, c.role) << c.what;
        EXPECT_EQ(info.keyframe, c.keyframe) << c.what;
    }
}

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

amf0::Value roundTrip(const amf0::Value& value) {
    amf0::Writer writer;
    writer.value(value);
    amf0::Reader reader(writer.bytes());
    amf0::Value back;
    EXPECT_TRUE(reader.readValue(back));
    EXPECT_EQ(reader.remaining(), 0u);
    return back;
}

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
    strict.elements = {amf0::Value::makeNumber(1), amf0::Value(), amf0::Value::makeString("x")};
    amf0::Value nul;
    nul.type = amf0::Type::Null;
    amf0::Value ecma;
    ecma.type = amf0::Type::EcmaArray;
    ecma.properties = {{"times", strict}, {"nested", object}};
    object.properties = {{"n", amf0::Value::makeNumber(std::numeric_limits<double>::quiet_NaN())},
                         {"when", date},
                         {"yes", flag},
                         {"", nul},
                         {"long", amf0::Value::makeString(std::string(70000, 'L'))},
                         {"ecma", ecma}};
    amf0::Value shortLong;
    shortLong.type = amf0::Type::LongString;
    shortLong.text = "short but long";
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
    for (const Case& c : cases) {
        amf0::Reader reader(c.bytes);
        amf0::Value value;
        EXPECT_FALSE(reader.readValue(value)) << c.what;
        amf0::Reader skipper(c.bytes);
        EXPECT_FALSE(skipper.skipValue()) << c.what;
    }
}

}  // namespace
