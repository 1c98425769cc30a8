// The timeline join into MP4 on random tag streams: configurations and frames of every codec an
// MP4 holds (and now and then one it does not), key frames, composition times, timestamps that
// jump or go back, and damaged bytes. Whenever the join says Joined, the strict MP4 reader accepts
// the result and its samples are exactly the frames the FLV join of the same inputs keeps, in its
// order and at its times; whenever it does not, no all.mp4 is left.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "merge/flv.h"
#include "merge/timeline.h"
#include "tests/merge/flv_files.h"
#include "tests/merge/mp4_reader.h"
#include "tests/merge/mp4_samples.h"
#include "tests/merge/stream_fakes.h"

namespace {

using namespace mp4samples;

const std::string kMp4 = "\\all.mp4";
const std::string kFlv = "\\all.flv";

// The tags of an FLV file, one line each (type, time, first bytes): what a failure was made of.
void printTags(const std::string& file) {
    size_t position = 13;
    while (position + 11 <= file.size()) {
        flv::TagHeader header;
        if (!flv::parseTagHeader(reinterpret_cast<const uint8_t*>(file.data()) + position, header)) break;
        std::fprintf(stderr, "  %2d @%u %u bytes:", header.type, header.timestamp, header.dataSize);
        for (size_t i = 0; i < std::min<size_t>(header.dataSize, 12) && position + 11 + i < file.size(); ++i) {
            std::fprintf(stderr, " %02x", static_cast<uint8_t>(file[position + 11 + i]));
        }
        std::fprintf(stderr, "\n");
        position += 11 + header.dataSize + 4;
    }
}

[[noreturn]] void broken(const std::string& what, const std::string& flvResult = std::string()) {
    std::fprintf(stderr, "broken: %s\n", what.c_str());
    if (!flvResult.empty()) {
        std::fprintf(stderr, "the FLV join's tags:\n");
        printTags(flvResult);
    }
    std::abort();
}

// A decoder configuration tag, audio or video (`type`), which the recording's frames then follow.
std::string configTag(FuzzedDataProvider& in, Recording& recording, int& type) {
    const int kind = in.ConsumeIntegralInRange(0, 9);
    type = kind >= 5 && kind <= 7 ? flv::kAudio : flv::kVideo;
    switch (kind) {
    case 0: recording.video = Video::Avc, recording.picture = Picture::Small; return recording.videoConfig();
    case 1: recording.video = Video::Avc, recording.picture = Picture::Large; return recording.videoConfig();
    case 2: recording.video = Video::HevcLegacy; return recording.videoConfig();
    case 3: recording.video = Video::HevcEnhanced; return recording.videoConfig();
    case 4: recording.video = Video::Av1; return recording.videoConfig();
    case 5: recording.audio = Audio::Aac; return recording.audioConfig();
    case 6: recording.audio = Audio::AacEnhanced; return recording.audioConfig();
    case 7: {
        // An AudioSpecificConfig of any rate and channels.
        recording.audio = Audio::Aac;
        return bytes({0xaf, 0}) + in.ConsumeBytesAsString(2);
    }
    case 8: {
        // A configuration cut short or of any bytes.
        std::string tag = recording.videoConfig();
        return tag.substr(0, in.ConsumeIntegralInRange<size_t>(0, tag.size()));
    }
    default: return bytes({0x17, 0}) + in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 40));
    }
}

