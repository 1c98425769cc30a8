// The MP4 result: ftyp, one moov, then one mdat with every sample, front to back. The first pass
// (the join's own) measured the inputs and placed every frame on the clock; this writer walks the
// inputs' tags again to count what the index tables hold, so the moov's size and every sample's
// place are known before a byte is written; then it writes the moov and copies the samples'
// bytes into the mdat. The tables are held while they are small; longer ones (a day's
// recording) are made again from the tags, one table a walk, as the moov is written.
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "merge/join_plan.h"
#include "merge/mp4_entry.h"

namespace merge {

namespace {

using mp4::Description;
using mp4::Kind;
using mp4::putU16;
using mp4::putU32;
using mp4::putU64;
using mp4::putU8;

// The movie's own time: milliseconds, as FLV has it. Video keeps it; audio counts its samples.
constexpr uint32_t kMovieScale = 1000;
constexpr int kTrackCount = 2;  // by stream index: audio, video
// What a table's entries are written out in while it is made from the tags.
constexpr size_t kTableFlush = size_t{64} << 10;
// Small samples go out through a buffer of this size; larger ones are copied by the back end.
constexpr size_t kDataBuffer = size_t{1} << 20;

bool mp4Kind(const flv::TagInfo& info, Kind& kind) {
    switch (info.codec) {
    case flv::kCodecAvc:
    case flv::kFourCcAvc:
        kind = Kind::Avc;
        return info.stream == flv::Stream::Video;
    case flv::kCodecHevc:
    case flv::kFourCcHevc:
        kind = Kind::Hevc;
        return info.stream == flv::Stream::Video;
    case flv::kFourCcAv1:
        kind = Kind::Av1;
        return info.stream == flv::Stream::Video;
    case flv::kSoundAac:
    case flv::kFourCcAac:
        kind = Kind::Aac;
        return info.stream == flv::Stream::Audio;
    case flv::kSoundMp3:
    case flv::kSoundMp3At8k:
    case flv::kFourCcMp3:
        kind = Kind::Mp3;
        return info.stream == flv::Stream::Audio;
    default:
        return false;
    }
}

// A sample as a walk finds it.
struct Sample {
    int track = 0;
    int64_t offset = 0;  // of its bytes in the input
    int64_t size = 0;    // in the result: the input's bytes after the prefix
    const std::string* prefix = nullptr;  // parameter sets it carries in-band
    bool sync = true;
    uint32_t description = 1;
    int64_t time = 0;         // milliseconds on the result's timeline, as the clock places its tag
    int32_t composition = 0;  // milliseconds
    int64_t frames = 1;       // audio frames it holds
};

// The sample descriptions of both tracks, learned by the counting walk, looked up by the later ones.
struct Descriptions {
    std::vector<Description> of[kTrackCount];
    // Where a track's first sample came from, to name the input when it has no description.
    size_t firstInput[kTrackCount] = {SIZE_MAX, SIZE_MAX};
    uint32_t firstCodec[kTrackCount] = {0, 0};
    // A video track of several AVC or HEVC configurations has one sample entry, the first
    // configuration's, and each keyframe carries its own configuration's parameter sets in-band:
    // players that read only a track's first sample entry (Chromium) decode it to its end, and
    // a seek to any keyframe finds the parameter sets it needs.
    bool inBand = false;
    std::vector<std::string> parameterSets;  // by description, where inBand

    void carryInBand() {
        const std::vector<Description>& video = of[1];
        inBand = video.size() > 1 && std::all_of(video.begin(), video.end(), [&](const Description& description) {
                     return description.kind == video.front().kind &&
                            (description.kind == Kind::Avc || description.kind == Kind::Hevc);
                 });
        if (!inBand) return;
        const int lengthSize = mp4::nalLengthSize(video.front());
        for (const Description& description : video) parameterSets.push_back(mp4::parameterSets(description, lengthSize));
    }

    uint32_t find(int track, const Description& description, bool learning) {
        auto& list = of[track];
        const auto found = std::find(list.begin(), list.end(), description);
        if (found != list.end()) return static_cast<uint32_t>(found - list.begin()) + 1;
        if (!learning) return 0;
        list.push_back(description);
        return static_cast<uint32_t>(list.size());
    }
};

// Finds the samples among the kept tags, in the order the result holds them, each with its time
// on the clock and its description. Every walk after the first pass goes through here, so all
// find the same samples.
class SampleWalk : public TagPass {
public:
    SampleWalk(const Clock& clock, Descriptions& descriptions, bool learning)
        : clock_(clock), descriptions_(descriptions), learning_(learning) {}

    void startInput(size_t index, size_t segment) {
        index_ = index;
        segment_ = segment;
    }

