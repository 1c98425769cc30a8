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
    // Creates the file `path`, empty, for a result that is to take the place of `replacing` once
    // it is whole (replaceFile); a file of that name left by an earlier run is emptied. nullptr
    // when `path` cannot be created, or when `replacing` exists and may not be replaced: it is no
    // regular file, or the user keeps it (read-only; on Windows hidden or system too, or held open
    // by a program that lets nobody delete it). The system's last error says why.
    virtual std::unique_ptr<SequentialOutput> createOutput(const std::string& path, const std::string& replacing) = 0;
    // Puts the finished file `from` in the place of `to` in one step: a reader finds either the
    // old `to` or the whole new one, never a part. False when it cannot (the system's last error
    // says why); both files are then as they were.
    [[nodiscard]] virtual bool replaceFile(const std::string& from, const std::string& to) = 0;
    // Removes the file. False when it is still there (the system's last error says why); a file
    // that is not there counts as removed.
    [[nodiscard]] virtual bool deleteFile(const std::string& path) = 0;
};

}  // namespace merge
