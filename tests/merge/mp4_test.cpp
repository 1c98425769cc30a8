// The timeline join into MP4, through the in-memory file system, judged by the strict MP4 reader
// and against the FLV join of the same inputs: the movie holds exactly the frames the FLV join
// keeps, in its order, at its times, each sample the frame's own bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "merge/flv.h"
#include "merge/timeline.h"
#include "tests/merge/flv_files.h"
#include "tests/merge/mp4_reader.h"
#include "tests/merge/mp4_samples.h"
#include "tests/merge/stream_fakes.h"

namespace {

using merge::TimelineOutcome;
using namespace flvfiles;
using namespace mp4samples;

const std::string kMp4 = "\\all.mp4";
const std::string kFlv = "\\all.flv";

struct Join {
    fakes::MemoryFiles files;
    fakes::LoggingReport report;
    std::vector<std::string> inputs;
    merge::TimelineOptions options;

    Join() { options.container = merge::Container::Mp4; }
    void add(const std::string& name, const std::string& content) {
        files.files[name] = content;
        inputs.push_back(name);
    }
    TimelineOutcome run() { return merge::joinTimeline(files, inputs, kMp4, report, options); }
    const std::string& output() { return files.files[kMp4]; }
};

// The MP4 join of `inputs`, checked against their FLV join; its bytes.
std::string joinedAndChecked(const std::vector<std::string>& inputs) {
    Join join;
    for (size_t i = 0; i < inputs.size(); ++i) join.add("\\" + std::to_string(i) + ".flv", inputs[i]);
    EXPECT_EQ(join.run(), TimelineOutcome::Joined) << ::testing::PrintToString(join.report.lines);
    Join flv;
    flv.options.container = merge::Container::Flv;
    flv.files.files = join.files.files;
    flv.files.files.erase(kMp4);
    flv.inputs = join.inputs;
    EXPECT_EQ(merge::joinTimeline(flv.files, flv.inputs, kFlv, flv.report, flv.options), TimelineOutcome::Joined);
    // What the join tells of the inputs does not depend on the container.
    EXPECT_EQ(join.report.lines, flv.report.lines);
    EXPECT_EQ(join.report.seams, flv.report.seams);
    std::string why;
    EXPECT_TRUE(sameFrames(join.output(), flv.files.files[kFlv], why)) << why;
    return join.output();
}

// --- What the movie holds ---

struct Inputs {
    const char* what;
    std::vector<std::string> files;
};

std::vector<Inputs> joinCases() {
    Recording avcAac;
    Recording bFrames;
    bFrames.video = Video::AvcBFrames;
    Recording hevcMp3;
    hevcMp3.video = Video::HevcLegacy;
    hevcMp3.audio = Audio::Mp3;
    Recording enhanced;
    enhanced.video = Video::HevcEnhanced;
    enhanced.audio = Audio::AacEnhanced;
    Recording av1;
    av1.video = Video::Av1;
    av1.audio = Audio::Mp3Half;
    Recording audioOnly;
    audioOnly.video = Video::None;
    Recording videoOnly;
    videoOnly.audio = Audio::None;
    Recording larger = avcAac;
    larger.picture = Picture::Large;

    // A recording in B-frames cut into pieces at tags that fall mid-GOP.
    const std::vector<T> whole = bFrames.tags(120, 0);
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t cut : {size_t{37}, size_t{101}, whole.size()}) {
        std::vector<T> piece(whole.begin() + static_cast<std::ptrdiff_t>(from), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        if (from) piece.insert(piece.begin(), whole.begin(), whole.begin() + 2);  // each piece has the configurations
        pieces.push_back(flvFile(piece));
        from = cut;
    }
    // A reconnect: the second piece begins with the first's last two seconds again.
    const std::vector<T> first = avcAac.tags(150, 0);
    std::vector<T> again = avcAac.tags(150, 0);
    std::vector<T> reconnect(again.begin(), again.begin() + 2);
    for (const T& tag : first) {
        if (tag.time >= 4000 && (tag.type == flv::kVideo || tag.type == flv::kAudio) && tag.payload[1] == 1) reconnect.push_back(tag);
    }
    for (T tag : again) {
        if (tag.payload[1] != 1) continue;
        tag.time += 6000;
        reconnect.push_back(tag);
    }
    return {
        {"reset segments, H.264 and AAC", {flvFile(avcAac.tags(60, 0)), flvFile(avcAac.tags(60, 0)), flvFile(avcAac.tags(60, 0))}},
        {"continuing segments", {flvFile(avcAac.tags(60, 0)), flvFile(avcAac.tags(60, 2400)), flvFile(avcAac.tags(60, 4800))}},
        {"B-frames cut mid-GOP", pieces},
        {"HEVC in the legacy form, MP3", {flvFile(hevcMp3.tags(50, 0)), flvFile(hevcMp3.tags(50, 0))}},
        {"HEVC and AAC in the enhanced form", {flvFile(enhanced.tags(50, 0)), flvFile(enhanced.tags(50, 0))}},
        {"AV1, MP3 at 22 kHz", {flvFile(av1.tags(50, 0)), flvFile(av1.tags(50, 3000))}},
        {"audio only", {flvFile(audioOnly.tags(50, 0), flv::kFlagAudio), flvFile(audioOnly.tags(50, 0), flv::kFlagAudio)}},
        {"video only", {flvFile(videoOnly.tags(50, 0), flv::kFlagVideo), flvFile(videoOnly.tags(50, 0), flv::kFlagVideo)}},
        {"a new picture size", {flvFile(avcAac.tags(50, 0)), flvFile(larger.tags(50, 0)), flvFile(avcAac.tags(50, 0))}},
        {"a reconnect's repeat", {flvFile(first), flvFile(reconnect)}},
    };
}

TEST(Mp4Join, EverySampleIsAFrameTheFlvJoinKeepsAtItsTime) {
    for (const Inputs& c : joinCases()) {
        SCOPED_TRACE(c.what);
        joinedAndChecked(c.files);
    }
}

// The same inputs give the same bytes, whether the index tables were held or made again from the
// tags as they were written.
TEST(Mp4Join, TheSameInputsGiveTheSameBytesHoweverTheTablesAreMade) {
    for (const Inputs& c : joinCases()) {
        SCOPED_TRACE(c.what);
        std::string results[3];
        for (int run = 0; run < 3; ++run) {
            Join join;
            if (run == 2) join.options.mp4TablesHeld = 0;
            for (size_t i = 0; i < c.files.size(); ++i) join.add("\\" + std::to_string(i) + ".flv", c.files[i]);
            ASSERT_EQ(join.run(), TimelineOutcome::Joined);
            results[run] = join.output();
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_TRUE(results[0] == results[2]) << "the tables made again from the tags differ from the held ones";
    }
}

TEST(Mp4Join, SoundKeepsToThePictureOverALongRecording) {
    // Twenty minutes in four files, each starting over at 0; AAC at 44.1 kHz stamped, as recorders
    // do, with its true time rounded to the millisecond, so that no two steps agree with 1024
    // samples exactly.
    Recording recording;
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) files.push_back(flvFile(recording.tags(5 * 60 * 25, 0)));
    const std::string file = joinedAndChecked(files);
    mp4read::Movie movie;
    std::string error;
    ASSERT_TRUE(mp4read::read(file, movie, error)) << error;
    const mp4read::Track& audio = *movie.track("soun");
    const mp4read::Track& video = *movie.track("vide");
    const double audioEnd = static_cast<double>(audio.samplesEnd) / audio.timescale + audio.firstShownSeconds(movie.timescale);
    const double videoEnd = static_cast<double>(video.samplesEnd) / video.timescale + video.firstShownSeconds(movie.timescale);
    EXPECT_NEAR(audioEnd, videoEnd, 0.05);
    EXPECT_NEAR(videoEnd, 20 * 60, 0.05);
}

// --- What the join refuses ---

TEST(Mp4Join, ACodecAnMp4CannotHoldIsRefusedNamingTheFileAndNothingIsWritten) {
    struct Case {
        int type;
        std::string tag;
        const char* told;
    } cases[] = {
        {flv::kVideo, bytes({0x22, 0, 0, 0}), "unsupported 1 video Sorenson H.263"},
        {flv::kVideo, bytes({0x24, 0, 0, 0}), "unsupported 1 video On2 VP6"},
        {flv::kVideo, bytes({0x23, 0, 0, 0}), "unsupported 1 video Screen video"},
        {flv::kVideo, bytes({0x90 | 1, 'v', 'p', '0', '9', 0, 0}), "unsupported 1 video VP9"},
        {flv::kAudio, bytes({0x6e, 0, 0, 0}), "unsupported 1 audio Nellymoser"},
        {flv::kAudio, bytes({0xb6, 0, 0, 0}), "unsupported 1 audio Speex"},
        {flv::kAudio, bytes({0x0e, 0, 0, 0}), "unsupported 1 audio PCM"},
        {flv::kAudio, bytes({0x91, 'O', 'p', 'u', 's', 0, 0}), "unsupported 1 audio Opus"},
    };
    Recording recording;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        Join join;
        join.files.files[kMp4] = "an older result";
        join.add("\\0.flv", flvFile(recording.tags(30, 0)));
        // A file wholly in the codec, as a recorder set to it writes one.
        std::vector<T> tags;
        for (uint32_t i = 0; i < 10; ++i) tags.push_back(T{c.type, i * 40, c.tag + std::string(20, static_cast<char>('a' + i))});
        join.add("\\1.flv", flvFile(tags));
        EXPECT_EQ(join.run(), TimelineOutcome::Refused);
        EXPECT_EQ(join.report.lines, std::vector<std::string>{c.told});
        EXPECT_TRUE(join.files.created.empty());
        EXPECT_EQ(join.files.files[kMp4], "an older result");
    }
}

