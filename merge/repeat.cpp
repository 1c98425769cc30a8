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
    frames.push_back(Frame{frame.offset, frame.header.dataSize, frame.header.timestamp, segment, frame.info.keyframe});
    if (frames.size() > kLookBack) frames.pop_front();
}

namespace {

// A frame as the evidence tells frames apart: its size and its sample.
using Key = std::pair<uint32_t, uint64_t>;

// Whether the run from `at` to the end of `theirs` holds each of its frames once, and none that an
// earlier frame of the look-back holds too: content that repeats itself (a loop, a still
// picture's wrapping counter, a tone) shows it there. Frames are told apart by their sizes and
// samples (a payload's first and last bytes, where a picture's header and its counter are): two
// that agree there count as the same, which keeps the run. `run` gets the run's keys, sorted.
// False too when a payload cannot be read: no evidence then.
bool eachItsOwn(const std::deque<Tail::Frame>& theirs, size_t at, Hashes& hashes, std::string& buffer, std::vector<Key>& run) {
    run.clear();
    for (size_t k = at; k < theirs.size(); ++k) {
        uint64_t sample = 0;
        if (!hashes.sample(k, theirs[k].offset, theirs[k].size, buffer, sample)) return false;
        run.emplace_back(theirs[k].size, sample);
    }
    std::sort(run.begin(), run.end());
    if (std::adjacent_find(run.begin(), run.end()) != run.end()) return false;
    for (size_t k = 0; k < at; ++k) {
        const Tail::Frame& frame = theirs[k];
        const auto sized = std::lower_bound(run.begin(), run.end(), Key{frame.size, 0});
        if (sized == run.end() || sized->first != frame.size) continue;
        uint64_t sample = 0;
        if (!hashes.sample(k, frame.offset, frame.size, buffer, sample)) return false;
        if (std::binary_search(run.begin(), run.end(), Key{frame.size, sample})) return false;
    }
    return true;
}

// Whether the input goes on after the repeat (its first `run` frames of each stream) with
// something new: a frame at all, and among the evidence's next frames, as many as the repeat
// holds of it, none of the repeat's (`keys`): content that loops goes on with the same again,
// where a reconnect goes on with what the recorder missed. Reads at most a bounded number of
// tags. False on a read error too (`failed` then says so).
bool goesOnAnew(RandomAccessInput& input, int64_t size, int64_t firstTag, const int64_t (&run)[2], int evidence,
                const std::vector<Key>& keys, std::string& buffer, bool& failed) {
    TagCursor cursor(input, size, firstTag);
    const size_t checks = static_cast<size_t>(std::min<int64_t>(run[evidence], static_cast<int64_t>(kLookBack)));
    Hashes hashes(input, checks);
    int64_t seen[2] = {0, 0};
    size_t checked = 0, after = 0;
    bool goesOn = false;
    while (!(goesOn && checked == checks) && after < 4 * kLookBack) {
        Tag tag;
        const TagCursor::Step step = cursor.next(tag);
        if (step == TagCursor::Step::ReadError) {
            failed = true;
            return false;
        }
        if (step == TagCursor::Step::Skipped) continue;
        if (step != TagCursor::Step::Tag) break;
        if (!repeatable(tag)) continue;
        const int stream = streamIndex(tag.info.stream);
        if (++seen[stream] <= run[stream]) continue;
        goesOn = true;
        ++after;
        if (stream != evidence || checked == checks) continue;
        uint64_t sample = 0;
        if (!hashes.sample(checked++, tag.offset, tag.header.dataSize, buffer, sample)) {
            failed = true;
            return false;
        }
        if (std::binary_search(keys.begin(), keys.end(), Key{tag.header.dataSize, sample})) return false;
    }
    return goesOn;
}

}  // namespace

