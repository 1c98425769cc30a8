#include "merge/tag_cursor.h"

#include <algorithm>

namespace merge {

namespace {

// The window is refilled with this much at each header it does not hold: small tags then cost
// one read for many. Past a payload that was not read, only kHeaderRead is read: a large picture
// is mostly followed by a few small tags, and the bytes of large payloads are left to the back
// end's copy instead of passing through here.
constexpr size_t kScanWindow = size_t{64} << 10;
constexpr size_t kHeaderRead = size_t{4} << 10;

}  // namespace

TagCursor::TagCursor(RandomAccessInput& input, int64_t size, int64_t firstTag)
    : input_(input), size_(size), position_(firstTag) {}

TagCursor::Step TagCursor::next(Tag& tag) {
    if (position_ > size_) {
        // The last tag is whole but its size field is cut short.
        damage_ = position_ - static_cast<int64_t>(flv::kTagSizeFieldSize);
        return Step::Damaged;
    }
    const int64_t start = position_ - static_cast<int64_t>(flv::kTagSizeFieldSize);
    const int64_t wanted = std::min<int64_t>(size_ - start, flv::kTagSizeFieldSize + flv::kTagHeaderSize + flv::kClassifyBytes);
    if (!covers(start, wanted) && !refill(start)) return Step::ReadError;
    const uint8_t* bytes = at(start);
    if (hadTag_ && flv::readU32(bytes) != previousSize_) {
        if (mismatches_++ == 0) firstMismatch_ = start;
    }
    if (position_ == size_) return Step::End;
    if (size_ - position_ < static_cast<int64_t>(flv::kTagHeaderSize) ||
        !flv::parseTagHeader(bytes + flv::kTagSizeFieldSize, tag.header)) {
        damage_ = position_;
        return Step::Damaged;
    }
    tag.offset = position_;
    if (tag.payloadEnd() > size_) {
        damage_ = position_;
        return Step::Damaged;
    }
    const auto available = static_cast<size_t>(wanted) - flv::kTagSizeFieldSize - flv::kTagHeaderSize;
    tag.info = flv::classify(tag.header, bytes + flv::kTagSizeFieldSize + flv::kTagHeaderSize, available);
    hadTag_ = true;
    previousSize_ = static_cast<uint32_t>(flv::kTagHeaderSize + tag.header.dataSize);
    position_ = tag.payloadEnd() + static_cast<int64_t>(flv::kTagSizeFieldSize);
    return Step::Tag;
}

bool TagCursor::payload(const Tag& tag, std::string& out) { return head(tag, tag.header.dataSize, out); }

bool TagCursor::head(const Tag& tag, size_t length, std::string& out) {
    const int64_t start = tag.offset + static_cast<int64_t>(flv::kTagHeaderSize);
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

bool TagCursor::refill(int64_t offset) {
    if (beforeRefill && !beforeRefill()) return false;
    // A small input needs no more than its own size.
    if (!buffer_) buffer_.reset(new uint8_t[static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kScanWindow), size_))]);
    const bool skipped = offset > bufferStart_ + bufferLength_;
    const auto wanted = static_cast<int64_t>(skipped ? kHeaderRead : kScanWindow);
    const int64_t length = std::min<int64_t>(wanted, size_ - offset);
    bufferStart_ = offset;
    bufferLength_ = 0;
    if (!readFully(offset, reinterpret_cast<char*>(buffer_.get()), length)) return false;
    bufferLength_ = length;
    return true;
}

}  // namespace merge