// What no player could start from is not written as if it could: a stream whose every
// configuration is cut short or made up is refused as such (its codec is one an MP4 holds), a
// broken configuration among good ones describes nothing, and tags that hold no sample at all
// make no movie without tracks.
TEST(Mp4Join, OnlyWhatAPlayerCanStartFromIsWritten) {
    Recording recording;
    const std::vector<T> good = recording.tags(40, 0);
    auto withConfig = [&](const std::string& config) {
        std::vector<T> tags = good;
        for (T& tag : tags) {
            if (tag.type == flv::kVideo && tag.payload[1] == 0) tag.payload = config;
        }
        return flvFile(tags);
    };
    const std::string record = avcRecord();
    struct Refused {
        const char* what;
        std::string config;
    } refused[] = {
        {"a record cut inside its picture parameter set", avcConfigTag(record.substr(0, record.size() - 3))},
        {"a record cut inside the length of its sequence parameter set", avcConfigTag(record.substr(0, 7))},
        {"a made-up record", avcConfig('a')},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.what);
        Join join;
        join.add("\0.flv", withConfig(c.config));
        EXPECT_EQ(join.run(), TimelineOutcome::Refused);
        EXPECT_EQ(join.report.lines, std::vector<std::string>{"withoutConfig 0 video H.264"});
        EXPECT_TRUE(join.files.created.empty());
    }

    // Between two good pieces, a piece whose configuration is cut short: its frames go on with
    // the one before, and the track has one configuration, so no keyframe carries any in-band.
    const std::string joined = joinedAndChecked(
        {flvFile(good), withConfig(avcConfigTag(record.substr(0, record.size() - 3))), flvFile(good)});
    EXPECT_NE(joined.find("avc1"), std::string::npos);
    EXPECT_EQ(joined.find("avc3"), std::string::npos);

    Join nothing;
    nothing.add("\0.flv", flvFile({T{flv::kVideo, 0, bytes({0x17})}, T{flv::kVideo, 40, bytes({0x17, 3, 0, 0, 0})}}));
    EXPECT_EQ(nothing.run(), TimelineOutcome::NothingToJoin);
    EXPECT_TRUE(nothing.files.created.empty());
}