bool findRepeat(const Tail& tail, StreamFiles& files, RandomAccessInput& input, int64_t size, int64_t firstTag,
                const Clock& clock, Repeat& repeat) {
    repeat = Repeat();
    if (tail.empty()) return true;

    // The input's first frames of each stream against every place of the tail they may repeat
    // from (candidates: indexes into the tail), by size and timing alone; a stream whose first
    // frame repeats nothing ends the search. A server's cache starts at a keyframe.
    std::vector<Head> heads[2];
    std::vector<size_t> candidates[2];
    bool started[2] = {false, false};
    // Sound whose first frame repeats nothing beside pictures that may: the repeat holds none of
    // it when that frame comes after the sound the input before ends with (a repeat shorter than
    // a sound frame).
    bool fresh[2] = {false, false};
    TagCursor cursor(input, size, firstTag);
    size_t scanned = 0;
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
        if (step != TagCursor::Step::Tag) break;
        if (!repeatable(tag)) continue;
        ++scanned;
        const int stream = streamIndex(tag.info.stream);
        const std::deque<Tail::Frame>& theirs = tail.frames(stream);
        if (theirs.empty()) continue;
        const Head head{tag.offset, tag.header.dataSize, tag.header.timestamp};
        std::vector<Head>& mine = heads[stream];
        std::vector<size_t>& alive = candidates[stream];
        if (!started[stream]) {
            started[stream] = true;
            // A repeat is never later than what it repeats: its timestamps are the same again or
            // start over.
            for (size_t at = 0; at < theirs.size(); ++at) {
                if (stream == kVideoIndex && !theirs[at].keyframe) continue;
                if (theirs[at].size == head.size && int64_t{theirs[at].time} + 1 >= int64_t{head.time}) alive.push_back(at);
            }
            if (alive.empty() && stream == kAudioIndex && !tail.frames(kVideoIndex).empty()) {
                fresh[stream] = true;
                mine.push_back(head);
                continue;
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
        if (fresh[stream]) continue;
        if (alive.empty()) return true;
        if (mine.size() < theirs.size()) mine.push_back(head);
    }

    // The stream whose frames carry the evidence: video where both have it, its pictures rarely
    // the same twice; sound otherwise. It goes first and fixes the shift; the other stream then
    // has to be shifted alike.
    const int evidence = started[kVideoIndex] ? kVideoIndex : kAudioIndex;
    std::unique_ptr<RandomAccessInput> before;
    std::string buffer;
    std::unique_ptr<Hashes> theirHashes[2];
    std::vector<Key> keys;  // the evidence's run, sorted
    int64_t run[2] = {0, 0};
    bool shifted = false;
    int64_t shift = 0;
    for (int stream : {evidence, 1 - evidence}) {
        if (!started[stream]) continue;
        // Shifted as the pictures are, its first frame comes after the input before's last: the
        // repeat holds none of it.
        if (stream != evidence && shifted && int64_t{heads[stream][0].time} + shift > int64_t{tail.frames(stream).back().time}) {
            continue;
        }
        if (fresh[stream]) return true;
        const std::deque<Tail::Frame>& theirs = tail.frames(stream);
        const std::vector<Head>& mine = heads[stream];
        Hashes myHashes(input, mine.size());
        // The candidates that run to the tail's end, the latest first: of runs that all fit, the
        // shortest leaves out least.
        for (auto at = candidates[stream].rbegin(); at != candidates[stream].rend() && run[stream] == 0; ++at) {
            if (*at + mine.size() < theirs.size()) continue;
            // All of the file before again is no reconnect's repeat of its end.
            if (stream == evidence && *at == 0) continue;
            const size_t length = theirs.size() - *at;
            // Longer runs come after this one: none is a server's cache.
            if (int64_t{mine[length - 1].time} - mine[0].time >= kLongestRepeat) break;
            const int64_t delta = int64_t{theirs[*at].time} - mine[0].time;
            if (shifted && distance(delta, shift) > 1) continue;
            if (theirs[*at].segment != theirs[*at + length - 1].segment) continue;
            if (!theirHashes[stream]) {
                if (!before) before = files.openInput(tail.path());
                if (!before) return true;  // nothing to compare with: the second pass tells why
                theirHashes[stream] = std::make_unique<Hashes>(*before, theirs.size());
            }
            // Samples first: most runs that are no repeat differ there.
            bool same = true;
            for (size_t k = 0; k < length && same; ++k) {
                const Tail::Frame& their = theirs[*at + k];
                uint64_t a = 0, b = 0;
                if (!theirHashes[stream]->sample(*at + k, their.offset, their.size, buffer, a)) return true;
                if (!myHashes.sample(k, mine[k].offset, mine[k].size, buffer, b)) return false;
                same = a == b;
            }
            if (!same) continue;
            // The evidence's frames each their own, before any is read whole: a run that is not
            // is no evidence, and neither is any longer one, which holds it.
            if (stream == evidence && !eachItsOwn(theirs, *at, *theirHashes[stream], buffer, keys)) return true;
            // A server's cache is a GOP, a keyframe and pictures that depend on it; pictures that
            // are all keyframes (a slideshow, a still sent whole) prove nothing, and an encoder's
            // first picture, unlike the rest for its settings, would pass for what came before.
            if (stream == kVideoIndex &&
                std::all_of(theirs.begin() + static_cast<std::ptrdiff_t>(*at), theirs.end(), [](const Tail::Frame& f) { return f.keyframe; })) {
                return true;
            }
            for (size_t k = 0; k < length && same; ++k) {
                const Tail::Frame& their = theirs[*at + k];
                uint64_t a = 0, b = 0;
                if (!theirHashes[stream]->whole(*at + k, their.offset, their.size, buffer, a)) return true;
                if (!myHashes.whole(k, mine[k].offset, mine[k].size, buffer, b)) return false;
                same = a == b;
            }
            if (!same) continue;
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

    // A re-send's timestamps: the same as the first time, or starting over at 0 (a recorder's new
    // file). Sound alone starting over is what a tone or a loop cut into pieces gives too.
    bool startsOver = true;
    int64_t length = 0;
    for (int stream = 0; stream < 2; ++stream) {
        if (run[stream] == 0) continue;
        const std::vector<Head>& mine = heads[stream];
        startsOver = startsOver && mine[0].time <= kLargestKeptGap;
        length = std::max(length, int64_t{mine[static_cast<size_t>(run[stream]) - 1].time} - mine[0].time + clock.interval(stream));
    }
    const bool sameTimes = distance(shift, 0) <= 1;
    if (!sameTimes && !(startsOver && evidence == kVideoIndex)) return true;
    if (length > kLongestRepeat) return true;

    // A repeat goes on into something new: an input that is all repeat (a second copy of a
    // recording's end) is kept as it is, and so is one that goes on with the repeat again.
    bool failed = false;
    if (!goesOnAnew(input, size, firstTag, run, evidence, keys, buffer, failed)) return !failed;

    for (int stream = 0; stream < 2; ++stream) {
        if (run[stream] == 0) continue;
        const std::vector<Head>& mine = heads[stream];
        const auto frames = static_cast<size_t>(run[stream]);
        repeat.frames[stream] = run[stream];
        repeat.tags += run[stream];
        for (size_t k = 0; k < frames; ++k) repeat.bytes += flv::kTagOverhead + mine[k].size;
    }
    repeat.length = length;
    return true;
}

}  // namespace merge
