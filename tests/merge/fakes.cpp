/*
 * Implements the in-memory file system's directory search and output file; both keep a reference
 * to their FakeFileSystem and update its open counters, log and files map. startSearch hands the
 * first match back through its out parameter and returns a Search that yields the rest. Logged
 * operations record their line before checking for an injected failure, so failed calls still show
 * in order. The path of the one open output is kept so that creating it, or reading from it, fails
 * while it is open.
 */
#include "tests/merge/fakes.h"

#include <algorithm>
#include <cctype>

namespace fakes {

namespace {

// A suffix longer than the text fails first, before the iterator could run past the start; letters
// compare after std::tolower on unsigned char values.
bool endsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    if (suffix.size() > text.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

class FakeFileSystem::Search : public merge::DirectorySearch {
public:
    Search(FakeFileSystem& owner, std::vector<merge::DirEntry> matches) : owner_(owner), matches_(std::move(matches)) {
        ++owner_.openSearches;
    }
    ~Search() override { --owner_.openSearches; }
    bool next(merge::DirEntry& entry) override {
        // A limit of N lets N calls succeed and fails the next; with 0 the scan gets only
        // startSearch's entry. taken_ only advances while a limit is set.
        if (owner_.searchNextFailsAfter >= 0 && taken_++ >= owner_.searchNextFailsAfter) return false;
        // position_ 0 is the entry startSearch already returned, so the first call yields
        // matches_[1].
        if (++position_ >= matches_.size()) return false;
        entry = matches_[position_];
        return true;
    }

private:
    FakeFileSystem& owner_;
    std::vector<merge::DirEntry> matches_;
    size_t position_ = 0;
    int taken_ = 0;
};

std::unique_ptr<merge::DirectorySearch> FakeFileSystem::startSearch(const std::string& searchText, merge::DirEntry& first) {
    searches.push_back(searchText);
    if (searchStartFails) return nullptr;
    size_t cut = searchText.rfind('\\');
    if (cut == std::string::npos) return nullptr;
    auto folder = folders.find(searchText.substr(0, cut + 1));
    if (folder == folders.end()) return nullptr;
    std::string suffix = searchText.substr(cut + 1);
    if (suffix.rfind('*', 0) == 0) suffix.erase(0, 1);
    std::vector<merge::DirEntry> matches;
    for (const merge::DirEntry& entry : folder->second) {
        if (endsWithIgnoringCase(entry.name, suffix)) matches.push_back(entry);
    }
    if (matches.empty()) return nullptr;
    first = matches.front();
    return std::make_unique<Search>(*this, std::move(matches));
}

}  // namespace fakes

namespace fakes {

class FakeFileSystem::Output : public merge::OutputFile {
public:
    Output(FakeFileSystem& owner, std::string path) : owner_(owner), path_(std::move(path)) {
        owner_.openOutputPath_ = path_;
        ++owner_.openOutputs;
    }
    ~Output() override {
        --owner_.openOutputs;
        owner_.openOutputPath_.clear();
        owner_.record("close");
    }

    void seekToEnd() override {
        owner_.record("seekEnd");
        position_ = static_cast<int64_t>(owner_.files[path_].bytes.size());
    }

    int64_t writeFrom(const std::string& inputPath, int64_t offset) override {
        owner_.record("write:" + inputPath + "@" + std::to_string(offset));
        auto input = owner_.files.find(inputPath);
        // An unknown, unreadable or currently open path reads as zero bytes rather than an error.
        if (input == owner_.files.end() || input->second.unreadable || inputPath == owner_.openOutputPath_) {
            return 0;
        }
        int64_t end = static_cast<int64_t>(input->second.bytes.size());
        if (input->second.readErrorAt >= 0 && input->second.readErrorAt < end) end = input->second.readErrorAt;
        if (offset >= end) return 0;
        std::string chunk = input->second.bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(end - offset));

        bool fits = true;
        // Only what fits is written and the call fails: at position 1000 with capacity 1200, a
        // 468-byte chunk writes 200 bytes and returns kWriteFailed.
        if (owner_.capacity >= 0 && position_ + static_cast<int64_t>(chunk.size()) > owner_.capacity) {
            chunk.resize(static_cast<size_t>(std::max<int64_t>(owner_.capacity - position_, 0)));
            fits = false;
        }
        std::string& bytes = owner_.files[path_].bytes;
        // A position past the end is zero-padded first; replace then overwrites from the position
        // and extends the string.
        if (static_cast<int64_t>(bytes.size()) < position_) bytes.resize(static_cast<size_t>(position_));
        bytes.replace(static_cast<size_t>(position_), chunk.size(), chunk);
        position_ += static_cast<int64_t>(chunk.size());
        return fits ? static_cast<int64_t>(chunk.size()) : merge::kWriteFailed;
    }

private:
    FakeFileSystem& owner_;
    std::string path_;
    int64_t position_ = 0;
};

void FakeFileSystem::record(const std::string& entry) {
    if (log) log->push_back(entry);
}

bool FakeFileSystem::createEmpty(const std::string& path) {
    record("create:" + path);
    // Refused for listed paths and for the open output; otherwise the file becomes empty, which
    // also drops its read error and unreadable marks.
    if (std::find(uncreatable.begin(), uncreatable.end(), path) != uncreatable.end()) return false;
    if (!openOutputPath_.empty() && openOutputPath_ == path) return false;
    files[path] = FakeFile{};
    return true;
}

std::unique_ptr<merge::OutputFile> FakeFileSystem::openOutput(const std::string& path) {
    record("open:" + path);
    // Only a path already in files, normally from createEmpty, can be opened.
    if (openFails || files.find(path) == files.end()) return nullptr;
    return std::make_unique<Output>(*this, path);
}

int64_t FakeFileSystem::fileSize(const std::string& path) {
    record("size:" + path);
    // A reported size overrides the bytes' length; an unknown path gives -1.
    auto reported = reportedSizes.find(path);
    if (reported != reportedSizes.end()) return reported->second;
    auto file = files.find(path);
    return file == files.end() ? -1 : static_cast<int64_t>(file->second.bytes.size());
}

bool FakeFileSystem::deleteFile(const std::string& path) {
    record("delete:" + path);
    // A failing delete returns false and leaves the bytes in files.
    if (deleteFails) return false;
    files.erase(path);
    return true;
}

void FakeFileSystem::startFileManager(const std::string& commandLine) { record("start:" + commandLine); }

}  // namespace fakes
