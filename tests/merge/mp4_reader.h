// A strict reader of the MP4 files the join writes, for the tests: it checks every box a player
// relies on and gives back a model of the movie, each sample with its place in the file and its
// times. It rejects what a careless writer gets wrong (a box that overruns its parent, a table
// whose counts disagree, a sample outside the media data, durations that disagree), and no more
// than ISO/IEC 14496-12 and the players (ffmpeg, Chromium, GStreamer) demand. The movie must be
// progressive: ftyp first, one moov before the one mdat, no fragments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mp4read {

struct Sample {
    int64_t offset = 0;  // in the file
    uint32_t size = 0;
    int64_t dts = 0;  // in the track's timescale
    int32_t ctsOffset = 0;
    bool sync = false;
    uint32_t description = 1;  // the sample entry of stsd it uses, from 1
};

struct SampleEntry {
    std::string format;  // "avc1", "hvc1", "av01", "mp4a", ...
    uint16_t width = 0, height = 0;             // visual entries
    uint16_t channels = 0;                      // audio entries
    uint32_t sampleRate = 0;                    // audio entries, whole Hz
    std::string configBox;                      // "avcC", "hvcC", "av1C" or "esds"
    std::string config;                         // that box's payload; for esds the DecoderSpecificInfo
    uint8_t objectType = 0;                     // esds: ObjectTypeIndication
};

struct Edit {
    int64_t segmentDuration = 0;  // movie timescale
    int64_t mediaTime = 0;        // track timescale, -1: an empty edit
};

struct Track {
    uint32_t id = 0;
    std::string handler;  // "vide", "soun"
    uint32_t timescale = 0;
    int64_t mediaDuration = 0;  // mdhd, track timescale
    int64_t trackDuration = 0;  // tkhd, movie timescale
    uint32_t width = 0, height = 0;  // tkhd, whole pixels
    bool co64 = false;
    std::vector<SampleEntry> entries;
    std::vector<Edit> edits;
    std::vector<Sample> samples;
    size_t chunks = 0;
    int64_t samplesEnd = 0;  // the sum of the sample durations

    // The time, in seconds on the movie's timeline, that the earliest picture or sound is shown
    // at, after the edit list.
    double firstShownSeconds(uint32_t movieTimescale) const;
};

struct Movie {
    std::string majorBrand;
    std::vector<std::string> compatibleBrands;
    uint32_t timescale = 0;
    int64_t duration = 0;  // mvhd
    std::vector<Track> tracks;
    int64_t moovOffset = 0;
    int64_t mdatOffset = 0;     // the box's start
    int64_t mdatPayload = 0;    // its first payload byte
    int64_t mdatEnd = 0;
    bool mdatLargeSize = false;

    const Track* track(const std::string& handler) const {
        for (const Track& t : tracks) {
            if (t.handler == handler) return &t;
        }
        return nullptr;
    }
};

// Whether a decoder configuration record ("avcC", "hvcC", "av1C") holds every length it states:
// false, with the reason, for one a decoder cannot start from.
bool recordWellFormed(const std::string& type, std::string_view record, std::string& why);

// Reads a whole file.
bool read(std::string_view file, Movie& movie, std::string& error);
// Reads a file of `fileSize` bytes from its first bytes, `front`, which must hold everything
// before the media data and the mdat's header: for files too large to hold, whose media data
// runs to the end. The samples are checked against the mdat's extent.
bool readFront(std::string_view front, int64_t fileSize, Movie& movie, std::string& error);

}  // namespace mp4read