    PassResult keep(const Tag& tag, TagCursor& cursor) override {
        segment_ = clock_.segmentAt(segment_, tag.offset);
        const int64_t time = clock_.place(tag, segment_, placed_);
        Kind kind;
        if (tag.info.stream == flv::Stream::Script || !mp4Kind(tag.info, kind)) return PassResult::Done;
        const int track = streamIndex(tag.info.stream);
        const size_t skip = tag.info.dataStart;
        if (skip == 0 || tag.header.dataSize <= skip) return PassResult::Done;
        if (tag.info.role == flv::TagRole::DecoderConfig) {
            if (tag.header.dataSize > kLargestConfig) return PassResult::Done;
            if (!cursor.payload(tag, payload_)) return PassResult::ReadError;
            Description description;
            const std::string_view record = std::string_view(payload_).substr(skip);
            const bool usable = kind == Kind::Aac ? mp4::describeAac(record, description)
                                                  : kind != Kind::Mp3 && mp4::describeVideo(kind, record, description);
            // It describes the frames after it, if any: one that the next replaces before a frame
            // comes describes nothing. The first of a stream whose frames began before any
            // describes those too.
            if (usable && current_[track] == 0 && sawFrame_[track]) {
                current_[track] = descriptions_.find(track, description, learning_);
            } else if (usable) {
                waiting_[track] = std::move(description);
                hasWaiting_[track] = true;
            }
            return PassResult::Done;
        }
        if (tag.info.role != flv::TagRole::Frame) return PassResult::Done;
        Sample sample;
        sample.track = track;
        sample.offset = tag.offset + static_cast<int64_t>(flv::kTagHeaderSize + skip);
        sample.size = tag.header.dataSize - static_cast<int64_t>(skip);
        sample.sync = track == kAudioIndex || tag.info.keyframe;
        sample.time = time;
        sample.composition = tag.info.compositionTime;
        sawFrame_[track] = true;
        if (hasWaiting_[track]) {
            current_[track] = descriptions_.find(track, waiting_[track], learning_);
            hasWaiting_[track] = false;
        }
        if (kind == Kind::Mp3) {
            if (!cursor.payload(tag, payload_)) return PassResult::ReadError;
            const std::string_view data = std::string_view(payload_).substr(skip);
            Description description;
            if (mp4::describeMp3(data, description)) current_[track] = descriptions_.find(track, description, learning_);
            sample.frames = mp4::mp3Frames(data);
        }
        if (descriptions_.firstInput[track] == SIZE_MAX) {
            descriptions_.firstInput[track] = index_;
            descriptions_.firstCodec[track] = tag.info.codec;
        }
        // Frames before their stream's first configuration are decoded with it.
        sample.description = current_[track] == 0 ? 1 : current_[track];
        if (track == kVideoIndex && descriptions_.inBand) {
            if (sample.sync || sample.description != lastDescription_) {
                sample.prefix = &descriptions_.parameterSets[sample.description - 1];
                sample.size += static_cast<int64_t>(sample.prefix->size());
            }
            lastDescription_ = sample.description;
            sample.description = 1;
        }
        return found(sample, cursor);
    }

protected:
    virtual PassResult found(const Sample& sample, TagCursor& cursor) = 0;

private:
    const Clock& clock_;
    Descriptions& descriptions_;
    const bool learning_;
    size_t index_ = 0;
    size_t segment_ = 0;
    Clock::Placed placed_;
    uint32_t current_[kTrackCount] = {0, 0};
    Description waiting_[kTrackCount];
    bool hasWaiting_[kTrackCount] = {false, false};
    bool sawFrame_[kTrackCount] = {false, false};
    uint32_t lastDescription_ = 1;
    std::string payload_;
};

// The index tables of a track, by the order stbl holds them.
enum Table { Stts, Ctts, Stss, Stsz, Stsc, Stco, kTableCount };

// What a track's samples add up to, and, where asked, its tables' entries as they go. A chunk is
// a run of samples of one track and one description that lie together in the mdat.
struct Track {
    bool present = false;
    uint32_t scale = kMovieScale;
    std::vector<Description>* descriptions = nullptr;