// A recording cut among reordered frames: the first piece begins with a picture decoded before
// pictures shown ahead of it. Those are shown too, the earliest at 0, as the FLV join shows them.
TEST(Mp4Join, APieceThatBeginsAmongReorderedFramesShowsEveryPicture) {
    Recording bFrames;
    bFrames.video = Video::AvcBFrames;
    const std::vector<T> whole = bFrames.tags(60, 0);
    std::vector<T> cut(whole.begin(), whole.begin() + 2);  // the configurations
    size_t frames = 0;
    for (const T& tag : whole) {
        if (tag.type == flv::kVideo && tag.payload[1] == 1 && frames++ >= 4) cut.push_back(tag);
        if (tag.type == flv::kAudio && tag.payload[1] == 1 && frames >= 4) cut.push_back(tag);
    }
    joinedAndChecked({flvFile(cut), flvFile(whole)});
}

// A frame's timestamp in the second input changes as it is opened the `opening`th time.
void changeOnOpening(fakes::MemoryFiles& files, int opening) {
    files.onOpen = [&files, opening, opens = 0](const std::string& path) mutable {
        if (path == "\\1.flv" && ++opens == opening) files.files[path][13 + 59 + 19 + 4] ^= 0x01;
    };
}

// What stops the MP4 join where the FLV join has no like (the faults both share are tried on both
// in timeline_test.cpp): a full disk among the samples, after the moov; an input that changes
// while the writer walks it. The all.mp4 of an earlier join keeps its bytes, and nothing else is
// left in the folder.
TEST(Mp4Join, AJoinThatDoesNotFinishKeepsTheEarlierResultAndLeavesNothingElse) {
    struct Case {
        const char* what;
        void (*fault)(fakes::MemoryFiles& files);
        std::vector<std::string> reports;
    } cases[] = {
        {"disk full in the samples", [](fakes::MemoryFiles& files) { files.roomForOutput = 9000; }, {"outputFailed"}},
        // Its first two openings are the join's own (the check and the measure); the writer walks
        // it to count the samples, then to write them.
        {"an input changes before the writer counts its samples", [](fakes::MemoryFiles& files) { changeOnOpening(files, 3); },
         {"changed 1"}},
        {"an input changes before its samples are written", [](fakes::MemoryFiles& files) { changeOnOpening(files, 4); },
         {"changed 1"}},
    };
    Recording recording;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Join join;
        join.files.files[kMp4] = "an older result";
        for (int i = 0; i < 3; ++i) join.add("\\" + std::to_string(i) + ".flv", flvFile(recording.tags(50, 0)));
        c.fault(join.files);
        EXPECT_EQ(join.run(), TimelineOutcome::Failed);
        EXPECT_EQ(join.report.lines, c.reports);
        EXPECT_EQ(join.files.files[kMp4], "an older result");
        EXPECT_EQ(join.files.files.size(), 4u) << "a file is left besides the inputs and the earlier result";
    }
}

