// What a stream states of its own frame interval, before its frames tell.
#include <gtest/gtest.h>

#include <string>

#include "merge/amf0.h"
#include "merge/pace.h"
#include "tests/merge/flv_files.h"

namespace {

using flvfiles::bytes;

// Builds an onMetaData payload whose ECMA array holds two numbers, a width of 160 and then the
// rate under the given name, so cases differ only in which name carries the rate and its value.
std::string onMetaDataWith(const char* name, double rate) {
    amf0::Writer writer;
    writer.string("onMetaData");
    writer.beginEcmaArray(2);
    writer.name("width");
    writer.number(160);
    writer.name(name);
    writer.number(rate);
    writer.endObject();
    return writer.take();
}

TEST(Pace, AnOnMetaDataStatesThePictureInterval) {
    struct Case {
        const char* what;
        std::string payload;
        int64_t interval;
    } cases[] = {
        {"25 frames a second", onMetaDataWith("framerate", 25), 40},
        {"29.97", onMetaDataWith("framerate", 29.97), 33},
        {"a slideshow's half a frame a second", onMetaDataWith("framerate", 0.5), 2000},
        {"the other name", onMetaDataWith("videoframerate", 50), 20},
        // What recorders write when they do not know.
        {"0", onMetaDataWith("framerate", 0), 0},
        {"1000", onMetaDataWith("framerate", 1000), 0},
        {"none", onMetaDataWith("width", 25), 0},
        {"not AMF0", "onMetaData", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(merge::statedFrameInterval(c.payload), c.interval) << c.what;
}

// Each interval is a frame's samples over the sample rate: AAC's 1024 at 44100 Hz is 23.2 ms, so
// 23; MP3's 1152 at 44.1 kHz and 576 at 22.05 kHz both give 26; 576 at 8 kHz gives 72. An AAC
// frame rather than its configuration, a missing MPEG header, or Nellymoser gives 0.
TEST(Pace, AnAudioConfigurationOrFrameHeaderStatesTheSoundFrameInterval) {
    struct Case {
        const char* what;
        std::string head;
        int64_t interval;
    } cases[] = {
        // AAC LC: 1024 samples a frame at the AudioSpecificConfig's rate.
        {"AAC at 44.1 kHz", bytes({0xaf, 0, 0x12, 0x10}), 23},
        {"AAC at 48 kHz", bytes({0xaf, 0, 0x11, 0x90}), 21},
        {"AAC at 16 kHz", bytes({0xaf, 0, 0x14, 0x08}), 64},
        {"enhanced mp4a at 48 kHz", bytes({0x90}) + "mp4a" + bytes({0x11, 0x90}), 21},
        {"an AAC frame", bytes({0xaf, 1, 0x21, 0x10}), 0},
        // MP3: its frame header's version, layer and rate.
        {"MPEG-1 layer III at 44.1 kHz", bytes({0x2f, 0xff, 0xfb, 0x90, 0x64}), 26},
        {"MPEG-2 layer III at 22.05 kHz", bytes({0x2f, 0xff, 0xf3, 0x90, 0x64}), 26},
        {"MPEG-2.5 layer III at 8 kHz", bytes({0x2f, 0xff, 0xe3, 0x88, 0x64}), 72},
        {"no MPEG frame header", bytes({0x2f, 0x00, 0x00, 0x00, 0x00}), 0},
        {"Nellymoser", bytes({0x6e, 1, 2, 3, 4}), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(merge::audioFrameInterval(c.head), c.interval) << c.what;
}

}  // namespace
