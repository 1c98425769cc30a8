// What the timeline join asks of the file system: inputs read at any offset, and one output
// written front to back. The join never holds an input or the output whole: it reads headers and
// small payloads at offsets and hands the back end large spans to copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace merge {

class RandomAccessInput {
public:
    virtual ~RandomAccessInput() = default;
    // The length when the file was opened.
    virtual int64_t size() const = 0;
    // Reads up to `length` bytes at `offset`: the count read, fewer only at the end of the file,
    // or -1 on a read error.
    virtual int64_t readAt(int64_t offset, char* buffer, int64_t length) = 0;
};

class SequentialOutput {
public:
    virtual ~SequentialOutput() = default;
    // Appends the bytes. False when a write failed: the output then takes no further writes.
    [[nodiscard]] virtual bool write(const char* data, size_t length) = 0;
    // Appends `length` bytes of the input from `offset` on, in large blocks (the system's own
    // copy where it has one). False when a read or a write failed; the output then takes no
    // further writes.
    [[nodiscard]] virtual bool copy(RandomAccessInput& input, int64_t offset, int64_t length) = 0;
    // Writes out whatever is held back and closes the file. False when that failed.
    [[nodiscard]] virtual bool finish() = 0;
};

class StreamFiles {
public:
    virtual ~StreamFiles() = default;
    // An input shared for reading only; nullptr when it cannot be opened (the system's last error
    // says why).
    virtual std::unique_ptr<RandomAccessInput> openInput(const std::string& path) = 0;
    // Both paths name one existing file (the same file under two names counts).
    virtual bool sameFile(const std::string& a, const std::string& b) = 0;
    // Creates the output, or empties an existing one; nullptr when it cannot (the system's last
    // error says why). An existing file that is read-only is not emptied.
    virtual std::unique_ptr<SequentialOutput> createOutput(const std::string& path) = 0;
    virtual void deleteFile(const std::string& path) = 0;
};

}  // namespace merge
