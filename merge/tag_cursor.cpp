#include "merge/tag_cursor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

namespace merge {

namespace {

// The window is refilled with this much at each header it does not hold: small tags then cost
// one read for many. Past a payload that was not read, only kHeaderRead is read: a large picture
// is mostly followed by a few small tags, and the bytes of large payloads are left to the back
// end's copy instead of passing through here.
constexpr size_t kScanWindow = size_t{64} << 10;
constexpr size_t kHeaderRead = size_t{4} << 10;

constexpr int64_t kHeader = flv::kTagHeaderSize;
constexpr int64_t kSizeField = flv::kTagSizeFieldSize;

// A resync checks a tag up to this size (with its size field) as soon as it finds its header, a
// larger one after the block that holds its size field.
constexpr int64_t kNearTag = int64_t{4} << 10;
constexpr int64_t kBlock = int64_t{4} << 10;
// A larger one waits, kept as one number: where its size field is, counted from where the resync
// began, above the size of its tag (11 bytes and at most 16 MiB of payload).
constexpr int kWaitingSizeBits = 25;
constexpr uint64_t kWaitingSizeMask = (uint64_t{1} << kWaitingSizeBits) - 1;
constexpr int64_t kFurthestWaiting = int64_t{1} << (64 - kWaitingSizeBits);

// A tag whose previous-tag-size is wrong is whole when its size leads exactly to a confirmed tag
// through at most this many tags whose previous-tag-sizes are wrong too.
constexpr int kMostUnconfirmedLinks = 8;

}  // namespace

TagCursor::TagCursor(RandomAccessInput& input, int64_t size, int64_t firstTag)
    : input_(input), size_(size), position_(firstTag) {}

TagCursor::Step TagCursor::next(Tag& tag) {
    if (failed_) return Step::ReadError;
    if (position_ == size_) return Step::End;
    const int64_t start = position_;
    if (start > size_ || size_ - start < kHeader) {
        // Cut inside a header, or after a whole tag inside its size field.
        damage_ = start > size_ ? start - kSizeField : start;
        position_ = size_;
        return Step::Damaged;
    }
    const int64_t wanted = std::min<int64_t>(size_ - start, kHeader + flv::kClassifyBytes);
    if (!covers(start, wanted) && !refill(start, wanted)) return Step::ReadError;
    flv::TagHeader header;
    if (!flv::parseTagHeader(at(start), header)) return skipTo(start, resync(start + 1));
    const int64_t tagSize = kHeader + header.dataSize;
    const int64_t payloadEnd = start + tagSize;
    if (payloadEnd > size_) {
        // Cut short, or a size made larger by damage: a confirmed tag further on tells which.
        const int64_t found = resync(start + 1);
        if (found != size_) return skipTo(start, found);
        damage_ = start;
        position_ = size_;
        return Step::Damaged;
    }
    // A tag whose size field the end of the file cuts is kept: its payload is whole.
    if (payloadEnd + kSizeField <= size_) {
        uint32_t field = 0;
        if (!sizeFieldAt(payloadEnd, field)) return Step::ReadError;
        if (!backPointers_.confirm(field, tagSize)) {
            const int64_t anchor = confirmedAfter(payloadEnd + kSizeField);
            if (anchor >= 0) {
                // Its size leads exactly to a tag confirmed in its turn, or to tags whose sizes
                // lead exactly on to one: it is whole, only its own back-pointer is wrong (a
                // flipped bit; the writer makes every one right). Unless a confirmed tag begins
                // inside it: then its size is what is wrong, grown by damage onto a later tag.
                const int64_t found = resync(start + 1);
                if (found != anchor) return skipTo(start, found);
                if (!covers(start, wanted) && !refill(start, wanted)) return Step::ReadError;
            } else if (failed_ || !habitExplains(start, field, tagSize)) {
                if (failed_) return Step::ReadError;
                return skipTo(start, resync(start + 1));
            }
        }
    }
    // Checking the size field read elsewhere: the window still holds the header.
    tag.offset = start;
    tag.header = header;
    const auto available = static_cast<size_t>(wanted - kHeader);
    tag.info = flv::classify(header, at(start) + kHeader, available);
    fingerprintAdd(at(start), kHeader);
    position_ = payloadEnd + kSizeField;
    return Step::Tag;
}

TagCursor::Step TagCursor::skipTo(int64_t from, int64_t to) {
    if (to < 0) return Step::ReadError;
    skippedFrom_ = from;
    skippedTo_ = to;
    position_ = to;
    const int64_t range[2] = {from, to};
    fingerprintAdd(reinterpret_cast<const uint8_t*>(range), sizeof range);
    return Step::Skipped;
}

// Which bytes can begin a tag header: the reserved bits clear, an audio, video or script type.
constexpr std::array<bool, 256> headerFirstBytes() {
    std::array<bool, 256> table{};
    for (size_t byte = 0; byte < table.size(); ++byte) {
        const size_t type = byte & 0x1f;
        table[byte] = (byte & 0xc0) == 0 && (type == flv::kAudio || type == flv::kVideo || type == flv::kScript);
    }
    return table;
}
constexpr std::array<bool, 256> kMayBeginHeader = headerFirstBytes();

// The bytes from `from` on are read in order, once, and each offset that parses as a tag header
// is checked against its size field as the reading gets there: a small tag's when its header is
// found (the window always holds kNearTag bytes past it), a larger one's (up to 16 MiB on: a
// large picture) when the reading has passed its size field, in practice once it has passed the
// block of kBlock bytes that holds it, or earlier when a small tag is confirmed after it; so no
// header, however many random bytes parse as one, costs a read of its own. The answer is the tag
// confirmed first in that order: the first confirmed offset, unless a confirmed tag would hold a
// smaller one that is confirmed too; then the smaller is taken, as a tag whose size damage has
// grown onto the tags after it is not. The order depends on the bytes and on `from` alone, never
// on where a window happened to begin, so both passes find the same.
int64_t TagCursor::resync(int64_t from) {
    // What the resync before left waiting is let go at once: its buckets are of another round.
    chunks_.clear();
    freeChunk_ = kNoEntry;
    freeChunks_ = 0;
    ++round_;
    if (!buckets_) buckets_.reset(new Bucket[kBuckets]);
    const int64_t lastHeader = size_ - kHeader - kSizeField;  // the last offset a whole tag can begin at
    int64_t block = 0;  // the next block whose larger tags are checked
    auto due = [&]() { return from + (block + 1) * kBlock + kSizeField; };
    int64_t found = -1;
    for (int64_t offset = from; offset <= lastHeader;) {
        if (offset == due()) {
            if (!checkBlock(from, block++, found)) return -1;
            if (found >= 0) return found;
        }
        const int64_t near = std::min<int64_t>(kHeader + kNearTag, size_ - offset);
        if (!covers(offset, near)) {
            // The window begins a block before the reading's, so that it holds every size field
            // checked until it moves again.
            const int64_t start = std::max(from, from + ((offset - from) / kBlock - 1) * kBlock);
            if (!refill(start, offset + near - start)) return -1;
        }
        // The bytes up to the next stop, looked at one by one without a call.
        const int64_t stop = std::min({due(), lastHeader + 1, bufferStart_ + bufferLength_ - near + 1});
        const uint8_t* byte = at(offset);
        for (; offset < stop; ++offset, ++byte) {
            if (!kMayBeginHeader[*byte]) continue;
            flv::TagHeader header;
            flv::parseTagHeader(byte, header);
            const int64_t tagSize = kHeader + header.dataSize;
            const int64_t end = offset + tagSize;
            if (end + kSizeField > size_) continue;
            if (tagSize + kSizeField <= kNearTag || end - from >= kFurthestWaiting) {
                uint32_t field = 0;
                if (!sizeFieldAt(end, field)) return -1;
                if (backPointers_.confirm(field, tagSize)) return firstWaiting(from, block, offset);
                continue;
            }
            if (!wait(from, block, end, tagSize)) return -1;
        }
    }
    // The larger tags still waiting, their size fields within the file's last bytes.
    for (; block <= (size_ - from) / kBlock; ++block) {
        if (!checkBlock(from, block, found)) return -1;
        if (found >= 0) return found;
    }
    return size_;
}

bool TagCursor::wait(int64_t from, int64_t block, int64_t end, int64_t tagSize) {
    Bucket& bucket = bucketOf((end - from) / kBlock);
    if (bucket.first == kNoEntry || chunks_[bucket.first].count == Chunk::kKeys) {
        if (freeChunk_ == kNoEntry && chunks_.size() >= kMostChunks) {
            // Bytes crafted so that nearly every offset parses as a large tag's header: rather
            // than grow with them, the nearest blocks are checked ahead of the reading until half
            // the chunks are free, and what each confirmed waits for its block's turn.
            for (int64_t ahead = block; chunks_.size() - freeChunks_ > kMostChunks / 2; ++ahead) {
                int64_t none = -1;
                if (!checkBlock(from, ahead, none, true)) return false;
            }
            // The bucket may be among those checked, and its chunk free again.
            return wait(from, block, end, tagSize);
        }
        uint32_t index = freeChunk_;
        if (index != kNoEntry) {
            freeChunk_ = chunks_[index].next;
            --freeChunks_;
        } else {
            index = static_cast<uint32_t>(chunks_.size());
            chunks_.emplace_back();
        }
        chunks_[index].count = 0;
        chunks_[index].next = bucket.first;
        bucket.first = index;
    }
    Chunk& chunk = chunks_[bucket.first];
    chunk.keys[chunk.count++] = static_cast<uint64_t>(end - from) << kWaitingSizeBits | static_cast<uint64_t>(tagSize);
    return true;
}

int64_t TagCursor::firstWaiting(int64_t from, int64_t block, int64_t confirmed) {
    // Only the blocks not checked yet can hold a size field the reading has passed: this one and
    // the next.
    uint64_t first = kNoneConfirmed;
    for (int64_t pending = block; pending <= block + 1; ++pending) {
        const Bucket& bucket = bucketOf(pending);
        if (bucket.confirmed != kNoneConfirmed &&
            from + static_cast<int64_t>(bucket.confirmed >> kWaitingSizeBits) + kSizeField <= confirmed) {
            first = std::min(first, bucket.confirmed);
        }
        for (uint32_t index = bucket.first; index != kNoEntry; index = chunks_[index].next) {
            const Chunk& chunk = chunks_[index];
            for (uint32_t k = 0; k < chunk.count; ++k) {
                const uint64_t key = chunk.keys[k];
                const int64_t end = from + static_cast<int64_t>(key >> kWaitingSizeBits);
                uint32_t field = 0;
                if (end + kSizeField > confirmed || key >= first) continue;
                if (!sizeFieldAt(end, field)) return -1;
                if (backPointers_.confirm(field, static_cast<int64_t>(key & kWaitingSizeMask))) first = key;
            }
        }
    }
    if (first == kNoneConfirmed) return confirmed;
    return from + static_cast<int64_t>(first >> kWaitingSizeBits) - static_cast<int64_t>(first & kWaitingSizeMask);
}

TagCursor::Bucket& TagCursor::bucketOf(int64_t block) {
    Bucket& bucket = buckets_[static_cast<size_t>(block) % kBuckets];
    if (bucket.round != round_) bucket = Bucket{kNoEntry, round_, kNoneConfirmed};
    return bucket;
}

bool TagCursor::checkBlock(int64_t from, int64_t block, int64_t& found, bool early) {
    Bucket& bucket = bucketOf(block);
    uint64_t first = bucket.confirmed;
    // The reading's window holds the block's bytes, but for a block checked ahead of it or one the
    // file's end cuts: those are read whole, once.
    const int64_t start = from + block * kBlock;
    const int64_t length = std::min(kBlock + kSizeField, size_ - start);
    const bool inWindow = covers(start, length);
    if (!inWindow && bucket.first != kNoEntry) {
        if (!blockBytes_) blockBytes_.reset(new uint8_t[kBlock + kSizeField]);
        if (!readFully(start, reinterpret_cast<char*>(blockBytes_.get()), length)) {
            failed_ = true;
            return false;
        }
    }
    for (uint32_t index = bucket.first; index != kNoEntry;) {
        Chunk& chunk = chunks_[index];
        for (uint32_t k = 0; k < chunk.count; ++k) {
            const uint64_t key = chunk.keys[k];
            const int64_t end = from + static_cast<int64_t>(key >> kWaitingSizeBits);
            const uint32_t field = flv::readU32(inWindow ? at(end) : blockBytes_.get() + (end - start));
            if (backPointers_.confirm(field, static_cast<int64_t>(key & kWaitingSizeMask))) first = std::min(first, key);
        }
        const uint32_t next = chunk.next;
        chunk.next = freeChunk_;
        freeChunk_ = index;
        ++freeChunks_;
        index = next;
    }
    bucket.first = kNoEntry;
    bucket.confirmed = early ? first : kNoneConfirmed;
    if (!early && first != kNoneConfirmed) {
        found = from + static_cast<int64_t>(first >> kWaitingSizeBits) - static_cast<int64_t>(first & kWaitingSizeMask);
    }
    return true;
}

int64_t TagCursor::confirmedAfter(int64_t offset) {
    for (int links = 0; links < kMostUnconfirmedLinks; ++links) {
        if (offset + kHeader + kSizeField > size_) return -1;
        uint8_t head[kHeader];
        flv::TagHeader header;
        if (!peek(offset, head, sizeof head) || !flv::parseTagHeader(head, header)) return -1;
        const int64_t tagSize = kHeader + header.dataSize;
        if (offset + tagSize + kSizeField > size_) return -1;
        uint32_t field = 0;
        if (!sizeFieldAt(offset + tagSize, field)) return -1;
        if (backPointers_.confirm(field, tagSize)) return offset;
        offset += tagSize + kSizeField;
    }
    return -1;
}

bool TagCursor::habitExplains(int64_t start, uint32_t field, int64_t tagSize) {
    const int64_t next = start + tagSize + kSizeField;
    if (next + kHeader + kSizeField > size_) return false;
    uint8_t head[kHeader];
    flv::TagHeader header;
    if (!peek(next, head, sizeof head) || !flv::parseTagHeader(head, header)) return false;
    const int64_t nextSize = kHeader + header.dataSize;
    if (next + nextSize + kSizeField > size_) return false;
    uint32_t nextField = 0;
    if (!sizeFieldAt(next + nextSize, nextField)) return false;
    BackPointers habit;
    if (static_cast<int64_t>(nextField) - nextSize == static_cast<int64_t>(field) - tagSize) {
        habit.value = static_cast<int64_t>(field) - tagSize;
    } else if (nextField == field) {
        habit.fixed = true;
        habit.value = field;
    } else {
        return false;
    }
    backPointers_ = habit;
    if (habitFrom_ < 0 && (habit.fixed || habit.value != 0)) habitFrom_ = start;
    return true;
}

bool TagCursor::sizeFieldAt(int64_t offset, uint32_t& field) {
    uint8_t bytes[kSizeField];
    if (!peek(offset, bytes, sizeof bytes)) return false;
    field = flv::readU32(bytes);
    return true;
}

bool TagCursor::peek(int64_t offset, uint8_t* into, size_t length) {
    const auto needed = static_cast<int64_t>(length);
    if (covers(offset, needed)) {
        std::memcpy(into, at(offset), length);
        return true;
    }
    if (offset < aheadStart_ || offset + needed > aheadStart_ + aheadLength_) {
        if (!ahead_) ahead_.reset(new uint8_t[kHeaderRead]);
        aheadStart_ = offset;
        aheadLength_ = 0;
        const int64_t read = std::min<int64_t>(static_cast<int64_t>(kHeaderRead), size_ - offset);
        if (!readFully(offset, reinterpret_cast<char*>(ahead_.get()), read)) {
            failed_ = true;
            return false;
        }
        aheadLength_ = read;
    }
    std::memcpy(into, ahead_.get() + (offset - aheadStart_), length);
    return true;
}

void TagCursor::fingerprintAdd(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) fingerprint_ = (fingerprint_ ^ bytes[i]) * 1099511628211ull;
}