    int64_t samples = 0;
    int64_t firstTime = 0;     // the first sample's, in milliseconds on the result's timeline
    // The earliest time a sample is shown, in ticks: the first sample's composition offset, or
    // earlier where a piece cut among reordered frames begins with frames shown before it.
    int64_t firstShown = 0;
    int64_t lastDts = 0, lastCts = 0;
    int64_t nextDts = 0;       // audio: where the samples so far end
    int64_t remainder = 0;     // audio: of the ticks counted at another rate
    int64_t skipped = 0;       // ticks of pauses longer than a step can be, left out
    int64_t lastDuration = 0;  // audio: the last sample's own
    // When the samples so far are shown until, each for as long as its decode step: its
    // composition time and its step, the latest of them.
    int64_t shownEnd = 0;
    // Audio whose first frames came before their configuration: its timescale (the rate) was not
    // known when they were counted, so its times are counted again.
    bool countAgain = false;
    int64_t duration = 0;      // the sum of the decode steps, the last one included
    int64_t sttsRuns = 0, sttsCount = 0, sttsDelta = -1;
    int64_t cttsRuns = 0, cttsCount = 0, cttsValue = 0;
    bool anyComposition = false;
    int64_t syncs = 0;
    int64_t firstSize = -1;
    bool sameSizes = true;
    int64_t bytes = 0, largest = 0;
    int64_t chunks = 0, chunkSamples = 0;
    uint32_t chunkDescription = 0;
    int64_t stscRuns = 0, stscSamples = 0;
    uint32_t stscDescription = 0;
    int64_t lastChunkAt = 0;  // relative to the mdat's first sample byte

    // Where each table's entries go; nullptr: counted only. Chunk offsets are held relative to
    // the mdat's first sample byte, 8 bytes each, until the moov's size places them.
    std::string* out[kTableCount] = {};

    void emit(Table table, uint32_t a, uint32_t b) {
        if (!out[table]) return;
        putU32(*out[table], a);
        putU32(*out[table], b);
    }

    void closeStts() {
        if (sttsCount == 0) return;
        ++sttsRuns;
        emit(Stts, static_cast<uint32_t>(sttsCount), static_cast<uint32_t>(sttsDelta));
    }
    void step(int64_t delta) {
        duration += delta;
        if (delta == sttsDelta) {
            ++sttsCount;
            return;
        }
        closeStts();
        sttsDelta = delta;
        sttsCount = 1;
    }
    void composition(int64_t value) {
        anyComposition = anyComposition || value != 0;
        if (value == cttsValue && cttsCount > 0) {
            ++cttsCount;
            return;
        }
        if (cttsCount > 0) {
            ++cttsRuns;
            emit(Ctts, static_cast<uint32_t>(cttsCount), static_cast<uint32_t>(cttsValue));
        }
        cttsValue = value;
        cttsCount = 1;
    }
    void closeChunk() {
        if (chunkSamples == 0) return;
        if (stscRuns == 0 || chunkSamples != stscSamples || chunkDescription != stscDescription) {
            ++stscRuns;
            stscSamples = chunkSamples;
            stscDescription = chunkDescription;
            if (out[Stsc]) {
                putU32(*out[Stsc], static_cast<uint32_t>(chunks));
                putU32(*out[Stsc], static_cast<uint32_t>(chunkSamples));
                putU32(*out[Stsc], chunkDescription);
            }
        }
        chunkSamples = 0;
    }

    // The decode time of the next sample, in ticks; sets its duration (audio).
    int64_t decodeTime(const Sample& sample, int64_t& ownDuration) {
        const int64_t time = (sample.time - firstTime) * scale / kMovieScale - skipped;
        if (sample.track == kVideoIndex) {
            ownDuration = 0;
            return samples == 0 ? 0 : std::max(time, lastDts + 1);
        }
        // Audio: each frame lasts its samples, exactly; where the clock puts the frame more than
        // a frame away from where the ones before end (a gap, a seam), the time follows the
        // clock, so the sound keeps to the picture.
        if (sample.description > descriptions->size()) {
            countAgain = true;
            ownDuration = 0;
            return samples == 0 ? 0 : std::max(time, lastDts + 1);
        }
        const Description& description = (*descriptions)[sample.description - 1];
        const int64_t counted = sample.frames * description.samplesPerFrame * scale + remainder;
        ownDuration = counted / description.rate;
        remainder = counted % description.rate;
        if (samples == 0) return 0;
        const int64_t tolerance = std::max<int64_t>(lastDuration, 1);
        if (time > nextDts + tolerance || time < nextDts - tolerance) return std::max(time, lastDts + 1);
        return nextDts;
    }