// One input: a run of tags made from the bytes, then a few of its bytes damaged.
std::string input(FuzzedDataProvider& in) {
    Recording recording;
    recording.video = Video::Avc;
    recording.audio = in.ConsumeBool() ? Audio::Aac : Audio::Mp3;
    std::vector<T> tags;
    int64_t time = in.ConsumeIntegralInRange(0, 100000);
    int frame = 0;
    uint32_t sound = 0;
    const int count = in.ConsumeIntegralInRange(0, 120);
    for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
        const uint32_t at = static_cast<uint32_t>(std::max<int64_t>(0, time));
        switch (in.ConsumeIntegralInRange(0, 15)) {
        case 0: {
            int type = 0;
            std::string tag = configTag(in, recording, type);
            tags.push_back(T{type, at, tag});
            break;
        }
        case 1: recording.audio = static_cast<Audio>(in.ConsumeIntegralInRange(1, 4)); break;
        case 2: time += in.ConsumeIntegralInRange(-5000, 20000); break;  // a jump, or a step back
        case 3: tags.push_back(flvfiles::video(at, flvfiles::endOfSequence())); break;
        case 4: tags.push_back(flvfiles::script(at, flvfiles::onMetaData(10))); break;
        case 5:
            // Now and then a codec an MP4 cannot hold.
            if (in.ConsumeIntegralInRange(0, 7) == 0) tags.push_back(T{flv::kVideo, at, bytes({0x24, 1}) + std::string(10, 'v')});
            break;
        case 6:
        case 7:
        case 8: {
            if (recording.audio == Audio::None) break;
            tags.push_back(flvfiles::audio(at, recording.audioFrame(sound++)));
            time += in.ConsumeIntegralInRange(0, 30);
            break;
        }
        default: {
            const bool key = in.ConsumeIntegralInRange(0, 7) == 0;
            const int32_t composition = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange(-80, 400);
            std::string tag = recording.videoFrame(frame++, key, composition);
            tag += in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 16));
            tags.push_back(flvfiles::video(at, tag));
            time += in.ConsumeIntegralInRange(0, 80);
            break;
        }
        }
    }
    std::string file = flvfiles::flvFile(tags);
    const int damage = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(1, 4) : 0;
    for (int i = 0; i < damage && file.size() > 13; ++i) {
        file[in.ConsumeIntegralInRange<size_t>(13, file.size() - 1)] ^= static_cast<char>(in.ConsumeIntegralInRange(1, 255));
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    merge::TimelineOptions options;
    options.container = merge::Container::Mp4;
    options.keepRepeats = in.ConsumeBool();
    // Tables held, or made again from the tags as they are written: the same bytes.
    const bool alsoStreamed = in.ConsumeBool();
    fakes::MemoryFiles files;
    std::vector<std::string> names;
    const int inputs = in.ConsumeIntegralInRange(1, 4);
    for (int i = 0; i < inputs; ++i) {
        names.push_back("\\" + std::to_string(i) + ".flv");
        files.files[names.back()] = input(in);
    }
    const auto inputsOnly = files.files;
    fakes::LoggingReport report;
    const merge::TimelineOutcome outcome = merge::joinTimeline(files, names, kMp4, report, options);
    if (outcome != merge::TimelineOutcome::Joined) {
        if (files.files.count(kMp4)) broken("an all.mp4 left by a join that did not finish");
        if (files.files.size() != inputsOnly.size()) broken("an unfinished file left");
        return 0;
    }
    const std::string mp4 = files.files[kMp4];
    fakes::MemoryFiles flvFiles;
    flvFiles.files = inputsOnly;
    fakes::LoggingReport flvReport;
    merge::TimelineOptions flvOptions = options;
    flvOptions.container = merge::Container::Flv;
    if (merge::joinTimeline(flvFiles, names, kFlv, flvReport, flvOptions) != merge::TimelineOutcome::Joined) {
        broken("the FLV join of inputs the MP4 join joined failed");
    }
    std::string why;
    if (!sameFrames(mp4, flvFiles.files[kFlv], why, false)) broken(why, flvFiles.files[kFlv]);
    if (report.announcedSize != static_cast<int64_t>(mp4.size())) broken("the announced size is not the result's");
    if (alsoStreamed) {
        fakes::MemoryFiles again;
        again.files = inputsOnly;
        fakes::LoggingReport againReport;
        options.mp4TablesHeld = 0;
        if (merge::joinTimeline(again, names, kMp4, againReport, options) != merge::TimelineOutcome::Joined ||
            again.files[kMp4] != mp4) {
            broken("the tables made again from the tags differ from the held ones");
        }
    }
    return 0;
}
