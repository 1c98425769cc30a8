// FLV files for the window's joins, written here from the format's description, and a reader that
// walks a result tag by tag. A segment begins with its own header and an onMetaData, as a muxer's
// segments do, so the byte join's cut at byte 32 lands inside a tag; a piece made for the byte
// join has a tag that ends at byte 32. Payloads past their first bytes are holes of a sparse
// file: inputs of gigabytes take no room on the disk.
#pragma once

#include <cstdint>
#include <string>

namespace e2e {

struct FlvShape {
    int frames = 50;             // video frames, one every 40 ms from 0, a keyframe every 25
    uint32_t frameBytes = 2000;  // each frame's payload
    bool forByteJoin = false;    // a piece made for the byte join instead of a muxer's segment
    // Written into every small frame: files of other numbers hold other pictures, as a
    // recorder's segments do (the same pictures again at the start of the next file are the
    // repeat a reconnect sends).
    uint32_t picture = 0;
    // The frames' codec (FLV's video codec ids: 7 H.264, 4 On2 VP6, ...).
    uint8_t videoCodec = 7;
    // An H.264 decoder configuration (a real one, 160x120) before the first frame, as a muxer
    // writes it: what an MP4's sample description is made from.
    bool decoderConfig = false;
    // With a sound codec id (FLV's: 11 Speex, 6 Nellymoser, ...), a sound frame of 64 bytes after
    // each video frame, at its time.
    int audioCodec = -1;
};

// Writes the file; false when it cannot be written.
bool writeFlv(const std::string& path, const FlvShape& shape);
// The length of the file writeFlv writes.
int64_t flvLength(const FlvShape& shape);

// What a reader that follows the format finds in a file.
struct FlvWalk {
    std::string problem;  // empty when every tag is whole and every size field agrees
    int64_t size = 0;
    bool startsWithMetadata = false;  // the first tag is a script tag naming onMetaData
    int64_t scriptTags = 0;
    int64_t videoTags = 0;
    // The video timestamps, when each is 40 ms after the one before from 0: their count.
    int64_t evenVideoTimes = 0;
};
FlvWalk walkFlv(const std::string& path);

}  // namespace e2e
