// The strict MP4 reader the MP4 join's tests judge by, itself judged: it accepts a movie ffmpeg
// made (H.264 with B-frames and an edit list, AAC) and rejects every one of its broken copies.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "tests/merge/mp4_reader.h"

namespace {

// Reads a fixture from the directory QORVELA_TEST_DATA names. A file that is missing reads as an
// empty string, which each test asserts against before parsing.
std::string fixture(const char* name) {
    std::ifstream in(std::string(QORVELA_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Reads a big-endian 32-bit value, the order MP4 box fields are stored in. The four bytes from
// `at` must lie within `s`.
uint32_t u32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

// Writes `v` big-endian over the four bytes at `at`, so the string's size never changes.
void put32(std::string& s, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// Where each box of the file begins, by its path ("moov/trak2/mdia/minf/stbl/stco"; a box that
// occurs more than once in its parent is numbered from 1 after the first).
void mapBoxes(const std::string& file, size_t from, size_t to, const std::string& parent, std::map<std::string, size_t>& boxes) {
    std::map<std::string, int> seen;
    while (from + 8 <= to) {
        const uint32_t size = u32(file, from);
        const std::string type = file.substr(from + 4, 4);
        // A size below 8, or one past the parent's end, ends the walk of this level. A box with a
        // 64-bit or to-the-end size (1 or 0), and every box after it, stays unmapped.
        if (size < 8 || from + size > to) return;
        const int n = ++seen[type];
        // A trak is always numbered, so the first one is "trak1". Other types get a number only
        // from their second occurrence: a second "free" at the top becomes "free2".
        const std::string path = parent + type + (n > 1 || type == "trak" ? std::to_string(n) : "");
        boxes[path] = from;
        size_t children = 0;
        if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl" || type == "edts" || type == "dinf") {
            // Plain containers' children follow straight after the 8-byte header.
            children = 8;
        } else if (type == "stsd") {
            // stsd's entries begin after the header, the version and flags, and the entry count: 8
            // + 4 + 4.
            children = 16;
        } else if (type == "avc1") {
            // A visual sample entry's own fields take 78 bytes after its header before child boxes
            // such as avcC begin. An audio entry's fields take 28.
            children = 8 + 78;
        } else if (type == "mp4a") {
            children = 8 + 28;
        }
        // Children are looked for only within this box's extent, so a child that overruns it stops
        // that walk.
        if (children) mapBoxes(file, from + children, from + size, path + "/", boxes);
        from += size;
    }
}

TEST(Mp4Reader, AcceptsWhatFfmpegWritesAndReadsItRight) {
    const std::string file = fixture("ffmpeg_avc_aac.mp4");
    ASSERT_FALSE(file.empty());
    mp4read::Movie movie;
    std::string error;
    ASSERT_TRUE(mp4read::read(file, movie, error)) << error;
    ASSERT_EQ(movie.tracks.size(), 2u);
    const mp4read::Track& video = *movie.track("vide");
    const mp4read::Track& audio = *movie.track("soun");
    EXPECT_EQ(video.entries.at(0).format, "avc1");
    EXPECT_EQ(video.entries[0].width, 64);
    EXPECT_EQ(video.width, 64u);
    EXPECT_EQ(video.timescale, 12800u);
    ASSERT_EQ(video.samples.size(), 13u);
    // Key frames every fifth; two B-frames, shown after the frame that follows them.
    std::vector<int> syncs, shown;
    for (size_t i = 0; i < video.samples.size(); ++i) {
        if (video.samples[i].sync) syncs.push_back(static_cast<int>(i));
        // dts plus the composition offset is the presentation time. At the 12800 timescale a frame
        // lasts 512 ticks, so the quotient is each sample's place in showing order.
        shown.push_back(static_cast<int>((video.samples[i].dts + video.samples[i].ctsOffset) / 512));
    }
    EXPECT_EQ(syncs, (std::vector<int>{0, 5, 10}));
    EXPECT_EQ(shown, (std::vector<int>{2, 5, 3, 4, 6, 7, 10, 8, 9, 11, 12, 14, 13}));
    EXPECT_EQ(video.edits.size(), 1u);
    // The edit skips 1024 ticks, two frames of 512. That is where the earliest sample is shown
    // (the 2 above), so the first picture lands at 0 on the movie's timeline.
    EXPECT_EQ(video.edits[0].mediaTime, 1024);
    EXPECT_EQ(video.firstShownSeconds(movie.timescale), 0.0);
    EXPECT_EQ(audio.entries.at(0).format, "mp4a");
    EXPECT_EQ(audio.entries[0].objectType, 0x40);
    EXPECT_EQ(audio.entries[0].sampleRate, 22050u);
    EXPECT_EQ(audio.samples.size(), 12u);
    // Each AAC frame holds 1024 samples, so consecutive decode times step by 1024.
    for (size_t i = 0; i < audio.samples.size(); ++i) EXPECT_EQ(audio.samples[i].dts, static_cast<int64_t>(i) * 1024);
    EXPECT_FALSE(movie.mdatLargeSize);
    EXPECT_FALSE(video.co64);

    // Read from its front only (the moov and the mdat's header), as a large file is.
    mp4read::Movie front;
    // The front ends 10 bytes into the media data, past the mdat header that readFront needs. The
    // full size lets the samples be checked against an mdat that runs to the file's end.
    const size_t frontSize = static_cast<size_t>(movie.mdatPayload) + 10;
    ASSERT_TRUE(mp4read::readFront(std::string_view(file).substr(0, frontSize), static_cast<int64_t>(file.size()), front, error)) << error;
    EXPECT_EQ(front.track("vide")->samples.size(), 13u);
}

// What a careless writer gets wrong, each in one copy of the file; the reader names it.
TEST(Mp4Reader, RejectsEachBrokenCopy) {
    const std::string original = fixture("ffmpeg_avc_aac.mp4");
    ASSERT_FALSE(original.empty());
    std::map<std::string, size_t> at;
    // The original is mapped once. Its offsets hold in every copy, because a copy is byte for byte
    // the same until its case breaks it.
    mapBoxes(original, 0, original.size(), "", at);
    ASSERT_TRUE(at.count("moov/trak2/mdia/minf/stbl/stco"));
    const std::string v = "moov/trak1/mdia/minf/stbl/", a = "moov/trak2/mdia/minf/stbl/";
    // `field` counts from the box's start, as ISO/IEC 14496-12 lays it out: 8 is the version and
    // flags, and 16 follows header, flags and entry count (stco's first offset, stts's first
    // count). The closure looks the box up only when applied, so a path missing from the map
    // throws then.
    auto add32 = [&](const std::string& box, size_t field, int delta) {
        return [&at, box, field, delta](std::string& f) { put32(f, at.at(box) + field, u32(f, at.at(box) + field) + delta); };
    };
    struct Case {
        const char* what;
        std::function<void(std::string&)> breakIt;
        const char* named;  // a part of the reader's reason
    } cases[] = {
        {"a chunk offset one byte on", add32(v + "stco", 16, 1), "mdat"},
        {"an audio chunk offset one byte back", add32(a + "stco", 20, -1), "overlap"},
        {"stts counts one sample more", add32(v + "stts", 16, 1), "stts counts"},
        {"ctts counts one sample less", add32(v + "ctts", 16, -1), "ctts counts"},
        {"stss out of order", [&](std::string& f) { put32(f, at.at(v + "stss") + 20, 20); }, "stss"},
        {"stss past the samples", [&](std::string& f) { put32(f, at.at(v + "stss") + 24, 14); }, "stss"},
        {"stsc starts at chunk 2", add32(v + "stsc", 16, 1), "chunk 1"},
        {"stsc names a sample entry stsd lacks", add32(a + "stsc", 24, 1), "sample description"},
        {"a sample size one more", add32(a + "stsz", 20, 1), "overlap"},
        {"mdhd duration one more", add32("moov/trak1/mdia/mdhd", 24, 1), "mdhd duration"},
        {"tkhd duration ten more", add32("moov/trak2/tkhd", 28, 10), "tkhd duration"},
        {"mvhd duration ten more", add32("moov/mvhd", 24, 10), "mvhd duration"},
        {"the edit plays past the media", add32("moov/trak1/edts/elst", 16, 100), "edit"},
        {"an edit at double speed", add32("moov/trak1/edts/elst", 24, 0x10000), "rate"},
        {"avcC of version 0", [&](std::string& f) { f[at.at(v + "stsd/avc1/avcC") + 8] = 0; }, "avcC"},
        {"esds not for audio", [&](std::string& f) {
             const size_t esds = at.at(a + "stsd/mp4a/esds");
             // The search starts past the esds header, its version and flags, and 5 bytes of the
             // ES descriptor, and looks for the DecoderConfigDescriptor tag 0x04.
             const size_t dc = f.find('\x04', esds + 12 + 5);
             f[dc + 3] = 0x11;  // the stream type and its two flag bits: visual
         }, "stream type"},
        {"a track disabled", add32("moov/trak1/tkhd", 8, -1), "enabled"},
        {"stbl box overruns its parent", add32(a + "stsz", 0, 1), "overruns"},
        {"a byte after the media", [](std::string& f) { f.push_back('\0'); }, "trailing"},
        {"a byte short", [](std::string& f) { f.pop_back(); }, "overruns"},
        {"no moov", [&](std::string& f) { f.replace(at.at("moov") + 4, 4, "free"); }, "0 moov"},
        {"a fragment", [&](std::string& f) { f.replace(at.at("mdat") + 4, 4, "moof"); }, "0 mdat"},
        {"moov after mdat", [&](std::string& f) {
             // Moving the whole moov box to the end keeps the file's size but puts the mdat before
             // the moov.
             const size_t moov = at.at("moov"), size = u32(f, moov);
             const std::string box = f.substr(moov, size);
             f.erase(moov, size);
             f += box;
         }, "moov after mdat"},
        {"ftyp not first", [&](std::string& f) { f.replace(4, 4, "free"); }, "ftyp"},
    };
    // Each case breaks a fresh copy of the original, so one break cannot mask another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = original;
        c.breakIt(file);
        // A break that changed no byte would test nothing.
        ASSERT_NE(file, original);
        mp4read::Movie movie;
        std::string error;
        EXPECT_FALSE(mp4read::read(file, movie, error));
        // The reason must contain the case's phrase, so a rejection for some unrelated reason
        // still fails the case.
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

}  // namespace
