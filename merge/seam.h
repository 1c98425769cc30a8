// The seam between the merge engine and the rest of the program: what the engine asks of the
// window and of the platform. The engine never sees a window handle or a system call; the program
// gives it the Win32 back ends, the tests give it fakes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "texts/outcomes.h"

namespace merge {

// Message box icons, with the values of the MB_ICON* flags they stand for.
using Icon = texts::Icon;

// What the engine asks of the main window. Every text is an ANSI byte string.
class WindowOps {
public:
    virtual ~WindowOps() = default;

    virtual std::string folderPath() = 0;
    virtual int entryCount() = 0;
    // Empty text for an index outside the list.
    virtual std::string entryPath(int index) = 0;
    virtual void appendEntry(const std::string& path) = 0;
    virtual void setStatusText(const char* text) = 0;
    virtual void messageBox(const char* text, const char* title, Icon icon) = 0;
    // Dispatches waiting messages until none waits or the quit request is next (it stays queued).
    // Returns false when the main window no longer exists afterwards: the caller must then stop
    // without touching a control.
    virtual bool pumpPendingEvents() = 0;
    // Keyboard or mouse-button input waits in the thread's queue.
    virtual bool inputWaiting() = 0;
};

// One entry of a directory search: its long name and its attribute bits.
struct DirEntry {
    std::string name;
    uint32_t attributes = 0;
};

inline constexpr uint32_t kAttributeDirectory = 0x10;

// An open directory search; destroying it ends the search.
class DirectorySearch {
public:
    virtual ~DirectorySearch() = default;
    // The next entry, or false when there is none left.
    virtual bool next(DirEntry& entry) = 0;
};

// What writeFrom returns when a write to the output failed.
inline constexpr int64_t kWriteFailed = -1;

// The merge's output, open from its open step to its close step; destroying it closes the file.
// Sizes and offsets are 64-bit everywhere: inputs and outputs beyond 4 GiB are ordinary.
class OutputFile {
public:
    virtual ~OutputFile() = default;

    // Moves the output's position to its end.
    virtual void seekToEnd() = 0;
    // Copies the input's bytes from `offset` on to the output's position, in chunks of bounded
    // size, so no input is ever held whole in memory. The input is opened for reading and shared
    // for reading only: a file that any other handle writes, the output included, cannot be
    // opened. An input that cannot be opened (empty path, missing, a folder, a sharing conflict)
    // adds nothing; a read error part-way keeps what was copied before it. Returns the number of
    // bytes the input added (0 for one that added nothing), or kWriteFailed when a write to the
    // output failed: the output is then damaged and takes no further writes.
    [[nodiscard]] virtual int64_t writeFrom(const std::string& inputPath, int64_t offset) = 0;
};

// What the engine asks of the file system.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens a search on a wildcard text and gives its first entry; nullptr when nothing matches
    // or the search cannot start at all (missing folder, a file, no access, an invalid path).
    virtual std::unique_ptr<DirectorySearch> startSearch(const std::string& searchText, DirEntry& first) = 0;

    // Makes the file empty, creating it when missing (never its folder), with no other handle of
    // any kind open on it meanwhile; nothing is left open. False when that cannot be done.
    virtual bool createEmpty(const std::string& path) = 0;
    // Opens an existing file for reading and writing, shared for reading and writing, positioned
    // at its start; nullptr when it cannot be opened.
    virtual std::unique_ptr<OutputFile> openOutput(const std::string& path) = 0;
    // The file's length as its directory entry reports it, or -1 when no entry is found.
    virtual int64_t fileSize(const std::string& path) = 0;
    // Removes the file: false when it is still there (the system's last error says why). The
    // merge itself does not look at the answer; a front end that tells more than the merge's
    // boxes may.
    virtual bool deleteFile(const std::string& path) = 0;
    // Starts the system's file manager with the command line and waits at most a second for it
    // to be ready for input; a start that fails is not reported.
    virtual void startFileManager(const std::string& commandLine) = 0;
};

}  // namespace merge
