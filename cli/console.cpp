/*
 * Gives the merge engine a console face, writing to stderr. Console prefixes each message with the
 * program name and draws a progress line, but only when stderr is a terminal. ConsoleWindow takes
 * the window's place, and its status texts become console messages. ConsoleFiles wraps a file
 * system and records why the output or a deletion failed, and its Output tells the Console where
 * each input starts and ends. After startProgress, every input runs beginInput, then any number of
 * proceed calls, then endInput; reportOutcome then turns the result and the recorded reasons into
 * messages and an exit code.
 */
#include "cli/console.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "merge/merge.h"
#include "merge/report_text.h"
#include "texts/flvjoin.h"

namespace cli {

namespace {

// The shortest gap between two redraws of the progress line, unless a redraw is forced.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

}  // namespace

// Divides by 1024 until the value falls below 1024 or the units run out at TiB. For example, 1536
// becomes "1.50 KiB" and 1023 stays "1023 B". Plain bytes print the exact integer rather than the
// divided double.
std::string byteCount(int64_t bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%" PRId64 " B", bytes);
    } else {
        std::snprintf(text, sizeof text, "%.2f %s", value, units[unit]);
    }
    return text;
}

std::string progressLine(int64_t done, int64_t total, double seconds) {
    // An input that adds less than its size (unreadable, the output itself) leaves the total
    // unreached; one that grew meanwhile overshoots it: the line never claims more than all.
    done = std::min(done, total);
    const int percent = static_cast<int>(merge::percentDone(done, total));
    const int64_t rate = seconds > 0 ? static_cast<int64_t>(static_cast<double>(done) / seconds) : 0;
    char text[96];
    std::snprintf(text, sizeof text, "  %s / %s  %3d%%  %s/s", byteCount(done).c_str(), byteCount(total).c_str(),
                  percent, byteCount(rate).c_str());
    return text;
}

// --- Console ---

Console::Console(const FolderAccess& folder) : folder_(folder), showProgress_(isTerminal(Stream::Error)) {}

// The open progress line is finished first, so the message starts on a line of its own.
void Console::message(const std::string& utf8) {
    endProgressLine();
    write(Stream::Error, programText(texts::kCliName) + ": " + utf8 + "\n");
}

void Console::problem(const std::string& enginePath, const std::string& reason) {
    message(folder_.displayPath(enginePath) + ": " + reason);
}

void Console::tell(texts::Outcome outcome) {
    const texts::Told& told = texts::told(outcome);
    message("[" + programText(told.title) + "] " + programText(told.text));
}

void Console::startProgress(int64_t total) {
    total_ = total;
    done_ = 0;
    start_ = lastDraw_ = std::chrono::steady_clock::now();
}

// Chunk reports are counted per input; endInput reads the flag to know whether proceed already
// moved the line.
void Console::beginInput(int64_t expected) {
    inputExpected_ = expected;
    chunksReported_ = false;
}

void Console::endInput() {
    // Where the back end reports no chunks, the line moves here by what the input should add.
    if (!chunksReported_) done_ += inputExpected_;
    // The last input forces a draw, so the final count shows even inside the throttle interval.
    drawProgress(done_ >= total_);
}

// Returning false stops the copy once an interruption has been requested.
bool Console::proceed(int64_t bytesCopied) {
    chunksReported_ = true;
    done_ += bytesCopied;
    drawProgress(false);
    return !interruptRequested();
}

void Console::inputProblem(const std::string& enginePath, platform::InputProblem kind, int systemError) {
    problem(enginePath, kind == platform::InputProblem::IsTheOutput
                            ? merge::eventWords(texts::Event::OutputItself, merge::Language::English)
                            : errorReason(systemError));
}

// Without force, a redraw sooner than kProgressInterval after the last one is skipped.
void Console::drawProgress(bool force) {
    if (!showProgress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < kProgressInterval) return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // Blanks after the text wipe what a longer line before it left.
    write(Stream::Error, "\r" + progressLine(done_, total_, seconds) + "    ");
    lineShowing_ = true;
}

void Console::endProgressLine() {
    if (!lineShowing_) return;
    write(Stream::Error, "\n");
    lineShowing_ = false;
}

// --- ConsoleWindow ---

ConsoleWindow::ConsoleWindow(Console& console, std::string folder, std::vector<std::string> entries)
    : console_(console), folder_(std::move(folder)), entries_(std::move(entries)) {}

