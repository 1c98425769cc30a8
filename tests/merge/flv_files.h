// Small FLV files made in the tests: tags of the kinds the joins meet, and a file of them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "merge/amf0.h"
#include "merge/flv.h"

namespace flvfiles {

// Each int becomes one char, so values 0 to 255 give those bytes.
inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out.push_back(static_cast<char>(value));
    return out;
}

// One tag to write: its type code, its timestamp, its payload and a stream id that the helpers
// below leave at 0.
struct T {
    int type;
    uint32_t time;
    std::string payload;
    uint32_t streamId = 0;
};

inline T video(uint32_t time, std::string payload) { return T{flv::kVideo, time, std::move(payload), 0}; }
inline T audio(uint32_t time, std::string payload) { return T{flv::kAudio, time, std::move(payload), 0}; }
inline T script(uint32_t time, std::string payload) { return T{flv::kScript, time, std::move(payload), 0}; }

// Configuration payloads end in filler of variant, so two configurations of one kind differ
// exactly when their variants do; frame payloads carry size bytes of filler after their head.
inline std::string avcConfig(char variant) { return bytes({0x17, 0, 0, 0, 0}) + std::string(8, variant); }
inline std::string hevcConfig(char variant) { return bytes({0x1c, 0, 0, 0, 0}) + std::string(8, variant); }
inline std::string aacConfig(char variant) { return bytes({0xaf, 0}) + std::string(2, variant); }
inline std::string keyframe(char fill, size_t size = 20) { return bytes({0x17, 1, 0, 0, 0}) + std::string(size, fill); }
inline std::string interframe(char fill, size_t size = 10) { return bytes({0x27, 1, 0, 0, 0}) + std::string(size, fill); }
inline std::string aacFrame(char fill) { return bytes({0xaf, 1}) + std::string(6, fill); }
inline std::string endOfSequence() { return bytes({0x17, 2, 0, 0, 0}); }

// An onMetaData as a muxer writes it, with a few of the values the join replaces.
inline std::string onMetaData(double duration, bool withLastTimestamp = false) {
    // The ECMA array holds duration, width 160, encoder and filesize, plus lasttimestamp equal to
    // duration when asked; endObject closes it and take gives the bytes returned.
    amf0::Writer writer;
    writer.string("onMetaData");
    writer.beginEcmaArray(4);
    writer.name("duration");
    writer.number(duration);
    writer.name("width");
    writer.number(160);
    if (withLastTimestamp) {
        writer.name("lasttimestamp");
        writer.number(duration);
    }
    writer.name("encoder");
    writer.string("made here");
    writer.name("filesize");
    writer.number(12345);
    writer.endObject();
    return writer.take();
}

inline std::string flvFile(const std::vector<T>& tags, uint8_t flags = flv::kFlagAudio | flv::kFlagVideo) {
    // 13 zero bytes are reserved for writeFileHeader with the flags; each tag then adds an 11-byte
    // header, its payload and 4 bytes holding 11 plus the payload size, so a 4-byte script tag
    // ends at 13 + 11 + 4 + 4 = 32.
    std::string file(13, '\0');
    flv::writeFileHeader(reinterpret_cast<uint8_t*>(file.data()), flags);
    for (const T& tag : tags) {
        uint8_t header[11];
        flv::TagHeader fields;
        fields.type = static_cast<uint8_t>(tag.type);
        fields.dataSize = static_cast<uint32_t>(tag.payload.size());
        fields.timestamp = tag.time;
        fields.streamId = tag.streamId;
        flv::writeTagHeader(header, fields);
        file.append(reinterpret_cast<char*>(header), 11);
        file += tag.payload;
        uint8_t size[4];
        flv::writeU32(size, static_cast<uint32_t>(11 + tag.payload.size()));
        file.append(reinterpret_cast<char*>(size), 4);
    }
    return file;
}

// A segment as a muxer writes it: onMetaData, both configurations at 0, 25 fps video with a
// keyframe each second, audio every 23 ms, and an end of sequence.
inline std::vector<T> segmentTags(int frames, uint32_t start, char config = 'a', bool metadata = true) {
    std::vector<T> tags;
    if (metadata) tags.push_back(script(0, onMetaData(frames * 0.04)));
    tags.push_back(video(0, avcConfig(config)));
    tags.push_back(audio(0, aacConfig('c')));
    // Audio starts 7 ms after start, and each audio tag due at or before a video frame is written
    // ahead of it: with 5 frames from 0, audio 7 and 30 precede the frame at 40 and the last
    // audio, 145, precedes the frame at 160; the configurations stay at 0 whatever start is.
    uint32_t audioTime = start + 7;
    for (int i = 0; i < frames; ++i) {
        const uint32_t time = start + static_cast<uint32_t>(i) * 40;
        while (audioTime <= time) {
            tags.push_back(audio(audioTime, aacFrame('s')));
            audioTime += 23;
        }
        // A keyframe opens each run of 25 frames, one a second at 40 ms a frame.
        tags.push_back(video(time, i % 25 == 0 ? keyframe('k') : interframe('i')));
    }
    // The end of sequence carries the last frame's timestamp, start + (frames - 1) * 40.
    tags.push_back(video(start + static_cast<uint32_t>(frames - 1) * 40, endOfSequence()));
    return tags;
}

}  // namespace flvfiles
