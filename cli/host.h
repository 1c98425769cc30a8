// What the console front end needs of the system it runs on. cli/posix_host.cpp carries it for
// Linux and macOS, cli/win32_host.cpp for the Windows console; everything else in cli/ is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "merge/seam.h"
#include "merge/stream_seam.h"
#include "platform/copy_observer.h"

namespace cli {

enum class Stream { Output, Error };

// Writes UTF-8 text to the stream in the console's encoding.
void write(Stream stream, std::string_view utf8);
bool isTerminal(Stream stream);

// One of the program's own texts (GBK, code page 936, as texts/ compiles them) as UTF-8.
std::string programText(std::string_view gbk);

// A text in the system's own encoding for names and arguments (the ANSI code page on Windows,
// the bytes as they are elsewhere) as UTF-8.
std::string systemText(std::string_view text);

// The reason the last failed system call gave, as UTF-8.
std::string lastErrorReason();
// The reason for a system error number (errno, or a Windows error code), as UTF-8.
std::string errorReason(int systemError);

// How this system's file names compare: for the natural order and for the output among the list.
NameRules nameRules();

// Why the folder cannot be listed, as UTF-8; empty when it can.
std::string folderProblem(const std::string& folder);

// The engine's view of the one folder the front end joins.
class FolderAccess {
public:
    virtual ~FolderAccess() = default;
    virtual merge::FileSystem& files() = 0;
    // The same folder for the timeline join, which reads its inputs at offsets.
    virtual merge::StreamFiles& streamFiles() = 0;
    // The folder path the engine is given: its scan prefix and its output path are built from it.
    virtual std::string engineFolder() const = 0;
    // An engine path as the user knows it, as UTF-8.
    virtual std::string displayPath(const std::string& enginePath) const = 0;
    // Where the back end cannot report chunks, progress moves from input to input and an
    // interruption takes effect between inputs.
    virtual void watchCopies(platform::CopyObserver& observer) = 0;
};

std::unique_ptr<FolderAccess> openFolder(const std::string& folder);

// An interruption (Ctrl+C, SIGINT, SIGTERM) is only recorded when it arrives; the scan, the copy
// and the merge's pumps look at the record and stop cleanly, so the output can be deleted.
void watchInterrupts();
bool interruptRequested();
// Ends the process the way an interrupted program ends on this system.
[[noreturn]] void endInterrupted();

}  // namespace cli
