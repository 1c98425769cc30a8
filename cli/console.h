// The console stands in for the main window: the engine's status texts and message boxes become
// lines on stderr, its pumps look for an interruption, and the file system it is given reports
// what went wrong, with the path and the reason, and how far the copy has come.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/host.h"
#include "merge/merge.h"
#include "merge/seam.h"
#include "platform/copy_observer.h"
#include "texts/outcomes.h"

namespace cli {

inline constexpr int kExitJoined = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// "1.50 GiB": a byte count for people.
std::string byteCount(int64_t bytes);
// "  1.50 GiB / 3.00 GiB   50%   750.00 MiB/s"
std::string progressLine(int64_t done, int64_t total, double seconds);

// Every line the front end writes to stderr, and the progress line between them.
class Console : public platform::CopyObserver {
public:
    explicit Console(const FolderAccess& folder);

    // "flvjoin: " and the UTF-8 text, on a line of its own.
    void message(const std::string& utf8);
    // "flvjoin: path: reason".
    void problem(const std::string& enginePath, const std::string& reason);
    // "flvjoin: [title] text": the window's box for the outcome, as a line.
    void tell(texts::Outcome outcome);

    // The progress line shows only on a terminal and moves at most a few times a second.
    void startProgress(int64_t total);
    void beginInput(int64_t expected);
    void endInput();

    bool proceed(int64_t bytesCopied) override;
    void inputProblem(const std::string& enginePath, platform::InputProblem problem, int systemError) override;

private:
    void drawProgress(bool force);
    void endProgressLine();

    const FolderAccess& folder_;
    bool showProgress_;
    bool lineShowing_ = false;
    int64_t total_ = 0;
    int64_t done_ = 0;
    int64_t inputExpected_ = 0;
    bool chunksReported_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

// The engine's window on the console: the entry list is the scan's result and never changes. Status
// texts show as they come; the outcome's box is told by reportOutcome, once the merge has ended.
class ConsoleWindow : public merge::WindowOps {
public:
    ConsoleWindow(Console& console, std::string folder, std::vector<std::string> entries);

    std::string folderPath() override { return folder_; }
    int entryCount() override { return static_cast<int>(entries_.size()); }
    std::string entryPath(int index) override;
    void appendEntry(const std::string& path) override { entries_.push_back(path); }
    void setStatusText(const char* text) override;
    void messageBox(const char*, const char*, merge::Icon) override {}
    bool pumpPendingEvents() override { return !interruptRequested(); }
    bool inputWaiting() override { return interruptRequested(); }

private:
    Console& console_;
    std::string folder_;
    std::vector<std::string> entries_;
};

// The platform's file system as the console's merge sees it: every call goes through; the
// failures of the output are kept with their reason, each input moves the progress line, and the
// file manager is not started: the front end prints the output's path instead.
class ConsoleFiles : public merge::FileSystem {
public:
    ConsoleFiles(merge::FileSystem& inner, Console& console);

    bool revealed() const { return revealed_; }
    // Why the output could not be created, opened or written, as UTF-8; empty when it could.
    const std::string& outputFailure() const { return outputFailure_; }
    // Whether a deletion of the output left it gone, and if not, why.
    bool deleted() const { return deleted_; }
    const std::string& deletionFailure() const { return deletionFailure_; }

    std::unique_ptr<merge::DirectorySearch> startSearch(const std::string& searchText, merge::DirEntry& first) override;
    bool createEmpty(const std::string& path) override;
    std::unique_ptr<merge::OutputFile> openOutput(const std::string& path) override;
    int64_t fileSize(const std::string& path) override;
    bool deleteFile(const std::string& path) override;
    void startFileManager(const std::string& commandLine) override;

private:
    class Output;
    merge::FileSystem& inner_;
    Console& console_;
    bool revealed_ = false;
    std::string outputFailure_;
    bool deleted_ = false;
    std::string deletionFailure_;
};

// Tells the user how the merge ended (the outcome's box as a line, then what went wrong and where)
// and gives the exit code for it. A merge stopped by an interruption is the caller's to report.
int reportOutcome(Console& console, ConsoleWindow& window, const ConsoleFiles& files,
                  const merge::MergeOutcome& outcome);

}  // namespace cli
