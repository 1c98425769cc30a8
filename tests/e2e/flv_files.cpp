/*
 * Writes FLV files from their parts and reads them back tag by tag. writeFlv builds the header,
 * the first script tag and an optional decoder configuration tag in memory, writes them at offset
 * 0, then writes each video tag, and an optional sound tag after it, at a position it tracks
 * itself. Writer's failure flag sticks, so one failed write turns every later call and the final
 * result false. flvLength computes the same length from the shape alone, and writeFlv checks its
 * final position against it. walkFlv follows the tag sizes and checks each tag's trailing size
 * field.
 */
#include "tests/e2e/flv_files.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/win32_handles.h"
#include "tests/e2e/driver.h"

namespace e2e {

namespace {

// The 9-byte file header plus the 4-byte zero size field that follows it.
constexpr int64_t kHeaderAndFirstSize = 13;
// Type, 24-bit size, 24-bit time, extended time byte, 24-bit stream id.
constexpr int64_t kTagHeader = 11;
constexpr int64_t kSizeField = 4;
// 40 ms a frame: with a keyframe every 25 frames, one keyframe a second.
constexpr uint32_t kFrameInterval = 40;
// The bytes of a frame's payload that say what it is (frame type and codec, AVC packet type,
// composition time); the rest stays a hole.
constexpr size_t kFrameHead = 5;

void putU24(std::string& out, uint32_t value) {
    out += static_cast<char>((value >> 16) & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
    out += static_cast<char>(value & 0xff);
}

// Big-endian: 0x01020304 gives the bytes 01 02 03 04.
void putU32(std::string& out, uint32_t value) {
    out += static_cast<char>(value >> 24);
    putU24(out, value & 0xffffff);
}

// FLV stores the low 24 bits of the time first and its top byte after them; the stream id is
// always 0.
std::string tagHeader(uint8_t type, uint32_t size, uint32_t time) {
    std::string header(1, static_cast<char>(type));
    putU24(header, size);
    putU24(header, time & 0xffffff);
    header += static_cast<char>(time >> 24);
    putU24(header, 0);
    return header;
}

// An entry of an AMF0 array: a 16-bit name length whose high byte is always 0, so names must stay
// under 256 bytes, then the name, the number marker and the double's bits big-endian.
void putAmfNumber(std::string& out, const char* name, double value) {
    const std::string key(name);
    out += static_cast<char>(0);
    out += static_cast<char>(key.size());
    out += key;
    out += static_cast<char>(0);  // number
    uint64_t bits;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    putU32(out, static_cast<uint32_t>(bits >> 32));
    putU32(out, static_cast<uint32_t>(bits));
}

constexpr uint32_t kAudioFrameBytes = 64;
// An AVCDecoderConfigurationRecord of x264's, for 160x120 baseline: the tag's payload after its
// five bytes of frame type, packet type and composition time.
constexpr unsigned char kAvcConfig[] = {0x01, 0x42, 0xc0, 0x0b, 0xff, 0xe1, 0x00, 0x18, 0x67, 0x42, 0xc0, 0x0b, 0xda,
                                        0x0a, 0x11, 0xf9, 0x70, 0x11, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x03,
                                        0x00, 0x32, 0x0f, 0x14, 0x2a, 0xa0, 0x01, 0x00, 0x04, 0x68, 0xce, 0x0f, 0xc8};

std::string configPayload() {
    // 0x17 is keyframe (1) with codec 7; then packet type 0 and a zero composition time. The
    // payload is 5 + 39 = 44 bytes.
    return std::string("\x17\x00\x00\x00\x00", 5) + std::string(reinterpret_cast<const char*>(kAvcConfig), sizeof kAvcConfig);
}

// What the first tag holds: an onMetaData as muxers write it, or for a piece made for the byte
// join a script payload of 4 bytes, so that its tag and size field end at byte 32.
std::string firstPayload(const FlvShape& shape) {
    // 13 bytes of header, 11 of tag header and 4 of payload make 28; the size field ends at 32.
    if (shape.forByteJoin) return std::string("\x02\x00\x01x", 4);
    std::string payload("\x02\x00\x0aonMetaData\x08", 14);
    putU32(payload, 2);
    // 50 frames give 50 * 40 / 1000 = 2.0 seconds.
    putAmfNumber(payload, "duration", shape.frames * kFrameInterval / 1000.0);
    putAmfNumber(payload, "videocodecid", 7);
    // An empty name and the end marker 9 close the array.
    payload += std::string("\x00\x00\x09", 3);
    return payload;
}

class Writer {
public:
    explicit Writer(const std::string& path)
        : file_(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    // Also false when the file did not open.
    bool ok() const { return file_ && ok_; }
    bool at(int64_t offset, const std::string& bytes) {
        LARGE_INTEGER to;
        to.QuadPart = offset;
        DWORD written = 0;
        // Short-circuit: once ok_ is false, neither the seek nor the write runs. A short write
        // counts as a failure.
        ok_ = ok_ && SetFilePointerEx(file_.get(), to, nullptr, FILE_BEGIN) &&
              WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
        return ok_;
    }
    bool end(int64_t length) {
        LARGE_INTEGER to;
        to.QuadPart = length;
        // Can set a length past the last byte written; the gap is never written.
        ok_ = ok_ && SetFilePointerEx(file_.get(), to, nullptr, FILE_BEGIN) && SetEndOfFile(file_.get());
        return ok_;
    }

private:
    platform::UniqueFile file_;
    bool ok_ = true;
};

uint32_t u24(const unsigned char* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }

}  // namespace

int64_t flvLength(const FlvShape& shape) {
    // With the default shape the first payload is 63 bytes, so the length is 13 + 11 + 63 + 4 + 50
    // * (11 + 2000 + 4) = 100841.
    const int64_t config = shape.decoderConfig ? kTagHeader + static_cast<int64_t>(configPayload().size()) + kSizeField : 0;
    const int64_t sound = shape.audioCodec >= 0 ? kTagHeader + kAudioFrameBytes + kSizeField : 0;
    return kHeaderAndFirstSize + kTagHeader + static_cast<int64_t>(firstPayload(shape).size()) + kSizeField + config +
           shape.frames * (kTagHeader + int64_t{shape.frameBytes} + kSizeField + sound);
}

bool writeFlv(const std::string& path, const FlvShape& shape) {
    Writer out(path);
    std::string front("FLV\x01\x01\x00\x00\x00\x09\x00\x00\x00\x00", 13);
    const std::string first = firstPayload(shape);
    front += tagHeader(18, static_cast<uint32_t>(first.size()), 0) + first;
    putU32(front, static_cast<uint32_t>(kTagHeader + first.size()));
    if (shape.decoderConfig) {
        const std::string config = configPayload();
        front += tagHeader(9, static_cast<uint32_t>(config.size()), 0) + config;
        putU32(front, static_cast<uint32_t>(kTagHeader + config.size()));
    }
    // Not checked here: a failure shows in out.ok(), which stops the loop and fails end().
    out.at(0, front);
    int64_t position = static_cast<int64_t>(front.size());
    for (int frame = 0; frame < shape.frames && out.ok(); ++frame) {
        const uint32_t time = static_cast<uint32_t>(frame) * kFrameInterval;
        std::string tag = tagHeader(9, shape.frameBytes, time);
        std::string payload(kFrameHead, '\0');
        // The high nibble marks a keyframe (1) on frames 0, 25, 50… and an inter frame (2)
        // otherwise; the low nibble is the codec id.
        payload[0] = static_cast<char>((frame % 25 == 0 ? 0x10 : 0x20) | shape.videoCodec);
        payload[1] = 1;
        // Small frames are written whole, with bytes that differ from frame to frame.
        if (shape.frameBytes <= 65536) {
            payload.resize(shape.frameBytes, static_cast<char>('a' + frame % 26));
            std::string mark;
            putU32(mark, shape.picture);
            // The picture number goes at byte 5 only when the frame has room for its 4 bytes, that
            // is at least 9 bytes.
            if (payload.size() >= kFrameHead + mark.size()) payload.replace(kFrameHead, mark.size(), mark);
        }
        // A frame larger than 65536 bytes is written as its tag header and 5 head bytes only. The
        // position still moves by the full frame size, so the rest is never written.
        out.at(position, tag + payload.substr(0, shape.frameBytes));
        position += kTagHeader + shape.frameBytes;
        std::string size;
        putU32(size, static_cast<uint32_t>(kTagHeader + shape.frameBytes));
        out.at(position, size);
        position += kSizeField;
        if (shape.audioCodec >= 0) {
            std::string sound = tagHeader(8, kAudioFrameBytes, time);
            sound += static_cast<char>((shape.audioCodec << 4) | 0x0f);
            // The format byte counts within the 64 payload bytes. The rest is filled with the
            // frame number, and the size field brings the sound tag to 79 bytes.
            sound.resize(kTagHeader + kAudioFrameBytes, static_cast<char>(frame));
            putU32(sound, static_cast<uint32_t>(kTagHeader + kAudioFrameBytes));
            out.at(position, sound);
            position += static_cast<int64_t>(sound.size());
        }
    }
    // end() gives the file its full length even when the last frame's bytes were skipped.
    return out.end(position) && position == flvLength(shape);
}

FlvWalk walkFlv(const std::string& path) {
    FlvWalk walk;
    platform::UniqueFile file = openToRead(path, walk.size);
    if (!file) {
        walk.problem = "cannot be opened";
        return walk;
    }
    unsigned char head[kHeaderAndFirstSize];
    // Only the signature is checked; the walk starts at byte 13 whatever the header says its size
    // is.
    if (!readAt(file.get(), 0, head, sizeof head) || std::memcmp(head, "FLV", 3) != 0) {
        walk.problem = "no FLV header";
        return walk;
    }
    int64_t position = kHeaderAndFirstSize;
    bool even = true;
    while (position < walk.size) {
        // Room for the tag header and the 13 bytes that name onMetaData. Near the end of the file,
        // only what remains is read.
        unsigned char tag[kTagHeader + 13];
        const auto wanted = static_cast<DWORD>(std::min<int64_t>(sizeof tag, walk.size - position));
        if (wanted < kTagHeader || !readAt(file.get(), position, tag, wanted)) {
            walk.problem = "a tag header cut short at " + std::to_string(position);
            return walk;
        }
        const uint32_t dataSize = u24(tag + 1);
        const uint32_t time = u24(tag + 4) | (uint32_t{tag[7]} << 24);
        const int64_t end = position + kTagHeader + dataSize;
        unsigned char field[kSizeField];
        if (end + kSizeField > walk.size || !readAt(file.get(), end, field, sizeof field) ||
            (uint32_t{field[0]} << 24 | u24(field + 1)) != kTagHeader + dataSize) {
            walk.problem = "the tag at " + std::to_string(position) + " is cut short or its size field disagrees";
            return walk;
        }
        if (tag[0] == 18) {
            // Every script tag is counted, but only a first one at byte 13 can set
            // startsWithMetadata.
            if (walk.scriptTags++ == 0 && position == kHeaderAndFirstSize) {
                walk.startsWithMetadata = wanted >= kTagHeader + 13 && std::memcmp(tag + kTagHeader, "\x02\x00\x0aonMetaData", 13) == 0;
            }
        } else if (tag[0] == 9) {
            // One time out of step clears even for good, so evenVideoTimes keeps the length of the
            // leading run: times 0, 40, 100, 140 give 2.
            even = even && time == static_cast<uint32_t>(walk.videoTags) * kFrameInterval;
            ++walk.videoTags;
            if (even) walk.evenVideoTimes = walk.videoTags;
        } else if (tag[0] != 8) {
            walk.problem = "a tag of type " + std::to_string(tag[0]) + " at " + std::to_string(position);
            return walk;
        }
        position = end + kSizeField;
    }
    return walk;
}

}  // namespace e2e