    void add(const Sample& sample, bool newChunk, int64_t at) {
        if (samples == 0) firstTime = sample.time;
        if (samples == 0 && sample.track == kAudioIndex && sample.description <= descriptions->size()) {
            scale = (*descriptions)[sample.description - 1].rate;
        }
        int64_t ownDuration = 0;
        int64_t dts = decodeTime(sample, ownDuration);
        // A step is 32 bits: a pause longer than that (a day and more of sound at its rate) is
        // cut to it, and the track goes on from there.
        if (samples > 0 && dts - lastDts > UINT32_MAX) {
            skipped += dts - lastDts - UINT32_MAX;
            dts = lastDts + UINT32_MAX;
        }
        if (samples > 0) {
            step(dts - lastDts);
            shownEnd = std::max(shownEnd, dts + lastCts);
        }
        // Shown no earlier than decoded: a negative composition offset is rare, and MP4's
        // version-0 offsets, which every player reads, hold none.
        int64_t cts = 0;
        if (sample.track == kVideoIndex) {
            const int64_t shown = (sample.time - firstTime) - skipped + sample.composition;
            cts = std::max<int64_t>(0, shown - dts);
        }
        firstShown = samples == 0 ? cts : std::min(firstShown, dts + cts);
        composition(cts);
        if (sample.sync) {
            ++syncs;
            if (out[Stss]) putU32(*out[Stss], static_cast<uint32_t>(samples + 1));
        }
        if (firstSize < 0) firstSize = sample.size;
        sameSizes = sameSizes && sample.size == firstSize;
        if (out[Stsz]) putU32(*out[Stsz], static_cast<uint32_t>(sample.size));
        bytes += sample.size;
        largest = std::max(largest, sample.size);
        if (newChunk || chunkDescription != sample.description) {
            closeChunk();
            ++chunks;
            chunkDescription = sample.description;
            lastChunkAt = at;
            if (out[Stco]) putU64(*out[Stco], static_cast<uint64_t>(at));
        }
        ++chunkSamples;
        ++samples;
        lastDts = dts;
        lastCts = cts;
        lastDuration = ownDuration;
        nextDts = dts + ownDuration;
    }

    // After the last sample: its own step, the runs still open.
    void finish(int64_t lastVideoStep) {
        if (samples == 0) return;
        const int64_t last = lastDuration > 0 ? lastDuration : lastVideoStep > 0 ? lastVideoStep : std::max<int64_t>(sttsDelta, 1);
        step(last);
        closeStts();
        if (cttsCount > 0) {
            ++cttsRuns;
            emit(Ctts, static_cast<uint32_t>(cttsCount), static_cast<uint32_t>(cttsValue));
        }
        closeChunk();
        shownEnd = std::max(shownEnd, lastDts + lastCts + last);
    }

    bool needsCtts() const { return anyComposition; }
    bool needsStss() const { return syncs < samples; }
    // Entries' bytes of each table as written.
    int64_t entryBytes(Table table, bool wide) const {
        switch (table) {
        case Stts:
            return 8 * sttsRuns;
        case Ctts:
            return needsCtts() ? 8 * cttsRuns : 0;
        case Stss:
            return needsStss() ? 4 * syncs : 0;
        case Stsz:
            return sameSizes ? 0 : 4 * samples;
        case Stsc:
            return 12 * stscRuns;
        default:
            return (wide ? 8 : 4) * chunks;
        }
    }
};

// Both tracks, fed the samples in the mdat's order.
class Tracks {
public:
    std::array<Track, kTrackCount> track;
    int64_t data = 0;  // the mdat's sample bytes so far

    void add(const Sample& sample) {
        Track& to = track[sample.track];
        to.present = true;
        to.add(sample, sample.track != lastTrack_, data);
        lastTrack_ = sample.track;
        data += sample.size;
    }
    void finish(const Clock& clock) {
        for (int index = 0; index < kTrackCount; ++index) track[index].finish(index == kVideoIndex ? clock.interval(kVideoIndex) : 0);
    }

private:
    int lastTrack_ = -1;
};

// A walk that feeds the tables.
class TableWalk : public SampleWalk {
public:
    TableWalk(const Clock& clock, Descriptions& descriptions, bool learning, Tracks& tracks,
              std::function<PassResult()> afterSample)
        : SampleWalk(clock, descriptions, learning), tracks_(tracks), afterSample_(std::move(afterSample)) {}

protected:
    PassResult found(const Sample& sample, TagCursor&) override {
        tracks_.add(sample);
        return afterSample_ ? afterSample_() : PassResult::Done;
    }

private:
    Tracks& tracks_;
    std::function<PassResult()> afterSample_;
};

// A part of the moov: bytes as they stand, or a table's entries (held, or made by a walk).
struct Piece {
    std::string bytes;
    int track = -1;
    Table table = Stts;
    int64_t entries = 0;  // their bytes
    int64_t size() const { return static_cast<int64_t>(bytes.size()) + entries; }
};
using Pieces = std::vector<Piece>;

int64_t sizeOf(const Pieces& pieces) {
    int64_t size = 0;
    for (const Piece& piece : pieces) size += piece.size();
    return size;
}

void append(Pieces& to, Pieces more) {
    for (Piece& piece : more) {
        if (piece.track < 0 && !to.empty() && to.back().track < 0) to.back().bytes += piece.bytes;
        else to.push_back(std::move(piece));
    }
}

Pieces bytes(std::string content) { return Pieces{Piece{std::move(content)}}; }

std::string header(const char (&type)[5], int64_t size) {
    std::string out;
    putU32(out, static_cast<uint32_t>(size));
    mp4::putType(out, type);
    return out;
}

Pieces box(const char (&type)[5], Pieces children) {
    Pieces out = bytes(header(type, 8 + sizeOf(children)));
    append(out, std::move(children));
    return out;
}

Pieces box(const char (&type)[5], std::string body) { return box(type, bytes(std::move(body))); }

// A full box's version and flags.
std::string versionFlags(uint8_t version, uint32_t flags) {
    std::string out;
    putU32(out, (uint32_t{version} << 24) | flags);
    return out;
}

bool wide(int64_t value) { return value > UINT32_MAX; }

void putTime(std::string& out, bool wideTimes, int64_t value) {
    if (wideTimes) putU64(out, static_cast<uint64_t>(value));
    else putU32(out, static_cast<uint32_t>(value));
}

void putMatrix(std::string& out) {
    static constexpr uint32_t kUnity[] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t value : kUnity) putU32(out, value);
}

class Mp4Writer : public ResultWriter {
public:
    explicit Mp4Writer(size_t tablesHeld) : tablesHeld_(tablesHeld) {}

