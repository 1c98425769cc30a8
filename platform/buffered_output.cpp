/*
 * Gathers small writes in a 1 MiB buffer and sends them out through the subclass's writeOut. Spans
 * of an input go first to systemCopy and then, for whatever it left, are read straight into the
 * buffer's free room. finish flushes, then closes. Any failure sets damaged_, after which write,
 * copy and finish all return false.
 */
#include "platform/buffered_output.h"

#include <algorithm>

namespace platform {

namespace {

// Small writes gather here; spans at least this large go out on their own.
constexpr size_t kOutputBuffer = size_t{1} << 20;

}  // namespace

BufferedOutput::BufferedOutput() : buffer_(new char[kOutputBuffer]) {}

void BufferedOutput::gather(const char* data, size_t length) {
    std::copy(data, data + length, buffer_.get() + used_);
    used_ += length;
}

bool BufferedOutput::write(const char* data, size_t length) {
    if (damaged_) return false;
    // For example, 900 KiB used plus a 100 KiB write is 1000 KiB, which fits in 1024 KiB.
    if (used_ + length <= kOutputBuffer) {
        gather(data, length);
        return true;
    }
    if (!flush()) return false;
    // After the flush the buffer is empty, so a smaller write is gathered; one of the buffer's
    // size or more goes out directly.
    if (length < kOutputBuffer) {
        gather(data, length);
        return true;
    }
    return keep(writeOut(data, length));
}

bool BufferedOutput::copy(merge::RandomAccessInput& input, int64_t offset, int64_t length) {
    if (damaged_) return false;
    const int64_t copied = systemCopy(input, offset, length);
    // Of the span, the last length - copied bytes still need copying.
    if (copied < 0) return keep(false);
    return copyThroughBuffer(input, offset + copied, length - copied);
}

bool BufferedOutput::finish() {
    if (damaged_ || !flush()) return false;
    return keep(closeFile());
}

// By default nothing is copied here, so every byte passes through the buffer.
int64_t BufferedOutput::systemCopy(merge::RandomAccessInput&, int64_t, int64_t) { return 0; }

bool BufferedOutput::flush() {
    const bool written = writeOut(buffer_.get(), used_);
    // Emptied even on failure; damaged_ keeps later calls from writing again.
    used_ = 0;
    return keep(written);
}

bool BufferedOutput::keep(bool fine) {
    if (!fine) damaged_ = true;
    return fine;
}

// A buffer's worth at a time.
bool BufferedOutput::copyThroughBuffer(merge::RandomAccessInput& input, int64_t offset, int64_t length) {
    while (length > 0) {
        if (used_ == kOutputBuffer && !flush()) return false;
        const size_t room = kOutputBuffer - used_;
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(room)));
        // Straight into the buffer's free room.
        const int64_t got = input.readAt(offset, buffer_.get() + used_, static_cast<int64_t>(chunk));
        if (got <= 0) {
            // A read of 0 bytes means the input ended before the span.
            if (got == 0) inputEndedEarly();
            return keep(false);
        }
        used_ += static_cast<size_t>(got);
        offset += got;
        length -= got;
    }
    return true;
}

}  // namespace platform
