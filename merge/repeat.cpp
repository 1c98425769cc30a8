#include "merge/repeat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace merge {

namespace {

// Payloads are hashed this much at a time: a large picture is never held whole.
constexpr size_t kHashChunk = size_t{64} << 10;
// A payload's first and last bytes tell most frames apart before the whole is read.
constexpr uint32_t kSample = 4096;

// A frame at the start of the input being looked at.
struct Head {
    int64_t offset;
    uint32_t size;
    uint32_t time;
};

constexpr uint64_t kHashStart = 14695981039346656037ull;

// Mixes `length` bytes into `hash`, eight at a time (a repeat's seconds of pictures are hashed
// twice, as fast as they are read).
void mix(const char* bytes, size_t length, uint64_t& hash) {
    size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        hash = (hash ^ word) * 0x9e3779b97f4a7c15ull;
        hash ^= hash >> 29;
    }
    for (; at < length; ++at) hash = (hash ^ static_cast<uint8_t>(bytes[at])) * 1099511628211ull;
}

// Adds `length` bytes at `offset` to `hash`, a chunk at a time. False on a read error.
bool addToHash(RandomAccessInput& input, int64_t offset, int64_t length, std::string& buffer, uint64_t& hash) {
    buffer.resize(kHashChunk);
    while (length > 0) {
        const int64_t got = input.readAt(offset, buffer.data(), std::min<int64_t>(length, static_cast<int64_t>(kHashChunk)));
        if (got <= 0) return false;
        // A read returns less only at the end of the file: every chunk but the last is whole, so
        // the same bytes hash alike wherever they are.
        mix(buffer.data(), static_cast<size_t>(got), hash);
        offset += got;
        length -= got;
    }
    return true;
}

// The hashes of one side's frames, each read once, when first asked for: of a sample (the
// payload's first and last bytes), then of the whole.
class Hashes {
public:
    Hashes(RandomAccessInput& input, size_t count) : input_(input), sample_(count), whole_(count), known_(count, 0) {}

    bool sample(size_t index, int64_t tagOffset, uint32_t size, std::string& buffer, uint64_t& hash) {
        if (known_[index] == 0) {
            const int64_t payload = tagOffset + static_cast<int64_t>(flv::kTagHeaderSize);
            uint64_t value = kHashStart;
            if (size <= 2 * kSample) {
                if (!addToHash(input_, payload, size, buffer, value)) return false;
                whole_[index] = value;
                known_[index] = 2;
            } else {
                if (!addToHash(input_, payload, kSample, buffer, value) ||
                    !addToHash(input_, payload + size - kSample, kSample, buffer, value)) {
                    return false;
                }
                known_[index] = 1;
            }
            sample_[index] = value;
        }
        hash = sample_[index];
        return true;
    }

    bool whole(size_t index, int64_t tagOffset, uint32_t size, std::string& buffer, uint64_t& hash) {
        if (known_[index] < 2) {
            uint64_t value = kHashStart;
            if (!addToHash(input_, tagOffset + static_cast<int64_t>(flv::kTagHeaderSize), size, buffer, value)) return false;
            whole_[index] = value;
            known_[index] = 2;
        }
        hash = whole_[index];
        return true;
    }

private:
    RandomAccessInput& input_;
    std::vector<uint64_t> sample_, whole_;
    std::vector<uint8_t> known_;  // 0 nothing, 1 the sample's, 2 the whole's too
};

int64_t distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

}  // namespace

bool repeatable(const Tag& tag) { return tag.info.role == flv::TagRole::Frame && tag.header.dataSize > 0; }

void Tail::add(size_t index, const std::string& path, const Tag& frame, size_t segment) {
    if (!any_ || index != index_) {
        frames_[0].clear();
        frames_[1].clear();
        index_ = index;
        path_ = path;
        any_ = true;
    }
    std::deque<Frame>& frames = frames_[streamIndex(frame.info.stream)];
    frames.push_back(Frame{frame.offset, frame.header.dataSize, frame.header.timestamp, segment});
    if (frames.size() > kLookBack) frames.pop_front();
}

