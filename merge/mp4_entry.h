// What an MP4 track says of its samples' codec: the sample description made from an FLV stream's
// decoder configuration (or, for MP3, from its frames' headers), and the bytes of its sample entry
// (ISO/IEC 14496-12 and -15, AV1-ISOBMFF). Pure functions over bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace merge::mp4 {

enum class Kind { Avc, Hevc, Av1, Aac, Mp3 };

struct Description {
    Kind kind = Kind::Avc;
    // The decoder configuration record (avcC, hvcC, av1C) or the AudioSpecificConfig; empty for
    // MP3, whose frames describe themselves.
    std::string config;
    uint32_t width = 0, height = 0;  // video; 0 where the configuration does not tell
    uint32_t rate = 0;               // audio: samples a second
    uint32_t channels = 0;
    uint32_t samplesPerFrame = 0;    // audio: of one frame (one MP3 tag may hold several)
    uint8_t objectType = 0;          // audio: the esds ObjectTypeIndication

    bool operator==(const Description& other) const {
        return kind == other.kind && config == other.config && rate == other.rate && channels == other.channels &&
               objectType == other.objectType && samplesPerFrame == other.samplesPerFrame;
    }
};

// From the record an FLV decoder configuration tag carries (its payload after the FLV's own
// header): false when it is too short or malformed for a decoder to start from.
bool describeVideo(Kind kind, std::string_view record, Description& out);
bool describeAac(std::string_view audioSpecificConfig, Description& out);
// From the first frame header of MP3 data; false when there is none at its start.
bool describeMp3(std::string_view data, Description& out);
// The MP3 frames `data` holds, from their headers; at least 1.
int64_t mp3Frames(std::string_view data);

// The parameter sets of an AVC or HEVC configuration record as a sample carries them in-band:
// each NAL unit after its length in `lengthSize` bytes. Empty for other codecs or a malformed
// record.
std::string parameterSets(const Description& description, int lengthSize);
// Every parameter set of an AVC or HEVC record lies inside it (an AVC record holds a sequence
// and a picture parameter set at least).
bool wholeRecord(const Description& description);
// The size of the NAL unit lengths in the samples of an AVC or HEVC record (1, 2 or 4).
int nalLengthSize(const Description& description);

// The sample entry box (avc1, hvc1, av01, mp4a) with its configuration box. `inBand`: the
// samples carry their parameter sets themselves, where they change (avc3, hev1).
struct AudioRates {
    uint32_t largestSample = 0;
    uint32_t maxBitrate = 0, averageBitrate = 0;
};
std::string sampleEntry(const Description& description, const AudioRates& rates, bool inBand = false);

// Appends big-endian integers and box headers to a byte string.
void putU8(std::string& out, uint32_t value);
void putU16(std::string& out, uint32_t value);
void putU32(std::string& out, uint32_t value);
void putU64(std::string& out, uint64_t value);
void putType(std::string& out, const char (&type)[5]);

}  // namespace merge::mp4