    PassResult prepare(StreamFiles& files, TimelineReport& report, Plan& plan) override {
        // The counting walk: every table held while they fit.
        for (int index = 0; index < kTrackCount; ++index) {
            tracks_.track[index].descriptions = &descriptions_.of[index];
            for (int table = 0; table < kTableCount; ++table) tracks_.track[index].out[table] = &held_[index][table];
        }
        heldAll_ = true;
        auto afterSample = [this]() {
            if (heldAll_ && heldBytes() > tablesHeld_) {
                heldAll_ = false;
                for (auto& track : held_) {
                    for (std::string& table : track) std::string().swap(table);
                }
                for (Track& track : tracks_.track) std::fill(std::begin(track.out), std::end(track.out), nullptr);
            }
            return PassResult::Done;
        };
        TableWalk counting(plan.clock, descriptions_, true, tracks_, afterSample);
        const PassResult counted = walkInputs(files, report, plan, counting, Growth::Untold, [&](size_t index) {
            counting.startInput(index, plan.inputs[index].segment);
        });
        if (counted != PassResult::Done) return counted;
        tracks_.finish(plan.clock);
        // A stream whose configuration never came cannot be described to a decoder.
        for (int index = 0; index < kTrackCount; ++index) {
            if (tracks_.track[index].present && descriptions_.of[index].empty()) {
                report.withoutConfig(descriptions_.firstInput[index],
                                     index == kVideoIndex ? flv::Stream::Video : flv::Stream::Audio,
                                     descriptions_.firstCodec[index]);
                return PassResult::Unsupported;
            }
        }
        // Tags of the streams, but not one sample among them (commands, metadata, empty frames).
        if (!tracks_.track[kAudioIndex].present && !tracks_.track[kVideoIndex].present) return PassResult::Nothing;
        // Audio whose configuration came after its first frames: counted again, its rate known;
        // video of several configurations: counted again with its parameter sets in-band.
        descriptions_.carryInBand();
        if (tracks_.track[kAudioIndex].countAgain || descriptions_.inBand) {
            Tracks again;
            for (int index = 0; index < kTrackCount; ++index) {
                again.track[index].descriptions = &descriptions_.of[index];
                if (heldAll_) {
                    for (int table = 0; table < kTableCount; ++table) {
                        held_[index][table].clear();
                        again.track[index].out[table] = &held_[index][table];
                    }
                }
            }
            Descriptions& known = descriptions_;
            TableWalk recount(plan.clock, known, false, again, nullptr);
            const PassResult result = walkInputs(files, report, plan, recount, Growth::Untold, [&](size_t index) {
                recount.startInput(index, plan.inputs[index].segment);
            });
            if (result != PassResult::Done) return result;
            again.finish(plan.clock);
            tracks_ = again;
        }
        layOut();
        return PassResult::Done;
    }

    int64_t size() const override { return mdatStart_ + tracks_.data; }

    PassResult write(StreamFiles& files, TimelineReport& report, const Plan& plan, SequentialOutput& output) override {
        output_ = &output;
        report_ = &report;
        for (const Piece& piece : moov_) {
            PassResult result = put(piece.bytes);
            if (result == PassResult::Done && piece.entries > 0) result = putTable(files, report, plan, piece);
            if (result != PassResult::Done) return result;
        }
        if (const PassResult result = put(mdatHeader_); result != PassResult::Done) return result;
        return writeSamples(files, report, plan);
    }

private:
    size_t heldBytes() const {
        size_t total = 0;
        for (const auto& track : held_) {
            for (const std::string& table : track) total += table.size();
        }
        return total;
    }