// --- Past 4 GiB ---

// A long FLV made as it is read, never held: large key frames of a repeated pattern, each
// starting with its number, and a little AAC between them.
class LongRecording : public merge::RandomAccessInput {
public:
    static constexpr int64_t kFrameBytes = int64_t{4} << 20;
    static constexpr int kAudioPerFrame = 2;

    explicit LongRecording(int64_t frames) : frames_(frames) {
        std::vector<T> front{video(0, avcConfigTag()), audio(0, aacConfigTag())};
        head_ = flvFile(front);
        unit_ = 11 + 5 + kFrameBytes + 4 + kAudioPerFrame * kAudioTag;
    }
    int64_t size() const override { return static_cast<int64_t>(head_.size()) + frames_ * unit_; }
    // Where frame `n`'s bytes after its FLV header lie.
    int64_t frameData(int64_t n) const { return static_cast<int64_t>(head_.size()) + n * unit_ + 11 + 5; }

    int64_t readAt(int64_t offset, char* buffer, int64_t length) override {
        if (offset < 0 || length < 0) return -1;
        const int64_t got = std::max<int64_t>(0, std::min(length, size() - offset));
        for (int64_t i = 0; i < got;) {
            const int64_t run = patternRun(offset + i, buffer + i, got - i);
            if (run > 0) {
                i += run;
            } else {
                buffer[i] = byteAt(offset + i);
                ++i;
            }
        }
        return got;
    }

private:
    static constexpr int64_t kAudioTag = 11 + 2 + 6 + 4;

