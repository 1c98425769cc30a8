// Reading one input of the timeline join: its tags one after another through a bounded window of
// its bytes, and the few payloads the join reads whole. Memory stays the window's size whatever
// the input's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "merge/flv.h"
#include "merge/stream_seam.h"

namespace merge {

// The join reads a payload whole only up to these sizes. An onMetaData larger than the first is
// not taken over: the result gets a fresh one. A decoder configuration larger than the second is
// never held: it counts as different from any other.
inline constexpr size_t kLargestTemplate = size_t{8} << 20;
inline constexpr size_t kLargestConfig = size_t{1} << 20;

// Each stream's place in the join's per-stream arrays.
inline constexpr int kAudioIndex = 0;
inline constexpr int kVideoIndex = 1;
inline int streamIndex(flv::Stream stream) { return stream == flv::Stream::Video ? kVideoIndex : kAudioIndex; }

// A tag as an input holds it.
struct Tag {
    int64_t offset = 0;  // of its header
    flv::TagHeader header;
    flv::TagInfo info;
    int64_t payloadEnd() const { return offset + static_cast<int64_t>(flv::kTagHeaderSize) + header.dataSize; }
    // What it takes in the result: header, payload and size field.
    int64_t outputSize() const { return flv::kTagOverhead + header.dataSize; }
};

// Walks the tags of one input through a window of its bytes, refilled at each header the window
// does not hold. A tag counts when its header is one, its payload lies within the file and the
// previous-tag-size after it confirms its size, or when only that previous-tag-size is wrong: its
// size leads exactly to a tag confirmed in its turn (directly or through a few tags whose sizes
// lead on exactly), and no confirmed tag begins before that one. One
// that is not confirmed is not trusted: the cursor resynchronises at the next tag confirmed by its
// own previous-tag-size, reading the bytes up to it once, and the bytes before it are skipped. A
// writer that gets every previous-tag-size wrong the same way (the payload's size, or always 0)
// has a habit, not damage: its tags are confirmed by that habit. Every decision is made on the bytes alone, so two walks
// over the same bytes keep the same tags.
class TagCursor {
public:
    enum class Step {
        Tag,
        Skipped,  // skippedFrom() to skippedTo() held no tag to trust; the walk goes on after them
        End,
        Damaged,  // the input ends inside a tag: see damage()
        ReadError,
    };

    TagCursor(RandomAccessInput& input, int64_t size, int64_t firstTag);

    // Runs before the window moves: the writing pass writes out what it holds of the window.
    // False stops the walk (next() then answers ReadError).
    std::function<bool()> beforeRefill;

    Step next(Tag& tag);

    // The whole payload; false on a read error.
    bool payload(const Tag& tag, std::string& out);
    // Up to `length` of the payload's first bytes; false on a read error.
    bool head(const Tag& tag, size_t length, std::string& out);

    // The window holds these bytes of the input; at() points at one of them. The window holds
    // the header of the tag next() gave last until next() is called again.
    bool covers(int64_t offset, int64_t length) const {
        return offset >= bufferStart_ && offset + length <= bufferStart_ + bufferLength_;
    }
    uint8_t* at(int64_t offset) { return buffer_.get() + (offset - bufferStart_); }
    RandomAccessInput& input() { return input_; }

    // After a failed read: the input ended before the size it had when it was opened, so it
    // changed under the join (and the system's last error says nothing).
    bool endedEarly() const { return endedEarly_; }
    // After Skipped: the bytes left out, from the first to the one past the last.
    int64_t skippedFrom() const { return skippedFrom_; }
    int64_t skippedTo() const { return skippedTo_; }
    // After Damaged: where the input stops holding whole tags.
    int64_t damage() const { return damage_; }
    // Where the first tag is that a writer's habit confirmed, or -1 when every previous-tag-size
    // so far was right.
    int64_t habitFrom() const { return habitFrom_; }
    // Of every tag given and every byte skipped so far: two walks that give the same differ in
    // this only when the bytes differ.
    uint64_t fingerprint() const { return fingerprint_; }

private:
    // How a previous-tag-size relates to the size of the tag before it: this much more than the
    // size (0 for a right one), or always this value.
    struct BackPointers {
        bool fixed = false;
        int64_t value = 0;
        bool confirm(uint32_t field, int64_t tagSize) const {
            return static_cast<int64_t>(field) == (fixed ? value : tagSize + value);
        }
    };

