// Reading one input of the timeline join: its tags one after another through a bounded window of
// its bytes, and the few payloads the join reads whole. Memory stays the window's size whatever
// the input's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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
// does not hold. A tag counts when its header is one and its payload lies within the file.
class TagCursor {
public:
    enum class Step { Tag, End, Damaged, ReadError };

    TagCursor(RandomAccessInput& input, int64_t size, int64_t firstTag);

    // Runs before the window moves: the writing pass writes out what it holds of the window.
    // False stops the walk (next() then answers ReadError).
    std::function<bool()> beforeRefill;

    Step next(Tag& tag);

    // The whole payload; false on a read error.
    bool payload(const Tag& tag, std::string& out);
    // Up to `length` of the payload's first bytes; false on a read error.
    bool head(const Tag& tag, size_t length, std::string& out);

    // The window holds these bytes of the input; at() points at one of them.
    bool covers(int64_t offset, int64_t length) const {
        return offset >= bufferStart_ && offset + length <= bufferStart_ + bufferLength_;
    }
    uint8_t* at(int64_t offset) { return buffer_.get() + (offset - bufferStart_); }
    RandomAccessInput& input() { return input_; }

    // After a failed read: the input ended before the size it had when it was opened, so it
    // changed under the join (and the system's last error says nothing).
    bool endedEarly() const { return endedEarly_; }
    // After Damaged: where the input stops holding whole tags.
    int64_t damage() const { return damage_; }
    // Tags followed by a previous-tag-size that disagrees with them, and where the first is.
    int64_t mismatches() const { return mismatches_; }
    int64_t firstMismatch() const { return firstMismatch_; }

private:
    bool readFully(int64_t offset, char* into, int64_t length);
    bool refill(int64_t offset);

    RandomAccessInput& input_;
    const int64_t size_;
    int64_t position_;
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t bufferStart_ = 0;
    int64_t bufferLength_ = 0;
    bool hadTag_ = false;
    uint32_t previousSize_ = 0;
    bool endedEarly_ = false;
    int64_t damage_ = -1;
    int64_t mismatches_ = 0;
    int64_t firstMismatch_ = -1;
};

}  // namespace merge
