// For the MP4 join's tests and fuzz target: recordings in every codec an MP4 holds, with real
// decoder configurations, and the judge that holds an MP4 result against the FLV join of the same
// inputs. Header-only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "merge/flv.h"
#include "merge/mp4_entry.h"
#include "tests/merge/flv_files.h"
#include "tests/merge/mp4_reader.h"

namespace mp4samples {

using flvfiles::T;
using flvfiles::bytes;

inline std::string fromHex(const char* hex) {
    std::string out;
    for (const char* p = hex; p[0] && p[1]; p += 2) out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

// Decoder configuration records as encoders made them: x264 at 64x64 and at 320x180, x265 at
// 64x64, libaom at 320x180; AAC LC at 44.1 kHz, stereo.
inline std::string avcRecord() { return fromHex("014d400affe10017674d400aeca2136022000003000200000300651e244b2c01000568ce039c80"); }
inline std::string avcRecordLarge() {
    return fromHex("0164000cffe1001a6764000cacd941419f9f011000000300100000030320f1429960010006" "68ebe3cb22c0");
}
inline std::string hevcRecord() {
    return fromHex("0101600000009000000000001ef000fcfdf8f800000f03a00001001840010c01ffff01600000030090000003000003001e959809a1000100"
                   "2842010101600000030090000003000003001ea020810596566924caf0168080000003008000000c84a2000100074401c172b42240");
}
inline std::string av1Record() { return fromHex("81000c000a0b000000043cfeccdaf90040"); }
inline std::string aacRecord() { return bytes({0x12, 0x10}); }

inline std::string avcConfigTag(const std::string& record = avcRecord()) { return bytes({0x17, 0, 0, 0, 0}) + record; }
inline std::string aacConfigTag() { return bytes({0xaf, 0}) + aacRecord(); }

// The 24-bit composition time of the legacy AVC and HEVC header and the enhanced CodedFrames.
inline std::string si24(int32_t value) { return bytes({(value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff}); }

// An MP3 frame: MPEG-1 Layer III at 128 kbit/s and 44.1 kHz (417 bytes, 1152 samples), or MPEG-2
// at 64 kbit/s and 22.05 kHz (208 bytes, 576 samples), its number after the header.
inline std::string mp3Frame(bool half, uint32_t number) {
    std::string frame = half ? bytes({0xff, 0xf3, 0x80, 0x64}) : bytes({0xff, 0xfb, 0x90, 0x64});
    frame += std::string(reinterpret_cast<const char*>(&number), 4);
    frame.resize(half ? 208 : 417, '\x55');
    return frame;
}

enum class Video { None, Avc, AvcBFrames, HevcLegacy, HevcEnhanced, Av1 };
enum class Audio { None, Aac, AacEnhanced, Mp3, Mp3Half };
enum class Picture { Small, Large };

// A recording as a recorder writes it: both configurations at its start, 25 fps video with a key
// frame each second, audio stamped with its true time rounded to the millisecond. Every frame's
// data begins with its number, so that no two frames look alike.
struct Recording {
    Video video = Video::Avc;
    Audio audio = Audio::Aac;
    Picture picture = Picture::Small;

    std::string videoConfig() const {
        switch (video) {
        case Video::Avc:
        case Video::AvcBFrames:
            return avcConfigTag(picture == Picture::Large ? avcRecordLarge() : avcRecord());
        case Video::HevcLegacy: return bytes({0x1c, 0, 0, 0, 0}) + hevcRecord();
        case Video::HevcEnhanced: return bytes({0x90}) + "hvc1" + hevcRecord();
        case Video::Av1: return bytes({0x90}) + "av01" + av1Record();
        case Video::None: break;
        }
        return {};
    }
    std::string audioConfig() const {
        if (audio == Audio::Aac) return aacConfigTag();
        if (audio == Audio::AacEnhanced) return bytes({0x90}) + "mp4a" + aacRecord();
        return {};
    }
    std::string videoFrame(int n, bool key, int32_t composition) const {
        std::string data(reinterpret_cast<const char*>(&n), 4);
        data += std::string(8 + n % 7, static_cast<char>('a' + n % 26));
        const int type = key ? 1 : 2;
        switch (video) {
        case Video::Avc:
        case Video::AvcBFrames: return bytes({type << 4 | 7, 1}) + si24(composition) + data;
        case Video::HevcLegacy: return bytes({type << 4 | 12, 1}) + si24(composition) + data;
        case Video::HevcEnhanced:
            // CodedFramesX where the composition time is 0, as encoders send it.
            if (n % 2) return bytes({0x80 | type << 4 | 3}) + "hvc1" + data;
            return bytes({0x80 | type << 4 | 1}) + "hvc1" + si24(composition) + data;
        case Video::Av1: return bytes({0x80 | type << 4 | 1}) + "av01" + data;
        case Video::None: break;
        }
        return {};
    }
    std::string audioFrame(uint32_t n) const {
        const std::string data = std::string(reinterpret_cast<const char*>(&n), 4) + std::string(4 + n % 5, 's');
        switch (audio) {
        case Audio::Aac: return bytes({0xaf, 1}) + data;
        case Audio::AacEnhanced: return bytes({0x91}) + "mp4a" + data;
        case Audio::Mp3: return bytes({0x2f}) + mp3Frame(false, n);
        case Audio::Mp3Half: return bytes({0x2b}) + mp3Frame(true, n);
        case Audio::None: break;
        }
        return {};
    }
    double audioFrameSeconds() const {
        switch (audio) {
        case Audio::Aac:
        case Audio::AacEnhanced: return 1024.0 / 44100;
        case Audio::Mp3: return 1152.0 / 44100;
        case Audio::Mp3Half: return 576.0 / 22050;
        case Audio::None: break;
        }
        return 0;
    }

    // `frames` frame times (40 ms) from `start`.
    std::vector<T> tags(int frames, uint32_t start) const {
        std::vector<T> tags;
        if (video != Video::None) tags.push_back(flvfiles::video(start, videoConfig()));
        if (audio != Audio::None) tags.push_back(flvfiles::audio(start, audioConfig()));
        uint32_t audioFrames = 0;
        auto audioTime = [&] { return start + static_cast<uint32_t>(std::lround(audioFrames * audioFrameSeconds() * 1000)); };
        for (int i = 0; i < frames; ++i) {
            const uint32_t time = start + static_cast<uint32_t>(i) * 40;
            while (audio != Audio::None && audioTime() <= time) {
                tags.push_back(flvfiles::audio(audioTime(), audioFrame(audioFrames)));
                ++audioFrames;
            }
            if (video == Video::None) continue;
            if (video == Video::AvcBFrames) {
                // Decoded I P B B P B B ..., shown a frame after the first is decoded; a key frame
                // each 24.
                const int shown = i == 0 ? 0 : i % 3 == 1 ? i + 2 : i - 1;
                tags.push_back(flvfiles::video(time, videoFrame(i, i == 0 || i % 24 == 1, (shown - i + 1) * 40)));
            } else {
                tags.push_back(flvfiles::video(time, videoFrame(i, i % 25 == 0, 0)));
            }
        }
        return tags;
    }
};

// --- The judge ---

struct Frame {
    std::string data;
    int64_t time = 0;
    int32_t composition = 0;
    bool key = false;
    std::string config;  // the decoder configuration record in force (none for MP3)
    uint32_t samplesPerFrame = 0;  // audio
};

// Where a frame's codec data begins in an audio or video tag's payload, by the FLV and Enhanced
// RTMP descriptions; 0 when the tag holds no sample (a command, an enhanced packet of metadata).
inline size_t sampleStart(flv::Stream stream, const std::string& payload) {
    if (payload.empty()) return 0;
    const auto first = static_cast<uint8_t>(payload[0]);
    const int second = payload.size() > 1 ? static_cast<uint8_t>(payload[1]) : -1;
    if (stream == flv::Stream::Video) {
        if (first & 0x80) {
            if ((first >> 4 & 7) == 5) return 0;
            const int packetType = first & 0x0f;
            if (packetType == 3) return 5;
            if (packetType != 1) return 0;
            return payload.compare(1, 4, "av01") == 0 ? 5 : 8;
        }
        if ((first >> 4) == 5) return 0;
        return second == 1 ? 5 : 0;
    }
    if ((first >> 4) == 9) return (first & 0x0f) == 1 ? 5 : 0;
    if ((first >> 4) == 10) return second == 1 ? 2 : 0;
    return 1;
}

// Where the record of a decoder configuration tag begins.
inline size_t configStart(flv::Stream stream, const std::string& payload) {
    const auto first = static_cast<uint8_t>(payload[0]);
    if (stream == flv::Stream::Video) return 5;
    return (first >> 4) == 9 ? 5 : 2;
}

// Whether a decoder configuration tag's record can start a decoder, as the writer judges it (a
// record whose parameter sets lie within it and tell a picture size; an AudioSpecificConfig of a
// rate AAC has). That judgement is tested on its own cases; here it tells which configuration is
// in force for each frame.
inline bool startsDecoder(const flv::TagInfo& info, const std::string& payload, const std::string& record) {
    merge::mp4::Description description;
    if (info.stream == flv::Stream::Audio) return merge::mp4::describeAac(record, description);
    const auto first = static_cast<uint8_t>(payload[0]);
    const bool enhanced = first & 0x80;
    const std::string fourCc = enhanced && payload.size() >= 5 ? payload.substr(1, 4) : std::string();
    const int legacy = first & 0x0f;
    const merge::mp4::Kind kind = fourCc == "av01"                                   ? merge::mp4::Kind::Av1
                                  : fourCc == "hvc1" || (!enhanced && legacy == 12) ? merge::mp4::Kind::Hevc
                                                                                     : merge::mp4::Kind::Avc;
    return merge::mp4::describeVideo(kind, record, description);
}

// The parameter sets of an avcC or hvcC record as a sample carries them in-band (ISO/IEC 14496-15):
// each NAL unit after its length in `lengthSize` bytes, SPS before PPS, the arrays in their order.
inline std::string parameterSets(const std::string& box, const std::string& record, int lengthSize) {
    std::string out;
    size_t at = 0;
    auto u8 = [&]() -> int { return at < record.size() ? static_cast<uint8_t>(record[at++]) : (at++, 0); };
    auto nal = [&] {
        const size_t length = static_cast<size_t>(u8() << 8 | u8());
        const std::string unit = record.substr(std::min(at, record.size()), length);
        at += length;
        for (int i = lengthSize - 1; i >= 0; --i) out.push_back(static_cast<char>(unit.size() >> (8 * i)));
        out += unit;
    };
    if (box == "avcC") {
        at = 5;
        const int sps = u8() & 0x1f;
        for (int i = 0; i < sps; ++i) nal();
        const int pps = u8();
        for (int i = 0; i < pps; ++i) nal();
    } else {
        at = 22;
        const int arrays = u8();
        for (int i = 0; i < arrays; ++i) {
            u8();
            const int units = u8() << 8 | u8();
            for (int u = 0; u < units; ++u) nal();
        }
    }
    return out;
}

// Samples an MP3 frame holds, from its header: 1152 for MPEG-1, 576 for MPEG-2 and 2.5.
inline uint32_t mp3Samples(const std::string& data) {
    if (data.size() < 2 || static_cast<uint8_t>(data[0]) != 0xff) return 0;
    return (static_cast<uint8_t>(data[1]) >> 3 & 3) == 3 ? 1152 : 576;
}

// The audio and video frames of an FLV file, in its order; and every decoder configuration record
// of each stream.
inline void framesOf(const std::string& file, std::vector<Frame> (&frames)[2], std::vector<std::string>* records = nullptr) {
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    std::string first[2], current[2];
    std::vector<std::pair<int, flv::TagHeader>> tags;
    size_t position = 13;
    for (int walk = 0; walk < 2; ++walk) {
        position = 13;
        while (position + 11 <= file.size()) {
            flv::TagHeader header;
            if (!flv::parseTagHeader(data + position, header) || position + 11 + header.dataSize > file.size()) break;
            const std::string payload = file.substr(position + 11, header.dataSize);
            position += 11 + header.dataSize + 4;
            const flv::TagInfo info = flv::classify(header, reinterpret_cast<const uint8_t*>(payload.data()),
                                                    std::min(payload.size(), flv::kClassifyBytes));
            if (info.stream == flv::Stream::Script) continue;
            const int track = info.stream == flv::Stream::Video ? 1 : 0;
            if (info.role == flv::TagRole::DecoderConfig) {
                // One a decoder cannot start from leaves the one before in force.
                const std::string record = payload.substr(std::min(payload.size(), configStart(info.stream, payload)));
                if (records && walk == 0) records[track].push_back(record);
                if (!startsDecoder(info, payload, record)) continue;
                current[track] = record;
                if (first[track].empty()) first[track] = current[track];
                continue;
            }
            if (walk == 0 || info.role != flv::TagRole::Frame) continue;
            const size_t start = sampleStart(info.stream, payload);
            if (start == 0) continue;
            Frame frame;
            frame.data = payload.substr(std::min(start, payload.size()));
            // A frame tag without its codec's data after the header is no sample.
            if (frame.data.empty()) continue;
            frame.time = header.timestamp;
            frame.composition = info.compositionTime;
            frame.key = info.keyframe;
            // Frames before their stream's first configuration are decoded with it.
            frame.config = current[track].empty() ? first[track] : current[track];
            frames[track].push_back(frame);
        }
        current[0].clear();
        current[1].clear();
    }
}

// The MP4 `mp4` holds exactly the frames of the FLV `flv` (the FLV join of the same inputs): in its
// order, each sample the frame's data; pictures at the FLV's times and composition times, key
// frames the sync samples; sound counted by its samples, never a frame away from the FLV's times;
// each sample described by the configuration in force; the first picture or sound shown at 0 and
// the tracks placed against each other as in the FLV; a sound sample lasts exactly its frame
// unless the FLV's next sound comes more than a frame later (a seam's gap). Not `strict`
// (sound that is any bytes, MP3 tags of several frames, configurations of any bytes), only no
// further from the FLV's times than the sample lasts, and described by one of its stream's
// configurations, which one a writer may judge otherwise where one is malformed.
inline bool sameFrames(const std::string& mp4, const std::string& flv, std::string& why, bool strict = true) {
    mp4read::Movie movie;
    if (!mp4read::read(mp4, movie, why)) return false;
    std::vector<Frame> frames[2];
    std::vector<std::string> records[2];
    framesOf(flv, frames, records);
    const char* names[2] = {"soun", "vide"};
    double shown[2] = {0, 0}, flvShown[2] = {0, 0}, flvShownFirst[2] = {0, 0};
    bool present[2] = {false, false};
    size_t tracks = 0;
    for (int t = 0; t < 2; ++t) {
        const mp4read::Track* track = movie.track(names[t]);
        const std::string name = std::string(names[t]) + ": ";
        if (!track) {
            if (!frames[t].empty()) return why = name + "no track for " + std::to_string(frames[t].size()) + " frames", false;
            continue;
        }
        ++tracks;
        present[t] = true;
        const auto& samples = track->samples;
        if (samples.size() != frames[t].size()) {
            return why = name + std::to_string(samples.size()) + " samples for " + std::to_string(frames[t].size()) + " frames", false;
        }
        const int64_t scale = track->timescale;
        const Frame& f0 = frames[t][0];
        int64_t expectedDts = 0;
        int64_t cut = 0;          // ticks of pauses cut to a 32-bit step
        double cutSeconds = 0;    // the same for sound, as the drift they left
        int64_t longest = 0;  // the longest sound sample so far
        for (size_t i = 0; i < samples.size(); ++i) {
            const mp4read::Sample& s = samples[i];
            const Frame& f = frames[t][i];
            const std::string at = name + "sample " + std::to_string(i) + ": ";
            const mp4read::SampleEntry& entry = track->entries.at(s.description - 1);
            // A track of several configurations may keep its first as its one sample entry (avc3,
            // hev1): then each key frame, and a frame whose configuration changed, begins with its
            // configuration's parameter sets.
            const bool inBand = entry.format == "avc3" || entry.format == "hev1";
            std::string data = f.data;
            if (inBand && (f.key || (i && frames[t][i - 1].config != f.config))) {
                const int lengthSize = entry.config.size() > 21 ? (static_cast<uint8_t>(entry.config[entry.format == "avc3" ? 4 : 21]) & 3) + 1 : 4;
                data = parameterSets(entry.configBox, f.config, lengthSize) + data;
            }
            if (mp4.compare(static_cast<size_t>(s.offset), s.size, data) != 0) return why = at + "not the frame's data", false;
            if (inBand) {
                const bool first = strict ? entry.config == frames[t][0].config
                                          : std::find(records[t].begin(), records[t].end(), entry.config) != records[t].end();
                if (track->entries.size() != 1 || !first) return why = at + "in-band parameter sets, yet not one sample entry of the first configuration", false;
            } else if (entry.format != "mp4a" || entry.objectType == 0x40) {
                const bool known = strict ? entry.config == f.config
                                              : std::find(records[t].begin(), records[t].end(), entry.config) != records[t].end();
                if (!known) return why = at + "described by another configuration than the frame's", false;
            }
            if (t == 1) {
                if (s.sync != f.key) return why = at + (f.key ? "a key frame not a sync sample" : "a sync sample not a key frame"), false;
                // Decoded at the FLV's time, a tick after the frame before where that is later;
                // shown at the FLV's time and composition time, never before it is decoded.
                // A step is 32 bits: a longer pause is cut to it, and the times after it move back.
                const int64_t flvDts = (f.time - f0.time) * scale / 1000 - cut;
                const int64_t decoded = i == 0 ? 0 : std::max(flvDts, expectedDts + 1);
                if (i > 0 && decoded - expectedDts > UINT32_MAX) cut += decoded - expectedDts - UINT32_MAX;
                expectedDts = i == 0 ? 0 : std::min<int64_t>(decoded, expectedDts + UINT32_MAX);
                const int64_t shownAt = (f.time - f0.time + f.composition) * scale / 1000 - cut;
                if (s.dts - samples[0].dts != expectedDts) {
                    return why = at + "decoded at " + std::to_string(s.dts - samples[0].dts) + "/" + std::to_string(scale) +
                                 ", the FLV at " + std::to_string(f.time - f0.time) + " ms from the first",
                           false;
                }
                if (s.ctsOffset != std::max<int64_t>(0, shownAt - expectedDts)) {
                    return why = at + "composition offset " + std::to_string(s.ctsOffset) + ", the FLV's " + std::to_string(f.composition) + " ms", false;
                }
            } else {
                if (!s.sync) return why = at + "sound not a sync sample", false;
                const uint32_t perFrame = entry.objectType == 0x40 ? 1024 : mp3Samples(f.data);
                const int64_t next = i + 1 < samples.size() ? samples[i + 1].dts : track->samplesEnd;
                const bool gapAfter = i + 1 < samples.size() &&
                                      (frames[t][i + 1].time - f.time) / 1000.0 > static_cast<double>(perFrame) / scale + 0.002;
                if (strict && perFrame && !gapAfter && next - s.dts != perFrame) {
                    return why = at + "lasts " + std::to_string(next - s.dts) + ", its frame " + std::to_string(perFrame), false;
                }
                double drift = static_cast<double>(s.dts - samples[0].dts) / scale - (f.time - f0.time) / 1000.0;
                // The writer keeps to the counted samples while the FLV's time stays within a frame
                // of them; where sound overlaps itself, a frame it pushed on is counted on from. A
                // pause longer than a 32-bit step is cut to one: the times after it move back.
                const int64_t before = i ? s.dts - samples[i - 1].dts : 0;
                if (before == UINT32_MAX) cutSeconds = drift;
                drift -= cutSeconds;
                longest = std::max<int64_t>({longest, int64_t{perFrame}, next - s.dts, before});
                const double frameSeconds = static_cast<double>(longest) / scale;
                // Not strict: sound of several rates, of tags of several frames, or that overlaps
                // itself, may stand a frame further off as the writer decides to follow the clock.
                if (std::fabs(drift) > (strict ? static_cast<double>(perFrame) / scale : 2 * frameSeconds) + 0.002) {
                    return why = at + "drifted " + std::to_string(drift) + " s from the FLV's time (decoded at " + std::to_string(s.dts) + "/" +
                                 std::to_string(scale) + ", lasting " + std::to_string(next - s.dts) + ", the one before " + std::to_string(before) + ")",
                           false;
                }
            }
        }
        shown[t] = track->firstShownSeconds(movie.timescale);
        // When the FLV shows the track's first picture or sound, by the samples' times checked above.
        int64_t earliest = INT64_MAX;
        for (const mp4read::Sample& s : samples) earliest = std::min(earliest, f0.time + (s.dts - samples[0].dts + s.ctsOffset) * 1000 / scale);
        flvShown[t] = earliest / 1000.0;
        flvShownFirst[t] = (f0.time + static_cast<int64_t>(samples[0].ctsOffset) * 1000 / scale) / 1000.0;
    }
    if (tracks != movie.tracks.size()) return why = "a track of neither sound nor pictures", false;
    if (!tracks) return why = "no tracks", false;
    const double first = std::min(present[0] ? shown[0] : 1e9, present[1] ? shown[1] : 1e9);
    if (std::fabs(first) > 0.0015) return why = "the first sample is shown at " + std::to_string(first) + " s", false;
    // Where a later picture is shown before the first one decoded (frames cut from their
    // references), a writer may start the pictures with the first one decoded; not where they are
    // in order.
    auto placed = [&](const double (&flvTimes)[2]) { return std::fabs((shown[1] - shown[0]) - (flvTimes[1] - flvTimes[0])) <= 0.0025; };
    if (present[0] && present[1] && !placed(flvShown) && (strict || !placed(flvShownFirst))) {
        return why = "pictures begin " + std::to_string(shown[1] - shown[0]) + " s after the sound, in the FLV " +
                     std::to_string(flvShown[1] - flvShown[0]) + " s",
               false;
    }
    return true;
}

}  // namespace mp4samples
