// An in-memory file system for the timeline join, with the faults a real one has, and a report
// that logs what the join says. Header-only: the fuzz targets use it too.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "merge/stream_seam.h"
#include "merge/timeline.h"

namespace fakes {

class MemoryFiles : public merge::StreamFiles {
public:
    std::map<std::string, std::string> files;
    // Names that lead to another file's bytes, as a second name of one file.
    std::map<std::string, std::string> aliases;
    std::set<std::string> unreadable;
    // Files that stay when deleted, as one a player holds open.
    std::set<std::string> undeletable;
    // The output takes this many bytes, then every write fails; -1: no limit.
    int64_t roomForOutput = -1;
    // The output's buffer cannot be had: creating the output throws, as a back end's allocation
    // does.
    bool outputAllocationFails = false;
    // Memory runs out once the output holds this many bytes: the next write throws; -1: never.
    int64_t memoryForOutput = -1;
    // Runs each time an input is opened, with its path: a test changes files between the passes.
    std::function<void(const std::string&)> onOpen;
    // Runs before each read of an input, the output's copy's included, with its path and offset:
    // a test changes a file while it is read.
    std::function<void(const std::string&, int64_t)> onRead;
    std::vector<std::string> opened;
    std::vector<std::string> created;
    std::vector<std::string> deleted;
    int64_t largestRead = 0;
    // Bytes the join read itself, and bytes it left to the output's copy.
    int64_t bytesRead = 0;
    int64_t bytesCopied = 0;

    std::string resolve(const std::string& path) const {
        const auto alias = aliases.find(path);
        return alias == aliases.end() ? path : alias->second;
    }

    std::unique_ptr<merge::RandomAccessInput> openInput(const std::string& path) override {
        opened.push_back(path);
        if (onOpen) onOpen(path);
        const std::string name = resolve(path);
        if (unreadable.count(name) || !files.count(name)) return nullptr;
        return std::make_unique<Input>(*this, path, files[name]);
    }

    bool sameFile(const std::string& a, const std::string& b) override {
        return files.count(resolve(a)) && resolve(a) == resolve(b);
    }

    std::unique_ptr<merge::SequentialOutput> createOutput(const std::string& path, const std::string& replacing) override {
        const std::string name = resolve(path);
        if (unreadable.count(name) || unreadable.count(resolve(replacing))) return nullptr;
        created.push_back(name);
        files[name].clear();
        if (outputAllocationFails) throw std::bad_alloc();
        return std::make_unique<Output>(*this, name);
    }

    bool replaceFile(const std::string& from, const std::string& to) override {
        const auto found = files.find(resolve(from));
        if (found == files.end()) return false;
        files[resolve(to)] = std::move(found->second);
        files.erase(resolve(from));
        return true;
    }

    bool deleteFile(const std::string& path) override {
        deleted.push_back(path);
        if (undeletable.count(resolve(path))) return false;
        files.erase(resolve(path));
        return true;
    }

private:
    bool copying_ = false;

    // Reads see the bytes as they are when read: a file changed after its open shows it.
    class Input : public merge::RandomAccessInput {
    public:
        Input(MemoryFiles& owner, std::string path, const std::string& bytes)
            : owner_(owner), path_(std::move(path)), bytes_(bytes), size_(static_cast<int64_t>(bytes.size())) {}
        int64_t size() const override { return size_; }
        int64_t readAt(int64_t offset, char* buffer, int64_t length) override {
            if (!owner_.copying_) {
                owner_.largestRead = std::max(owner_.largestRead, length);
                owner_.bytesRead += std::max<int64_t>(0, length);
            }
            if (owner_.onRead) owner_.onRead(path_, offset);
            const auto size = static_cast<int64_t>(bytes_.size());
            if (offset < 0 || length < 0) return -1;
            if (offset >= size) return 0;
            const int64_t got = std::min(length, size - offset);
            std::memcpy(buffer, bytes_.data() + offset, static_cast<size_t>(got));
            return got;
        }

    private:
        MemoryFiles& owner_;
        std::string path_;
        const std::string& bytes_;
        int64_t size_;
    };

