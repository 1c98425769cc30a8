// The timeline join's output on any system: small writes gather in a buffer and go out in large
// ones, spans of an input are read through the same buffer, and a system with a copy of its own
// (the kernel's) may take large spans instead. The system's side is a small hook of a few calls;
// everything else, and the rule that an output which failed once takes no further writes, is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "merge/stream_seam.h"

namespace platform {

class BufferedOutput : public merge::SequentialOutput {
public:
    BufferedOutput(const BufferedOutput&) = delete;
    BufferedOutput& operator=(const BufferedOutput&) = delete;

    [[nodiscard]] bool write(const char* data, size_t length) final;
    [[nodiscard]] bool copy(merge::RandomAccessInput& input, int64_t offset, int64_t length) final;
    [[nodiscard]] bool finish() final;

protected:
    BufferedOutput();

    // The hook. Each call that fails leaves the system's last error (errno, GetLastError) saying why.
    // Writes all of the bytes at the file's end.
    virtual bool writeOut(const char* data, size_t length) = 0;
    // Closes the file, everything written.
    virtual bool closeFile() = 0;
    // Sets the last error for an input that ended before the span asked of it: it changed after it
    // was measured.
    virtual void inputEndedEarly() = 0;
    // May copy the span in the system's own way: gives how many bytes from its start it copied (0
    // where the system has no such copy or refuses it; the rest goes through the buffer), or -1
    // when writing out what the buffer held failed. The buffer must be written out (flush) before
    // anything is copied past it.
    virtual int64_t systemCopy(merge::RandomAccessInput& input, int64_t offset, int64_t length);

    // Writes out what the buffer holds.
    bool flush();

private:
    // Passes `fine` on; a failure marks the output damaged for good.
    bool keep(bool fine);
    bool copyThroughBuffer(merge::RandomAccessInput& input, int64_t offset, int64_t length);
    // Appends to the buffer; the caller has made room.
    void gather(const char* data, size_t length);

    std::unique_ptr<char[]> buffer_;  // kOutputBuffer bytes, the first used_ of them filled
    size_t used_ = 0;
    bool damaged_ = false;
};

}  // namespace platform