    // The moov's pieces, and where the mdat's samples begin; chunk offsets in 64 bits where one
    // needs them.
    void layOut() {
        const std::string ftyp = fileType();
        for (bool wideOffsets : {false, true}) {
            wideOffsets_ = wideOffsets;
            moov_ = bytes(ftyp);
            append(moov_, movie());
            const bool wideMdat = wide(8 + tracks_.data);
            mdatStart_ = sizeOf(moov_) + (wideMdat ? 16 : 8);
            int64_t lastChunk = 0;
            for (const Track& track : tracks_.track) {
                if (track.present) lastChunk = std::max(lastChunk, track.lastChunkAt);
            }
            if (wideOffsets || !wide(mdatStart_ + lastChunk)) break;
        }
        mdatHeader_.clear();
        if (wide(8 + tracks_.data)) {
            putU32(mdatHeader_, 1);
            mp4::putType(mdatHeader_, "mdat");
            putU64(mdatHeader_, static_cast<uint64_t>(16 + tracks_.data));
        } else {
            mdatHeader_ = header("mdat", 8 + tracks_.data);
        }
    }

    std::string fileType() const {
        std::string body;
        mp4::putType(body, "isom");
        putU32(body, 0x200);
        mp4::putType(body, "isom");
        mp4::putType(body, "iso2");
        bool av1 = false;
        for (const Description& description : descriptions_.of[kVideoIndex]) av1 = av1 || description.kind == Kind::Av1;
        if (av1) mp4::putType(body, "av01");
        if (!descriptions_.of[kVideoIndex].empty() && descriptions_.of[kVideoIndex].front().kind == Kind::Avc) {
            mp4::putType(body, "avc1");
        }
        mp4::putType(body, "mp41");
        return header("ftyp", 8 + static_cast<int64_t>(body.size())) + body;
    }

    // A track's time in the movie's scale: where it starts and how long it shows. Its earliest
    // sample shown is shown at its place on the clock; the movie starts with the earliest sample
    // shown of any track, and each track keeps its place against the others.
    static int64_t shownAt(const Track& track) { return track.firstTime + track.firstShown * kMovieScale / track.scale; }
    int64_t startOf(const Track& track) const {
        int64_t first = shownAt(track);
        for (const Track& other : tracks_.track) {
            if (other.present) first = std::min(first, shownAt(other));
        }
        return shownAt(track) - first;
    }
    int64_t shownOf(const Track& track) const {
        const int64_t ticks = std::max<int64_t>(track.shownEnd - track.firstShown, 0);
        return (ticks * kMovieScale + track.scale - 1) / track.scale;
    }

    Pieces movie() const {
        int64_t length = 0;
        int tracks = 0;
        for (const Track& track : tracks_.track) {
            if (!track.present) continue;
            length = std::max(length, startOf(track) + shownOf(track));
            ++tracks;
        }
        const bool wideTimes = wide(length);
        std::string body = versionFlags(wideTimes ? 1 : 0, 0);
        putTime(body, wideTimes, 0);  // created and modified: unknown, so the same inputs give the same bytes
        putTime(body, wideTimes, 0);
        putU32(body, kMovieScale);
        putTime(body, wideTimes, length);
        putU32(body, 0x00010000);  // rate 1.0
        putU16(body, 0x0100);      // volume 1.0
        body.append(10, '\0');
        putMatrix(body);
        body.append(24, '\0');
        putU32(body, static_cast<uint32_t>(tracks + 1));
        Pieces children = box("mvhd", body);
        uint32_t id = 1;
        for (int index : {kVideoIndex, kAudioIndex}) {
            if (tracks_.track[index].present) append(children, trak(index, id++));
        }
        return box("moov", std::move(children));
    }