bool findRepeat(const Tail& tail, StreamFiles& files, RandomAccessInput& input, int64_t size, int64_t firstTag,
                const Clock& clock, Repeat& repeat) {
    repeat = Repeat();
    if (tail.empty()) return true;

    // The input's first frames of each stream against every place of the tail they may repeat
    // from (candidates: indexes into the tail), by size and timing alone; a stream whose first
    // frame repeats nothing ends the search.
    std::vector<Head> heads[2];
    std::vector<size_t> candidates[2];
    bool started[2] = {false, false};
    bool ended = false;
    TagCursor cursor(input, size, firstTag);
    size_t scanned = 0;
    int64_t seen[2] = {0, 0};  // the frames of each stream read so far
    for (;;) {
        bool wanted = false;
        for (int stream = 0; stream < 2; ++stream) {
            const size_t theirs = tail.frames(stream).size();
            if (theirs == 0) continue;
            if (!started[stream]) wanted = true;
            for (size_t at : candidates[stream]) wanted = wanted || at + heads[stream].size() < theirs;
        }
        // Past twice the look-back, a stream not seen yet counts as absent.
        if (!wanted || scanned == 2 * kLookBack) break;
        Tag tag;
        const TagCursor::Step step = cursor.next(tag);
        if (step == TagCursor::Step::ReadError) return false;
        if (step == TagCursor::Step::Skipped) continue;
        if (step != TagCursor::Step::Tag) {
            ended = true;
            break;
        }
        if (!repeatable(tag)) continue;
        ++scanned;
        const int stream = streamIndex(tag.info.stream);
        ++seen[stream];
        const std::deque<Tail::Frame>& theirs = tail.frames(stream);
        if (theirs.empty()) continue;
        const Head head{tag.offset, tag.header.dataSize, tag.header.timestamp};
        std::vector<Head>& mine = heads[stream];
        std::vector<size_t>& alive = candidates[stream];
        if (!started[stream]) {
            started[stream] = true;
            // A repeat is never later than what it repeats: its timestamps run on or start over.
            for (size_t at = 0; at < theirs.size(); ++at) {
                if (theirs[at].size == head.size && int64_t{theirs[at].time} + 1 >= int64_t{head.time}) alive.push_back(at);
            }
        } else {
            const size_t n = mine.size();
            alive.erase(std::remove_if(alive.begin(), alive.end(),
                                       [&](size_t at) {
                                           if (at + n >= theirs.size()) return false;  // already whole
                                           const int64_t shift = int64_t{theirs[at].time} - mine[0].time;
                                           const int64_t here = int64_t{theirs[at + n].time} - head.time;
                                           return theirs[at + n].size != head.size || distance(here, shift) > 1;
                                       }),
                        alive.end());
        }
        if (alive.empty()) return true;
        if (mine.size() < theirs.size()) mine.push_back(head);
    }

    // The candidates that run to the tail's end (or through every frame the input has of the
    // stream), the latest first: of runs that all fit, the shortest leaves out least. Video
    // first, its pictures rarely the same twice; audio then has to be shifted alike.
    std::unique_ptr<RandomAccessInput> before;
    std::string buffer;
    int64_t run[2] = {0, 0};
    bool shifted = false;
    int64_t shift = 0;
    for (int stream : {kVideoIndex, kAudioIndex}) {
        if (!started[stream]) continue;
        const std::deque<Tail::Frame>& theirs = tail.frames(stream);
        const std::vector<Head>& mine = heads[stream];
        std::unique_ptr<Hashes> theirHashes;
        Hashes myHashes(input, mine.size());
        for (auto at = candidates[stream].rbegin(); at != candidates[stream].rend() && run[stream] == 0; ++at) {
            const bool whole = *at + mine.size() >= theirs.size();
            if (!whole && !ended) continue;
            const size_t length = std::min(theirs.size() - *at, mine.size());
            const int64_t delta = int64_t{theirs[*at].time} - mine[0].time;
            if (shifted && distance(delta, shift) > 1) continue;
            if (theirs[*at].segment != theirs[*at + length - 1].segment) continue;
            if (!theirHashes) {
                if (!before) before = files.openInput(tail.path());
                if (!before) return true;  // nothing to compare with: the second pass tells why
                theirHashes = std::make_unique<Hashes>(*before, theirs.size());
            }
            // Samples first: most runs that are no repeat differ there, and so does a run of the
            // same payload over and over.
            std::vector<uint64_t> samples;
            bool same = true;
            for (size_t k = 0; k < length && same; ++k) {
                const Tail::Frame& their = theirs[*at + k];
                uint64_t a = 0, b = 0;
                if (!theirHashes->sample(*at + k, their.offset, their.size, buffer, a)) return true;
                if (!myHashes.sample(k, mine[k].offset, mine[k].size, buffer, b)) return false;
                same = a == b;
                samples.push_back(a);
            }
            std::sort(samples.begin(), samples.end());
            const auto distinct = static_cast<size_t>(std::unique(samples.begin(), samples.end()) - samples.begin());
            for (size_t k = 0; k < length && same && 2 * distinct >= length; ++k) {
                const Tail::Frame& their = theirs[*at + k];
                uint64_t a = 0, b = 0;
                if (!theirHashes->whole(*at + k, their.offset, their.size, buffer, a)) return true;
                if (!myHashes.whole(k, mine[k].offset, mine[k].size, buffer, b)) return false;
                same = a == b;
            }
            if (!same || 2 * distinct < length) continue;
            run[stream] = static_cast<int64_t>(length);
            if (!shifted) {
                shifted = true;
                shift = delta;
                repeat.offset = clock.segment(theirs[*at].segment).offset + delta;
            }
        }
        if (run[stream] == 0) return true;
    }
    if (!shifted) return true;

    // A repeat goes on into something new: an input that is all repeat (a second copy of a
    // recording's end) is kept as it is.
    bool goesOn = seen[0] > run[0] || seen[1] > run[1];
    while (!goesOn && !ended) {
        Tag tag;
        const TagCursor::Step step = cursor.next(tag);
        if (step == TagCursor::Step::ReadError) return false;
        if (step == TagCursor::Step::Skipped) continue;
        ended = step != TagCursor::Step::Tag;
        goesOn = !ended && repeatable(tag);
    }
    if (!goesOn) return true;

    for (int stream = 0; stream < 2; ++stream) {
        if (run[stream] == 0) continue;
        const std::vector<Head>& mine = heads[stream];
        const auto length = static_cast<size_t>(run[stream]);
        repeat.frames[stream] = run[stream];
        repeat.tags += run[stream];
        for (size_t k = 0; k < length; ++k) repeat.bytes += flv::kTagOverhead + mine[k].size;
        repeat.length = std::max(repeat.length, int64_t{mine[length - 1].time} - mine[0].time + clock.interval(stream));
    }
    return true;
}

}  // namespace merge