// An index outside the entries gives an empty string.
std::string ConsoleWindow::entryPath(int index) {
    return index >= 0 && index < entryCount() ? entries_[static_cast<size_t>(index)] : std::string();
}

// After an interruption, no status text is printed.
void ConsoleWindow::setStatusText(const char* text) {
    if (interruptRequested()) return;
    console_.message(programText(text));
}

// Joined exits with kExitJoined. An empty list or an output that cannot be created exits with
// kExitUsage. Failed and WindowGone fall through to the shared failure text and exit with
// kExitFailed; WindowGone prints no titled outcome first.
int reportOutcome(Console& console, ConsoleWindow& window, const ConsoleFiles& files,
                  const merge::MergeOutcome& outcome) {
    switch (outcome.result) {
    case merge::MergeResult::Joined:
        console.tell(texts::Outcome::Joined);
        return kExitJoined;
    case merge::MergeResult::EmptyList:
        console.tell(texts::Outcome::EmptyList);
        console.problem(window.folderPath(), programText(texts::kCliNoFlvFile));
        return kExitUsage;
    case merge::MergeResult::CannotCreate:
        // For the console this means the folder cannot be written.
        console.tell(texts::Outcome::CannotCreate);
        console.problem(outcome.output, files.outputFailure());
        return kExitUsage;
    case merge::MergeResult::Failed:
        console.tell(texts::Outcome::Failed);
        break;
    case merge::MergeResult::WindowGone:
        break;
    }
    std::string why = files.outputFailure();
    // With no recorded output failure, the cause is a size below the threshold.
    if (why.empty()) why = std::to_string(outcome.size) + programText(texts::kCliBytesBelowThreshold);
    const std::string how = files.deleted() ? programText(texts::kCliDeleted)
                                            : programText(texts::kCliNotDeleted) + files.deletionFailure() + ")";
    console.problem(outcome.output, why + how);
    return kExitFailed;
}

// --- ConsoleFiles ---

class ConsoleFiles::Output : public merge::OutputFile {
public:
    Output(std::unique_ptr<merge::OutputFile> inner, ConsoleFiles& files) : inner_(std::move(inner)), files_(files) {}

    void seekToEnd() override { inner_->seekToEnd(); }

    // The expected share is the file's size past the offset, or 0 when the file is no longer than
    // the offset.
    int64_t writeFrom(const std::string& inputPath, int64_t offset) override {
        const int64_t size = files_.inner_.fileSize(inputPath);
        files_.console_.beginInput(size > offset ? size - offset : 0);
        const int64_t added = inner_->writeFrom(inputPath, offset);
        files_.console_.endInput();
        // A write failure caused by an interruption records no reason, so it is not reported as a
        // system error.
        if (added == merge::kWriteFailed && !interruptRequested()) files_.outputFailure_ = lastErrorReason();
        return added;
    }

private:
    std::unique_ptr<merge::OutputFile> inner_;
    ConsoleFiles& files_;
};

ConsoleFiles::ConsoleFiles(merge::FileSystem& inner, Console& console) : inner_(inner), console_(console) {}

std::unique_ptr<merge::DirectorySearch> ConsoleFiles::startSearch(const std::string& searchText,
                                                                  merge::DirEntry& first) {
    return inner_.startSearch(searchText, first);
}

bool ConsoleFiles::createEmpty(const std::string& path) {
    const bool created = inner_.createEmpty(path);
    if (!created) outputFailure_ = lastErrorReason();
    return created;
}

std::unique_ptr<merge::OutputFile> ConsoleFiles::openOutput(const std::string& path) {
    std::unique_ptr<merge::OutputFile> output = inner_.openOutput(path);
    if (!output) {
        outputFailure_ = lastErrorReason();
        return nullptr;
    }
    return std::make_unique<Output>(std::move(output), *this);
}

int64_t ConsoleFiles::fileSize(const std::string& path) { return inner_.fileSize(path); }

bool ConsoleFiles::deleteFile(const std::string& path) {
    // The result and its reason feed the "(deleted)" or "(not deleted: …)" text in reportOutcome.
    deleted_ = inner_.deleteFile(path);
    if (!deleted_) deletionFailure_ = lastErrorReason();
    return deleted_;
}

// Records the request instead of starting a file manager.
void ConsoleFiles::startFileManager(const std::string&) { revealed_ = true; }

}  // namespace cli