    // Where `at` lies in a frame's repeated pattern: copies up to `length` bytes of it and returns
    // how many, so that the join's reads of large frames cost no more than a copy.
    int64_t patternRun(int64_t at, char* out, int64_t length) const {
        if (at < static_cast<int64_t>(head_.size())) return 0;
        const int64_t in = (at - static_cast<int64_t>(head_.size())) % unit_ - 11 - 5;
        if (in < 8 || in >= kFrameBytes) return 0;
        static const std::string pattern = [] {
            std::string text;
            while (text.size() < (size_t{64} << 10) + 26) text += "abcdefghijklmnopqrstuvwxyz";
            return text;
        }();
        const int64_t run = std::min({length, kFrameBytes - in, int64_t{64} << 10});
        std::memcpy(out, pattern.data() + in % 26, static_cast<size_t>(run));
        return run;
    }

    char byteAt(int64_t at) const {
        if (at < static_cast<int64_t>(head_.size())) return head_[static_cast<size_t>(at)];
        const int64_t n = (at - static_cast<int64_t>(head_.size())) / unit_;
        int64_t in = (at - static_cast<int64_t>(head_.size())) % unit_;
        const auto time = static_cast<uint32_t>(n * 40);
        if (in < 11 + 5 + kFrameBytes + 4) {
            if (in < 11) return header(flv::kVideo, 5 + kFrameBytes, time)[static_cast<size_t>(in)];
            in -= 11;
            if (in < 5) return bytes({n % 25 == 0 ? 0x17 : 0x27, 1, 0, 0, 0})[static_cast<size_t>(in)];
            in -= 5;
            if (in < 8) return static_cast<char>(n >> (8 * in));
            if (in < kFrameBytes) return static_cast<char>('a' + in % 26);
            return sizeField(11 + 5 + kFrameBytes)[static_cast<size_t>(in - kFrameBytes)];
        }
        in -= 11 + 5 + kFrameBytes + 4;
        const int64_t k = in / kAudioTag;
        in %= kAudioTag;
        if (in < 11) return header(flv::kAudio, 8, time + static_cast<uint32_t>(k) * 20)[static_cast<size_t>(in)];
        in -= 11;
        if (in < 8) return (bytes({0xaf, 1}) + std::string(6, 's'))[static_cast<size_t>(in)];
        return sizeField(11 + 8)[static_cast<size_t>(in - 8)];
    }
    static std::string header(int type, uint32_t size, uint32_t time) {
        uint8_t out[11];
        flv::TagHeader fields;
        fields.type = static_cast<uint8_t>(type);
        fields.dataSize = size;
        fields.timestamp = time;
        flv::writeTagHeader(out, fields);
        return std::string(reinterpret_cast<char*>(out), 11);
    }
    static std::string sizeField(uint32_t size) {
        uint8_t out[4];
        flv::writeU32(out, size);
        return std::string(reinterpret_cast<char*>(out), 4);
    }

    int64_t frames_;
    std::string head_;
    int64_t unit_ = 0;
};

// A file system whose one input is a LongRecording and whose output keeps its first bytes, counts
// the rest and notes which input bytes the back end copied where.
class LongFiles : public merge::StreamFiles {
public:
    static constexpr size_t kKept = size_t{4} << 20;
    struct Copy {
        int64_t at, from, length;
    };
    int64_t frames;
    std::string front;
    int64_t written = 0;
    std::vector<Copy> copies;
    bool finished = false;

