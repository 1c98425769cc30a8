// The FLV container as this program reads and writes it: the file header, the tag header, the
// previous-tag-size that follows every tag, and what a tag's first payload bytes say about it
// (decoder configuration, end of sequence, keyframe), in the legacy and the enhanced forms.
// Pure functions over bytes: the join's passes and the byte join's hint share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace flv {

inline constexpr size_t kFileHeaderSize = 9;
inline constexpr size_t kTagHeaderSize = 11;
inline constexpr size_t kTagSizeFieldSize = 4;  // the previous-tag-size after each tag
// Everything but the payload: the header before it and the size field after it.
inline constexpr int64_t kTagOverhead = kTagHeaderSize + kTagSizeFieldSize;

inline constexpr uint8_t kFlagVideo = 0x01;
inline constexpr uint8_t kFlagAudio = 0x04;

enum TagType : uint8_t { kAudio = 8, kVideo = 9, kScript = 18 };

uint32_t readU24(const uint8_t* p);
uint32_t readU32(const uint8_t* p);
void writeU24(uint8_t* p, uint32_t value);
void writeU32(uint8_t* p, uint32_t value);

struct FileHeader {
    uint8_t version = 1;
    uint8_t flags = 0;
    uint32_t dataOffset = kFileHeaderSize;
};

// The first 9 bytes of a file: "FLV", a version, the flags and a data offset of at least 9.
bool parseFileHeader(const uint8_t* data, size_t length, FileHeader& header);
// A 9-byte header with the flags, version 1 and data offset 9.
void writeFileHeader(uint8_t* out, uint8_t flags);

struct TagHeader {
    uint8_t type = 0;
    bool filtered = false;  // the payload is encrypted: its first bytes say nothing
    uint32_t dataSize = 0;
    uint32_t timestamp = 0;  // milliseconds, 32 bits with the extension byte
    uint32_t streamId = 0;
};

// The 11 bytes of a tag header; false when the reserved bits are set or the type is none of
// audio, video and script: the bytes are then no tag.
bool parseTagHeader(const uint8_t* p, TagHeader& header);
void writeTagHeader(uint8_t* p, const TagHeader& header);
// Sets the timestamp of the tag whose header starts at p, the upper 8 bits in the extension byte.
void setTimestamp(uint8_t* p, uint32_t timestamp);
void setStreamId(uint8_t* p, uint32_t streamId);

// The codecs as TagInfo names them: a legacy codec id or sound format, or an enhanced FourCC.
inline constexpr uint32_t kCodecAvc = 7;
inline constexpr uint32_t kCodecHevc = 12;
inline constexpr uint32_t kSoundMp3 = 2;
inline constexpr uint32_t kSoundAac = 10;
inline constexpr uint32_t kSoundMp3At8k = 14;
inline constexpr uint32_t kFourCcAvc = 0x61766331;   // "avc1"
inline constexpr uint32_t kFourCcHevc = 0x68766331;  // "hvc1"
inline constexpr uint32_t kFourCcAv1 = 0x61763031;   // "av01"
inline constexpr uint32_t kFourCcAac = 0x6d703461;   // "mp4a"
inline constexpr uint32_t kFourCcMp3 = 0x2e6d7033;   // ".mp3"

enum class Stream { Audio, Video, Script };
enum class TagRole {
    Frame,           // audio or video data, or anything else that plays
    DecoderConfig,   // AVC/HEVC sequence header, AAC AudioSpecificConfig, enhanced SequenceStart
    SequenceEnd,     // the end-of-sequence marker a muxer writes at the end of a file
    Script,
};

struct TagInfo {
    Stream stream = Stream::Script;
    TagRole role = TagRole::Script;
    bool keyframe = false;  // a video frame that starts a picture on its own
    // The codec as the tag names it: the legacy codec id or sound format, or the enhanced FourCC.
    uint32_t codec = 0;
    // How much later than its timestamp the frame is shown (AVC and HEVC reorder frames).
    int32_t compositionTime = 0;
    // Where the codec's own bytes begin in the payload, after FLV's header of them: a frame's
    // data, a decoder configuration's record. 0 where the tag carries neither (a command, an
    // enhanced packet of metadata, an end of sequence).
    uint8_t dataStart = 0;
};

// The two codecs (as TagInfo names them) are one, in the same form or one in each: legacy AVC
// and HEVC are avc1 and hvc1, legacy AAC and MP3 are mp4a and .mp3.
bool sameCodec(Stream stream, uint32_t a, uint32_t b);

// The codec's name as a user knows it ("H.264", "Nellymoser", an unknown id as "codec 13", an
// unknown enhanced FourCC as its four letters).
std::string codecName(Stream stream, uint32_t codec);

// How many payload bytes `classify` looks at, at most.
inline constexpr size_t kClassifyBytes = 8;

// What the tag is, from its header and the first bytes of its payload (`available` of them, up
// to kClassifyBytes; fewer when the payload is shorter).
TagInfo classify(const TagHeader& header, const uint8_t* payload, size_t available);

// The script payload names the onMetaData event.
bool namesOnMetaData(std::string_view payload);

// The picture size an AVC or HEVC decoder configuration tag (its whole payload, legacy or
// enhanced) says, from its sequence parameter set and its cropping. False when the payload is
// another codec's, or too short or malformed to tell.
bool pictureSize(std::string_view configTag, uint32_t& width, uint32_t& height);

struct AudioFormat {
    uint32_t sampleRate = 0;  // 0: unknown
    bool stereo = false;
    uint32_t sampleSize = 0;  // bits, 0: unknown
};

// What an audio tag's first byte says of its sound, refined by an AAC AudioSpecificConfig tag's
// payload where one is given (the first byte of an AAC tag always claims 44.1 kHz stereo).
// False for the enhanced form, whose first byte says nothing of the sound.
bool audioFormat(uint8_t firstByte, std::string_view aacConfigTag, AudioFormat& format);

}  // namespace flv