    Pieces trak(int index, uint32_t id) const {
        const Track& track = tracks_.track[index];
        const bool video = index == kVideoIndex;
        const Description& first = descriptions_.of[index].front();
        const int64_t start = startOf(track), shown = shownOf(track);

        const bool wideTrack = wide(start + shown);
        std::string tkhd = versionFlags(wideTrack ? 1 : 0, 0x3);  // enabled, in the movie
        putTime(tkhd, wideTrack, 0);
        putTime(tkhd, wideTrack, 0);
        putU32(tkhd, id);
        putU32(tkhd, 0);
        putTime(tkhd, wideTrack, start + shown);
        tkhd.append(8, '\0');
        putU16(tkhd, 0);  // layer
        putU16(tkhd, 0);  // alternate group
        putU16(tkhd, video ? 0 : 0x0100);
        putU16(tkhd, 0);
        putMatrix(tkhd);
        putU32(tkhd, video ? first.width << 16 : 0);
        putU32(tkhd, video ? first.height << 16 : 0);

        // The edit list: a track that starts later waits, and the first sample shown is shown
        // at the track's start (with reordered frames, its composition offset is skipped).
        const bool wideEdit = wide(start + shown) || wide(track.firstShown);
        std::string elst = versionFlags(wideEdit ? 1 : 0, 0);
        putU32(elst, start > 0 ? 2 : 1);
        if (start > 0) {
            putTime(elst, wideEdit, start);
            putTime(elst, wideEdit, -1);  // nothing shown
            putU32(elst, 0x00010000);
        }
        putTime(elst, wideEdit, shown);
        putTime(elst, wideEdit, track.firstShown);
        putU32(elst, 0x00010000);

        const bool wideMedia = wide(track.duration);
        std::string mdhd = versionFlags(wideMedia ? 1 : 0, 0);
        putTime(mdhd, wideMedia, 0);
        putTime(mdhd, wideMedia, 0);
        putU32(mdhd, track.scale);
        putTime(mdhd, wideMedia, track.duration);
        putU16(mdhd, 0x55c4);  // "und"
        putU16(mdhd, 0);

        std::string hdlr = versionFlags(0, 0);
        putU32(hdlr, 0);
        mp4::putType(hdlr, video ? "vide" : "soun");
        hdlr.append(12, '\0');
        hdlr += video ? std::string("VideoHandler", 13) : std::string("SoundHandler", 13);

        std::string mediaHeader = versionFlags(0, video ? 1 : 0);
        mediaHeader.append(video ? 8 : 4, '\0');
        std::string dref = versionFlags(0, 0);
        putU32(dref, 1);
        Pieces dinf = box("dinf", box("dref", bytes(dref + header("url ", 12) + versionFlags(0, 1))));

        Pieces minf = video ? box("vmhd", mediaHeader) : box("smhd", mediaHeader);
        append(minf, std::move(dinf));
        append(minf, box("stbl", sampleTable(index)));

        Pieces mdia = box("mdhd", mdhd);
        append(mdia, box("hdlr", hdlr));
        append(mdia, box("minf", std::move(minf)));

        Pieces children = box("tkhd", tkhd);
        append(children, box("edts", box("elst", elst)));
        append(children, box("mdia", std::move(mdia)));
        return box("trak", std::move(children));
    }

    Pieces sampleTable(int index) const {
        const Track& track = tracks_.track[index];
        mp4::AudioRates rates;
        rates.largestSample = static_cast<uint32_t>(std::min<int64_t>(track.largest, UINT32_MAX));
        const int64_t seconds = std::max<int64_t>(track.duration / std::max<uint32_t>(track.scale, 1), 1);
        rates.averageBitrate = static_cast<uint32_t>(std::min<int64_t>(track.bytes * 8 / seconds, UINT32_MAX));
        rates.maxBitrate = rates.averageBitrate;
        std::string stsd = versionFlags(0, 0);
        const bool inBand = index == kVideoIndex && descriptions_.inBand;
        putU32(stsd, static_cast<uint32_t>(inBand ? 1 : descriptions_.of[index].size()));
        for (const Description& description : descriptions_.of[index]) {
            stsd += mp4::sampleEntry(description, rates, inBand);
            if (inBand) break;
        }
        Pieces children = box("stsd", stsd);

        auto table = [&](const char (&type)[5], Table kind, std::string fixed, int64_t count) {
            const int64_t entries = track.entryBytes(kind, wideOffsets_);
            std::string head = header(type, 8 + static_cast<int64_t>(fixed.size()) + 4 + entries) + fixed;
            putU32(head, static_cast<uint32_t>(count));
            append(children, Pieces{Piece{std::move(head), entries > 0 ? index : -1, kind, entries}});
        };
        table("stts", Stts, versionFlags(0, 0), track.sttsRuns);
        if (track.needsCtts()) table("ctts", Ctts, versionFlags(0, 0), track.cttsRuns);
        if (track.needsStss()) table("stss", Stss, versionFlags(0, 0), track.syncs);
        std::string stsz = versionFlags(0, 0);
        putU32(stsz, track.sameSizes ? static_cast<uint32_t>(track.firstSize) : 0);
        table("stsz", Stsz, stsz, track.samples);
        table("stsc", Stsc, versionFlags(0, 0), track.stscRuns);
        if (wideOffsets_) table("co64", Stco, versionFlags(0, 0), track.chunks);
        else table("stco", Stco, versionFlags(0, 0), track.chunks);
        return children;
    }

    PassResult put(const std::string& data) {
        if (data.empty()) return PassResult::Done;
        if (!output_->write(data.data(), data.size())) return PassResult::WriteFailed;
        return report_->proceed(static_cast<int64_t>(data.size())) ? PassResult::Done : PassResult::Interrupted;
    }