    explicit LongFiles(int64_t count) : frames(count) {}
    std::unique_ptr<merge::RandomAccessInput> openInput(const std::string&) override { return std::make_unique<LongRecording>(frames); }
    bool sameFile(const std::string&, const std::string&) override { return false; }
    std::unique_ptr<merge::SequentialOutput> createOutput(const std::string&, const std::string&) override {
        front.clear();
        written = 0;
        copies.clear();
        return std::make_unique<Output>(*this);
    }
    bool replaceFile(const std::string&, const std::string&) override { return finished; }
    bool deleteFile(const std::string&) override { return true; }

private:
    class Output : public merge::SequentialOutput {
    public:
        explicit Output(LongFiles& owner) : owner_(owner) {}
        bool write(const char* data, size_t length) override {
            const size_t keep = std::min(length, kKept - std::min(kKept, owner_.front.size()));
            owner_.front.append(data, keep);
            owner_.written += static_cast<int64_t>(length);
            return true;
        }
        bool copy(merge::RandomAccessInput& input, int64_t offset, int64_t length) override {
            if (offset < 0 || length < 0 || offset + length > input.size()) return false;
            if (owner_.written < static_cast<int64_t>(kKept)) {
                std::string bytes(static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(kKept) - owner_.written)), '\0');
                if (input.readAt(offset, bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size())) return false;
                owner_.front += bytes;
            }
            owner_.copies.push_back(Copy{owner_.written, offset, length});
            owner_.written += length;
            return true;
        }
        bool finish() override {
            owner_.finished = true;
            return true;
        }

    private:
        LongFiles& owner_;
    };
};

TEST(Mp4Join, PastFourGibibytesOffsetsAndTheMediaDataSizeTakeSixtyFourBits) {
    // 1100 frames of 4 MiB: 4.3 GiB.
    const int64_t frames = 1100;
    std::string fronts[2];
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "tables held" : "tables made again from the tags");
        LongFiles files(frames);
        fakes::LoggingReport report;
        merge::TimelineOptions options;
        options.container = merge::Container::Mp4;
        if (run == 1) options.mp4TablesHeld = 0;
        ASSERT_EQ(merge::joinTimeline(files, {"\\long.flv"}, kMp4, report, options), TimelineOutcome::Joined)
            << ::testing::PrintToString(report.lines);
        EXPECT_EQ(report.announcedSize, files.written);
        mp4read::Movie movie;
        std::string error;
        ASSERT_TRUE(mp4read::readFront(files.front, files.written, movie, error)) << error;
        EXPECT_TRUE(movie.mdatLargeSize);
        EXPECT_GT(files.written, int64_t{1} << 32);
        const mp4read::Track& video = *movie.track("vide");
        const mp4read::Track& audio = *movie.track("soun");
        EXPECT_TRUE(video.co64);
        EXPECT_TRUE(audio.co64);
        ASSERT_EQ(video.samples.size(), static_cast<size_t>(frames));
        EXPECT_EQ(audio.samples.size(), static_cast<size_t>(frames * LongRecording::kAudioPerFrame));
        // Each picture is the frame's bytes, copied from where the input holds them.
        LongRecording input(frames);
        size_t copy = 0;
        for (int64_t n = 0; n < frames; ++n) {
            const mp4read::Sample& sample = video.samples[static_cast<size_t>(n)];
            ASSERT_EQ(sample.size, LongRecording::kFrameBytes);
            EXPECT_EQ(sample.sync, n % 25 == 0);
            EXPECT_EQ(sample.dts, n * 40 * video.timescale / 1000);
            while (copy < files.copies.size() && files.copies[copy].at + files.copies[copy].length <= sample.offset) ++copy;
            ASSERT_LT(copy, files.copies.size()) << "frame " << n << " at " << sample.offset << " was not copied";
            const LongFiles::Copy& c = files.copies[copy];
            ASSERT_LE(c.at, sample.offset);
            ASSERT_GE(c.at + c.length, sample.offset + sample.size);
            ASSERT_EQ(c.from + (sample.offset - c.at), input.frameData(n)) << "frame " << n;
        }
        fronts[run] = files.front;
    }
    EXPECT_TRUE(fronts[0] == fronts[1]);
}

}  // namespace
