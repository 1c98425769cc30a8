// Fakes of the seam for the engine's tests: a window made of plain fields that logs every call,
// and an in-memory directory tree.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "merge/seam.h"

namespace fakes {

// The line a message box leaves in the fake window's log.
inline std::string boxLine(const char* text, const char* title, merge::Icon icon) {
    return std::string("box:") + text + "|" + title + "|" + std::to_string(static_cast<unsigned>(icon));
}

class FakeWindow : public merge::WindowOps {
public:
    std::string pathBox;
    std::vector<std::string> entries;
    std::string statusText;
    bool alive = true;
    bool input = false;
    // Runs inside a pump, once per pump, with the pump's number (0-based).
    std::function<void(int)> onPump;
    int pumps = 0;
    // Every call, in order: "status:<text>", "append:<path>", "pump", "box:<text>|<title>|<icon>".
    std::vector<std::string> log;

    std::string folderPath() override { return pathBox; }
    int entryCount() override { return static_cast<int>(entries.size()); }
    std::string entryPath(int index) override {
        return index >= 0 && index < entryCount() ? entries[index] : std::string();
    }
    void appendEntry(const std::string& path) override {
        log.push_back("append:" + path);
        entries.push_back(path);
    }
    void setStatusText(const char* text) override {
        log.push_back(std::string("status:") + text);
        statusText = text;
    }
    void messageBox(const char* text, const char* title, merge::Icon icon) override { log.push_back(boxLine(text, title, icon)); }
    bool pumpPendingEvents() override {
        log.push_back("pump");
        int number = pumps++;
        if (onPump) onPump(number);
        return alive;
    }
    bool inputWaiting() override { return input; }
};

// A file of the fake file system, by its full path.
struct FakeFile {
    std::string bytes;
    // Reading stops with an error at this offset; -1: never.
    int64_t readErrorAt = -1;
    // Opening it for reading fails, as for a folder or a file another handle writes.
    bool unreadable = false;
};

// Folders keyed by their prefix (with the trailing backslash); each holds entries in the order
// the "platform" returns them. The pattern is matched as "*" plus a case-blind suffix, which is
// all the engine ever asks for.
//
// Files for the merge live in `files`, keyed by their exact path text. The output open for
// writing cannot be opened for reading, as on Windows with the merge's share modes.
class FakeFileSystem : public merge::FileSystem {
public:
    std::map<std::string, std::vector<merge::DirEntry>> folders;
    std::vector<std::string> searches;  // every search text asked for
    int openSearches = 0;
    // Failures of the directory search: it cannot start at all, or `next` gives up after this many
    // further entries as if the folder could no longer be read (-1: never).
    bool searchStartFails = false;
    int searchNextFailsAfter = -1;

    std::map<std::string, FakeFile> files;
    std::vector<std::string> uncreatable;  // paths whose creation fails
    bool openFails = false;
    // Outputs open right now; every one the engine opens must be closed by the end of its run.
    int openOutputs = 0;
    // The delete is accepted but leaves the file in place, as for a file another program holds.
    bool deleteFails = false;
    // Writes that would take a file beyond this many bytes fail, writing only what fits; -1: no limit.
    int64_t capacity = -1;
    // The sizes the directory reports for these paths instead of their bytes' length.
    std::map<std::string, int64_t> reportedSizes;
    // When set, every file operation is added here, so a test can put them in order with the
    // window's calls: "create:<path>", "open:<path>", "seekEnd", "write:<path>@<offset>",
    // "close", "size:<path>", "delete:<path>", "start:<command line>".
    std::vector<std::string>* log = nullptr;

    std::unique_ptr<merge::DirectorySearch> startSearch(const std::string& searchText, merge::DirEntry& first) override;
    bool createEmpty(const std::string& path) override;
    std::unique_ptr<merge::OutputFile> openOutput(const std::string& path) override;
    int64_t fileSize(const std::string& path) override;
    bool deleteFile(const std::string& path) override;
    void startFileManager(const std::string& commandLine) override;

private:
    class Search;
    class Output;
    std::string openOutputPath_;
    void record(const std::string& entry);
};

}  // namespace fakes