    // A table's entries as the file holds them: chunk offsets placed after the moov.
    std::string finalEntries(Table table, const std::string& entries) const {
        if (table != Stco) return entries;
        std::string out;
        out.reserve(entries.size());
        for (size_t at = 0; at + 8 <= entries.size(); at += 8) {
            uint64_t relative = 0;
            for (size_t i = 0; i < 8; ++i) relative = (relative << 8) | static_cast<uint8_t>(entries[at + i]);
            const uint64_t offset = relative + static_cast<uint64_t>(mdatStart_);
            if (wideOffsets_) putU64(out, offset);
            else putU32(out, static_cast<uint32_t>(offset));
        }
        return out;
    }

    PassResult putTable(StreamFiles& files, TimelineReport& report, const Plan& plan, const Piece& piece) {
        if (heldAll_) return put(finalEntries(piece.table, held_[piece.track][piece.table]));
        // Made again from the tags: only this table's entries, written out as they come.
        std::string entries;
        Tracks again;
        for (int index = 0; index < kTrackCount; ++index) {
            again.track[index].scale = tracks_.track[index].scale;
            again.track[index].descriptions = &descriptions_.of[index];
        }
        again.track[piece.track].out[piece.table] = &entries;
        auto flush = [&]() {
            const PassResult result = put(finalEntries(piece.table, entries));
            entries.clear();
            return result;
        };
        TableWalk walk(plan.clock, descriptions_, false, again, [&]() {
            return entries.size() >= kTableFlush ? flush() : PassResult::Done;
        });
        PassResult result = walkInputs(files, report, plan, walk, Growth::Untold, [&](size_t index) {
            walk.startInput(index, plan.inputs[index].segment);
        });
        if (result != PassResult::Done) return result;
        again.finish(plan.clock);
        return flush();
    }

    // The mdat's samples, front to back: small ones through a buffer, larger ones copied.
    class SampleCopy : public SampleWalk {
    public:
        SampleCopy(const Clock& clock, Descriptions& descriptions, Mp4Writer& writer)
            : SampleWalk(clock, descriptions, false), writer_(writer) {}

        PassResult found(const Sample& sample, TagCursor& cursor) override {
            written_ += sample.size;
            const int64_t size = sample.size - (sample.prefix ? static_cast<int64_t>(sample.prefix->size()) : 0);
            if (sample.prefix) buffer_ += *sample.prefix;
            if (cursor.covers(sample.offset, size) && size <= static_cast<int64_t>(kDataBuffer)) {
                if (buffer_.size() + static_cast<size_t>(size) > kDataBuffer) {
                    if (const PassResult flushed = flush(); flushed != PassResult::Done) return flushed;
                }
                buffer_.append(reinterpret_cast<const char*>(cursor.at(sample.offset)), static_cast<size_t>(size));
                return PassResult::Done;
            }
            if (const PassResult flushed = flush(); flushed != PassResult::Done) return flushed;
            RandomAccessInput& input = cursor.input();
            if (writer_.output_->copy(input, sample.offset, size)) {
                return writer_.report_->proceed(size) ? PassResult::Done : PassResult::Interrupted;
            }
            return copyFailure(input, sample.offset, size);
        }

        // The window is about to move: what the buffer holds was copied out of it already.
        PassResult flush() {
            const PassResult result = writer_.put(buffer_);
            buffer_.clear();
            return result;
        }

        int64_t written() const { return written_; }

    private:
        Mp4Writer& writer_;
        std::string buffer_;
        int64_t written_ = 0;
    };

    PassResult writeSamples(StreamFiles& files, TimelineReport& report, const Plan& plan) {
        SampleCopy copy(plan.clock, descriptions_, *this);
        PassResult result = walkInputs(files, report, plan, copy, Growth::Told, [&](size_t index) {
            copy.startInput(index, plan.inputs[index].segment);
        });
        if (result == PassResult::Done) result = copy.flush();
        // Other samples than were counted: an input changed in a way its tags' fingerprint did
        // not show. The moov would not fit the mdat.
        if (result == PassResult::Done && copy.written() != tracks_.data) result = PassResult::Changed;
        return result;
    }

    const size_t tablesHeld_;
    Descriptions descriptions_;
    Tracks tracks_;
    std::string held_[kTrackCount][kTableCount];
    bool heldAll_ = true;
    bool wideOffsets_ = false;
    Pieces moov_;
    std::string mdatHeader_;
    int64_t mdatStart_ = 0;
    SequentialOutput* output_ = nullptr;
    TimelineReport* report_ = nullptr;
};

}  // namespace

bool mp4Holds(const Tag& tag) {
    if (tag.header.filtered) return false;
    Kind kind;
    return tag.info.stream == flv::Stream::Script || mp4Kind(tag.info, kind);
}

std::unique_ptr<ResultWriter> mp4Writer(size_t tablesHeld) { return std::make_unique<Mp4Writer>(tablesHeld); }

}  // namespace merge
