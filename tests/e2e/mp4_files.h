// A reader of a joined all.mp4 that follows ISO/IEC 14496-12 box by box: the order of the boxes at
// the top, and what each track holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Mp4Track {
    std::string handler;  // "vide", "soun"
    int64_t samples = 0;  // its sample size box's count
    bool operator==(const Mp4Track& other) const { return handler == other.handler && samples == other.samples; }
};

struct Mp4Walk {
    std::string problem;           // empty when every box fits in what holds it, and the file ends with one
    std::vector<std::string> top;  // the types of the boxes at the top, in order
    std::vector<Mp4Track> tracks;  // in the movie's order
};
Mp4Walk walkMp4(const std::string& path);

}  // namespace e2e
