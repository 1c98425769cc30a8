#include "merge/tag_cursor.h"

#include <algorithm>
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

// A resync checks a tag up to this size (with its size field) as soon as it finds its header.
constexpr int64_t kNearTag = int64_t{16} << 10;
// A larger one waits, kept as one number: where its size field is, counted from where the resync
// began, above the size of its tag (11 bytes and at most 16 MiB of payload).
constexpr int kWaitingSizeBits = 25;
constexpr uint64_t kWaitingSizeMask = (uint64_t{1} << kWaitingSizeBits) - 1;
constexpr int64_t kFurthestWaiting = int64_t{1} << (64 - kWaitingSizeBits);
// 4 MiB of them at the most. Random bytes keep about 200 000 waiting.
constexpr size_t kMostWaiting = size_t{1} << 19;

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
            const int64_t next = payloadEnd + kSizeField;
            if (confirmedAt(next)) {
                // Its size leads exactly to a tag confirmed in its turn: it is whole, only its own
                // back-pointer is wrong (a flipped bit; the writer makes every one right). Unless a
                // confirmed tag begins inside it: then its size is what is wrong, grown by damage
                // onto a later tag.
                const int64_t found = resync(start + 1);
                if (found != next) return skipTo(start, found);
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

// The bytes from `from` on are read in order, once, and each offset that parses as a tag header
// is checked against its size field as the reading gets there: a small tag's at once (the window
// always holds kNearTag bytes past the offset), a larger one's (up to 16 MiB on: a large picture)
// when the reading has passed it, so that no header, however many random bytes parse as one, costs
// a read of its own. The answer is the tag confirmed first in that order. It is the first confirmed
// offset, unless a confirmed tag would hold a smaller one that is confirmed too: then the smaller
// is taken, as a tag whose size damage has grown onto the tags after it is not. The order depends
// on the bytes alone, never on where a window happened to begin, so both passes find the same.
int64_t TagCursor::resync(int64_t from) {
    waiting_.clear();
    dueAt_ = -1;
    for (int64_t offset = from; offset + kHeader + kSizeField <= size_; ++offset) {
        // The larger tags whose size fields the reading has passed, nearest first.
        while (!waiting_.empty() || dueAt_ >= 0) {
            const int64_t end = waiting_.empty() ? -1 : from + static_cast<int64_t>(waiting_.front() >> kWaitingSizeBits);
            if (dueAt_ >= 0 && (end < 0 || dueAt_ <= end)) {
                if (dueAt_ + kSizeField > offset) break;
                return dueTag_;
            }
            if (end + kSizeField > offset) break;
            const auto tagSize = static_cast<int64_t>(waiting_.front() & kWaitingSizeMask);
            std::pop_heap(waiting_.begin(), waiting_.end(), std::greater<uint64_t>());
            waiting_.pop_back();
            // The window holds the field, but for one that ends within the bytes before it began.
            uint32_t field = 0;
            if (!sizeFieldAt(end, field)) return -1;
            if (backPointers_.confirm(field, tagSize)) return end - tagSize;
        }
        const int64_t near = std::min<int64_t>(kHeader + kNearTag, size_ - offset);
        if (!covers(offset, near) && !refill(offset, near)) return -1;
        flv::TagHeader header;
        if (!flv::parseTagHeader(at(offset), header)) continue;
        const int64_t tagSize = kHeader + header.dataSize;
        const int64_t end = offset + tagSize;
        if (end + kSizeField > size_) continue;
        if (tagSize + kSizeField <= kNearTag || end - from >= kFurthestWaiting) {
            uint32_t field = 0;
            if (!sizeFieldAt(end, field)) return -1;
            if (backPointers_.confirm(field, tagSize)) return offset;
            continue;
        }
        if (waiting_.size() >= kMostWaiting && !checkEarly(from)) return -1;
        waiting_.push_back((static_cast<uint64_t>(end - from) << kWaitingSizeBits) | static_cast<uint64_t>(tagSize));
        std::push_heap(waiting_.begin(), waiting_.end(), std::greater<uint64_t>());
    }
    // A tag that is still waiting would hold the end of the file: not whole.
    return size_;
}

// Bytes crafted so that nearly every offset parses as a large tag's header would make the waiting
// ones grow with them: past kMostWaiting, the nearer half is checked ahead of the reading, in
// ascending order, each read taking in the next ones near it. Of those confirmed, the one the
// reading would reach first is kept to be answered when it gets there.
bool TagCursor::checkEarly(int64_t from) {
    for (size_t checked = 0; checked < kMostWaiting / 2 && !waiting_.empty(); ++checked) {
        const int64_t end = from + static_cast<int64_t>(waiting_.front() >> kWaitingSizeBits);
        const auto tagSize = static_cast<int64_t>(waiting_.front() & kWaitingSizeMask);
        std::pop_heap(waiting_.begin(), waiting_.end(), std::greater<uint64_t>());
        waiting_.pop_back();
        if (end < fieldsStart_ || end + kSizeField > fieldsStart_ + fieldsLength_) {
            const bool near = !waiting_.empty() && from + static_cast<int64_t>(waiting_.front() >> kWaitingSizeBits) +
                                                           kSizeField <= end + static_cast<int64_t>(kScanWindow);
            const int64_t length = std::min<int64_t>(near ? static_cast<int64_t>(kScanWindow) : kSizeField, size_ - end);
            if (!fields_) fields_.reset(new uint8_t[kScanWindow]);
            fieldsStart_ = end;
            fieldsLength_ = 0;
            if (!readFully(end, reinterpret_cast<char*>(fields_.get()), length)) {
                failed_ = true;
                return false;
            }
            fieldsLength_ = length;
        }
        if (backPointers_.confirm(flv::readU32(fields_.get() + (end - fieldsStart_)), tagSize) &&
            (dueAt_ < 0 || end < dueAt_)) {
            dueAt_ = end;
            dueTag_ = end - tagSize;
        }
    }
    return true;
}

bool TagCursor::confirmedAt(int64_t offset) {
    if (offset + kHeader + kSizeField > size_) return false;
    uint8_t head[kHeader];
    flv::TagHeader header;
    if (!peek(offset, head, sizeof head) || !flv::parseTagHeader(head, header)) return false;
    const int64_t tagSize = kHeader + header.dataSize;
    if (offset + tagSize + kSizeField > size_) return false;
    uint32_t field = 0;
    return sizeFieldAt(offset + tagSize, field) && backPointers_.confirm(field, tagSize);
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