    class Output : public merge::SequentialOutput {
    public:
        Output(MemoryFiles& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
        bool write(const char* data, size_t length) override {
            std::string& bytes = owner_.files[name_];
            if (owner_.memoryForOutput >= 0 && static_cast<int64_t>(bytes.size() + length) > owner_.memoryForOutput) {
                throw std::bad_alloc();
            }
            if (owner_.roomForOutput >= 0 && static_cast<int64_t>(bytes.size() + length) > owner_.roomForOutput) {
                return false;
            }
            bytes.append(data, length);
            return true;
        }
        // A megabyte at a time, as a real back end copies.
        bool copy(merge::RandomAccessInput& input, int64_t offset, int64_t length) override {
            std::string chunk;
            while (length > 0) {
                chunk.resize(static_cast<size_t>(std::min<int64_t>(length, int64_t{1} << 20)));
                owner_.copying_ = true;
                const int64_t got = input.readAt(offset, chunk.data(), static_cast<int64_t>(chunk.size()));
                owner_.copying_ = false;
                if (got <= 0) return false;
                owner_.bytesCopied += got;
                if (!write(chunk.data(), static_cast<size_t>(got))) return false;
                offset += got;
                length -= got;
            }
            return true;
        }
        bool finish() override { return true; }

    private:
        MemoryFiles& owner_;
        std::string name_;
    };
};

// Every report as a line: "notFlv 1", "damaged 0 @123", "skipped 0 @45-90", "moreSkipped 0 x4 900B",
// "codec 1 video", "unsupported 1 video VP6", ...; how the inputs' timelines were joined apart: "offset 1 2000", "gap 1 1500",
// "jump 0 @123 1960>0", "moreJumps 0 2", "overlap 1 2000ms x75 1234B".
class LoggingReport : public merge::TimelineReport {
public:
    std::vector<std::string> lines;
    std::vector<std::string> seams;
    // proceed() answers false from this call on; -1: never.
    int stopAtProceed = -1;
    int proceeds = 0;
    int64_t announcedSize = -1;
    int64_t progressed = 0;

    void notFlv(size_t index) override { add("notFlv", index); }
    void unreadable(size_t index) override { add("unreadable", index); }
    void outputItself(size_t index) override { add("output", index); }
    void earlierResult(size_t index) override { add("earlier", index); }
    void damagedTail(size_t index, int64_t offset) override { add("damaged", index, " @" + std::to_string(offset)); }
    void damageSkipped(size_t index, int64_t from, int64_t to) override {
        add("skipped", index, " @" + std::to_string(from) + "-" + std::to_string(to));
    }
    void moreDamageSkipped(size_t index, int64_t count, int64_t bytes) override {
        add("moreSkipped", index, " x" + std::to_string(count) + " " + std::to_string(bytes) + "B");
    }
    void backPointerHabit(size_t index, int64_t offset) override { add("habit", index, " @" + std::to_string(offset)); }
    void emptyInput(size_t index, int64_t size) override { add("empty", index, " " + std::to_string(size)); }
    void emptyTagsDropped(size_t index, int64_t count) override { add("emptyTags", index, " x" + std::to_string(count)); }
    void streamIdsZeroed(size_t index, int64_t count) override { add("streamIds", index, " x" + std::to_string(count)); }
    void grew(size_t index, int64_t joined, int64_t size) override {
        add("grew", index, " " + std::to_string(joined) + "/" + std::to_string(size));
    }
    void codecChange(size_t index, flv::Stream stream) override {
        add("codec", index, stream == flv::Stream::Video ? " video" : " audio");
    }
    void unsupportedCodec(size_t index, flv::Stream stream, uint32_t codec) override {
        add("unsupported", index, (stream == flv::Stream::Video ? " video " : " audio ") + flv::codecName(stream, codec));
    }
    void withoutConfig(size_t index, flv::Stream stream, uint32_t codec) override {
        add("withoutConfig", index, (stream == flv::Stream::Video ? " video " : " audio ") + flv::codecName(stream, codec));
    }
    void changedMeanwhile(size_t index) override { add("changed", index); }
    void outputFailed() override { lines.push_back("outputFailed"); }
    void outOfMemory() override { lines.push_back("outOfMemory"); }
    void notDeleted(const std::string& path) override { lines.push_back("notDeleted " + path); }
    void offsetApplied(size_t index, int64_t ms) override { seam("offset", index, std::to_string(ms)); }
    void gapClosed(size_t index, int64_t ms) override { seam("gap", index, std::to_string(ms)); }
    void jumpInside(size_t index, int64_t offset, int64_t fromMs, int64_t toMs) override {
        seam("jump", index, "@" + std::to_string(offset) + " " + std::to_string(fromMs) + ">" + std::to_string(toMs));
    }
    void moreJumpsInside(size_t index, int64_t count) override { seam("moreJumps", index, std::to_string(count)); }
    void overlapDropped(size_t index, int64_t ms, int64_t tags, int64_t bytes) override {
        seam("overlap", index, std::to_string(ms) + "ms x" + std::to_string(tags) + " " + std::to_string(bytes) + "B");
    }
    void startWriting(int64_t size) override { announcedSize = size; }
    bool proceed(int64_t bytes) override {
        progressed += bytes;
        return stopAtProceed < 0 || proceeds++ < stopAtProceed;
    }

private:
    void add(const char* what, size_t index, const std::string& rest = std::string()) {
        lines.push_back(std::string(what) + " " + std::to_string(index) + rest);
    }
    void seam(const char* what, size_t index, const std::string& rest) {
        seams.push_back(std::string(what) + " " + std::to_string(index) + " " + rest);
    }
};

}  // namespace fakes
