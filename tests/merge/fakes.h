// Fakes of the seam for the engine's tests: a window made of plain fields that logs every call,
// and an in-memory directory tree.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "merge/seam.h"

namespace fakes {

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
    void messageBox(const char* text, const char* title, merge::Icon icon) override {
        log.push_back(std::string("box:") + text + "|" + title + "|" + std::to_string(static_cast<unsigned>(icon)));
    }
    bool pumpPendingEvents() override {
        log.push_back("pump");
        int number = pumps++;
        if (onPump) onPump(number);
        return alive;
    }
    bool inputWaiting() override { return input; }
    void endProgram(int exitCode) override { throw ProgramEnded{exitCode}; }

    struct ProgramEnded {
        int exitCode;
    };
};

// Folders keyed by their prefix (with the trailing backslash); each holds entries in the order
// the "platform" returns them. The pattern is matched as "*" plus a case-blind suffix, which is
// all the engine ever asks for.
class FakeFileSystem : public merge::FileSystem {
public:
    std::map<std::string, std::vector<merge::DirEntry>> folders;
    std::vector<std::string> searches;  // every search text asked for
    int openSearches = 0;

    std::unique_ptr<merge::DirectorySearch> startSearch(const std::string& searchText, merge::DirEntry& first) override;

private:
    class Search;
};

}  // namespace fakes