bool TagCursor::payload(const Tag& tag, std::string& out) { return head(tag, tag.header.dataSize, out); }

bool TagCursor::head(const Tag& tag, size_t length, std::string& out) {
    const int64_t start = tag.offset + kHeader;
    const size_t wanted = std::min<size_t>(length, tag.header.dataSize);
    out.resize(wanted);
    if (covers(start, static_cast<int64_t>(wanted))) {
        std::copy_n(at(start), wanted, reinterpret_cast<uint8_t*>(out.data()));
        return true;
    }
    return readFully(start, out.data(), static_cast<int64_t>(wanted));
}

bool TagCursor::readFully(int64_t offset, char* into, int64_t length) {
    while (length > 0) {
        const int64_t got = input_.readAt(offset, into, length);
        if (got <= 0) {
            endedEarly_ = got == 0;
            return false;
        }
        offset += got;
        into += got;
        length -= got;
    }
    return true;
}

bool TagCursor::refill(int64_t offset, int64_t needed) {
    if (beforeRefill && !beforeRefill()) {
        failed_ = true;
        return false;
    }
    // A small input needs no more than its own size.
    if (!buffer_) buffer_.reset(new uint8_t[static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kScanWindow), size_))]);
    const bool skipped = offset > bufferStart_ + bufferLength_;
    bufferStart_ = offset;
    bufferLength_ = 0;
    if (skipped && offset >= aheadStart_ && offset + needed <= aheadStart_ + aheadLength_) {
        const int64_t length = aheadStart_ + aheadLength_ - offset;
        std::memcpy(buffer_.get(), ahead_.get() + (offset - aheadStart_), static_cast<size_t>(length));
        bufferLength_ = length;
        return true;
    }
    const int64_t wanted = std::max(static_cast<int64_t>(skipped ? kHeaderRead : kScanWindow), needed);
    const int64_t length = std::min<int64_t>(wanted, size_ - offset);
    if (!readFully(offset, reinterpret_cast<char*>(buffer_.get()), length)) {
        failed_ = true;
        return false;
    }
    bufferLength_ = length;
    return true;
}

}  // namespace merge