    bool readFully(int64_t offset, char* into, int64_t length);
    // Makes the window hold `needed` bytes at `offset`; false on a read error.
    bool refill(int64_t offset, int64_t needed);
    // Copies bytes without moving the window (the tag given last stays in it).
    bool peek(int64_t offset, uint8_t* into, size_t length);
    bool sizeFieldAt(int64_t offset, uint32_t& field);
    // The first tag from `offset` on that its own previous-tag-size confirms, reached through
    // tags whose sizes lead exactly from one to the next; -1 when there is none within a few, and
    // on a read error too (failed_ then says so).
    int64_t confirmedAfter(int64_t offset);
    // Whether the tag at `next` follows a habit that also explains `field`, the disagreeing
    // previous-tag-size of the tag before it (of `tagSize`); adopts it if so. False on a read
    // error too (failed_ then says so).
    bool habitExplains(int64_t next, uint32_t field, int64_t tagSize);
    // The offset of the next tag from `from` on that its own previous-tag-size confirms (see the
    // definition for which, when confirmed tags overlap); size_ when there is none, -1 on a read
    // error.
    int64_t resync(int64_t from);
    // Keeps a larger tag a resync that began at `from` found, its size field at `end`, to be
    // checked after its block; false on a read error.
    bool wait(int64_t from, int64_t block, int64_t end, int64_t tagSize);
    // The answer of a resync that began at `from` once a small tag at `confirmed` is: the
    // waiting one whose size field the reading passed first, if one is confirmed too, else
    // `confirmed`; -1 on a read error.
    int64_t firstWaiting(int64_t from, int64_t block, int64_t confirmed);
    // Checks the tags waiting for `block`; sets `found` to the one whose size field comes first of
    // those confirmed. `early`: ahead of the reading, what it confirms waits for the block's turn.
    bool checkBlock(int64_t from, int64_t block, int64_t& found, bool early = false);
    Step skipTo(int64_t from, int64_t to);
    void fingerprintAdd(const uint8_t* bytes, size_t length);

    RandomAccessInput& input_;
    const int64_t size_;
    int64_t position_;
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t bufferStart_ = 0;
    int64_t bufferLength_ = 0;
    // The bytes after a large payload, read when its size field is checked: the next header is
    // among them, so the window takes them over instead of reading them again.
    std::unique_ptr<uint8_t[]> ahead_;
    int64_t aheadStart_ = 0;
    int64_t aheadLength_ = 0;
    // A resync's larger tags whose size fields its reading has not passed yet, kept by the block of
    // kBlock bytes that holds the field: a list of chunks for each block of the 16 MiB ahead (the
    // ring of buckets_), the chunks in chunks_ (never more than kMostChunks: 4 MiB), the free ones
    // chained from freeChunk_. A key is the size field's offset from the resync's start, above
    // the tag's size.
    static constexpr uint32_t kNoEntry = UINT32_MAX;
    static constexpr uint64_t kNoneConfirmed = UINT64_MAX;
    struct Chunk {
        static constexpr uint32_t kKeys = 30;
        uint64_t keys[kKeys];
        uint32_t count = 0;
        uint32_t next = kNoEntry;
    };
    static constexpr size_t kMostChunks = size_t{16} << 10;
    struct Bucket {
        uint32_t first = kNoEntry;
        uint64_t round = 0;                   // of the resync it belongs to; another's is empty
        uint64_t confirmed = kNoneConfirmed;  // the least key confirmed ahead of the reading
    };
    // 16 MiB ahead in blocks, and the blocks the reading may not have checked yet.
    static constexpr size_t kBuckets = 4100;
    Bucket& bucketOf(int64_t block);
    std::vector<Chunk> chunks_;
    std::unique_ptr<Bucket[]> buckets_;
    uint64_t round_ = 0;
    uint32_t freeChunk_ = kNoEntry;
    size_t freeChunks_ = 0;
    std::unique_ptr<uint8_t[]> blockBytes_;
    bool failed_ = false;
    BackPointers backPointers_;
    int64_t habitFrom_ = -1;
    int64_t skippedFrom_ = -1;
    int64_t skippedTo_ = -1;
    bool endedEarly_ = false;
    int64_t damage_ = -1;
    uint64_t fingerprint_ = 14695981039346656037ull;
};

}  // namespace merge
