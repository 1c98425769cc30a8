#include "cli/console.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/texts.h"
#include "merge/merge.h"

namespace cli {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(200);

bool sameText(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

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
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    const int64_t rate = seconds > 0 ? static_cast<int64_t>(static_cast<double>(done) / seconds) : 0;
    char text[96];
    std::snprintf(text, sizeof text, "  %s / %s  %3d%%  %s/s", byteCount(done).c_str(), byteCount(total).c_str(),
                  percent, byteCount(rate).c_str());
    return text;
}

int64_t contribution(int index, int64_t size) {
    if (size <= 0) return 0;
    if (index == 0) return size;
    return std::max<int64_t>(0, size - merge::kCutLength);
}

// --- Console ---

Console::Console(const FolderAccess& folder) : folder_(folder), showProgress_(isTerminal(Stream::Error)) {}

void Console::message(const std::string& utf8) {
    endProgressLine();
    write(Stream::Error, programText(texts::kCliName) + ": " + utf8 + "\n");
}

void Console::problem(const std::string& enginePath, const std::string& reason) {
    message(folder_.displayPath(enginePath) + ": " + reason);
}

void Console::startProgress(int64_t total) {
    total_ = total;
    done_ = 0;
    start_ = lastDraw_ = std::chrono::steady_clock::now();
}

void Console::beginInput(int64_t expected) {
    inputExpected_ = expected;
    chunksReported_ = false;
}

void Console::endInput() {
    // Where the back end reports no chunks, the line moves here by what the input should add.
    if (!chunksReported_) done_ += inputExpected_;
    drawProgress(done_ >= total_);
}

bool Console::proceed(int64_t bytesCopied) {
    chunksReported_ = true;
    done_ += bytesCopied;
    drawProgress(false);
    return !interruptRequested();
}

void Console::inputProblem(const std::string& enginePath, const std::string& reason) { problem(enginePath, reason); }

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

std::string ConsoleWindow::entryPath(int index) {
    return index >= 0 && index < entryCount() ? entries_[static_cast<size_t>(index)] : std::string();
}

void ConsoleWindow::setStatusText(const char* text) {
    if (interruptRequested()) return;
    console_.message(programText(text));
}

void ConsoleWindow::messageBox(const char* text, const char* title, merge::Icon) {
    const std::string output = merge::outputPath(folder_);
    if (sameText(text, texts::kBoxMerged)) {
        outcome_ = Outcome::Joined;
    } else if (sameText(text, texts::kBoxFailed)) {
        outcome_ = Outcome::Failed;
    } else if (sameText(text, texts::kBoxEmptyList)) {
        outcome_ = Outcome::EmptyList;
    } else if (sameText(text, texts::kBoxCannotCreate)) {
        outcome_ = Outcome::CannotCreate;
    }
    // A merge stopped by an interruption fails on purpose: the front end says so itself.
    if (interruptRequested() && outcome_ != Outcome::Joined) return;

    console_.message("[" + programText(title) + "] " + programText(text));
    switch (outcome_) {
    case Outcome::Failed: {
        std::string why = outputFailure;
        if (why.empty()) {
            char size[32];
            std::snprintf(size, sizeof size, "%" PRId64, outputSize);
            why = size + programText(texts::kCliBytesBelowThreshold);
        }
        // The deletion comes after the box and may fail; the line waits for it.
        failure_ = why;
        break;
    }
    case Outcome::EmptyList:
        console_.problem(folder_, programText(texts::kCliNoFlvFile));
        break;
    case Outcome::CannotCreate:
        console_.problem(output, outputFailure);
        break;
    case Outcome::Joined:
    case Outcome::None:
        break;
    }
}

void ConsoleWindow::endProgram(int) { std::exit(kExitUsage); }

void ConsoleWindow::reportDeletion(bool deleted, const std::string& reason) {
    if (outcome_ != Outcome::Failed || interruptRequested()) return;
    const std::string how = deleted ? programText(texts::kCliDeleted) : programText(texts::kCliNotDeleted) + reason + ")";
    console_.problem(merge::outputPath(folder_), failure_ + how);
}

// --- ConsoleFiles ---

class ConsoleFiles::Output : public merge::OutputFile {
public:
    Output(std::unique_ptr<merge::OutputFile> inner, ConsoleFiles& files) : inner_(std::move(inner)), files_(files) {}

    void seekToEnd() override { inner_->seekToEnd(); }

    bool writeFrom(const std::string& inputPath, int64_t offset) override {
        const int64_t size = files_.inner_.fileSize(inputPath);
        files_.console_.beginInput(size > offset ? size - offset : 0);
        const bool written = inner_->writeFrom(inputPath, offset);
        files_.console_.endInput();
        if (!written && !interruptRequested()) files_.window_.outputFailure = lastErrorReason();
        return written;
    }

private:
    std::unique_ptr<merge::OutputFile> inner_;
    ConsoleFiles& files_;
};

ConsoleFiles::ConsoleFiles(merge::FileSystem& inner, Console& console, ConsoleWindow& window)
    : inner_(inner), console_(console), window_(window) {}

std::unique_ptr<merge::DirectorySearch> ConsoleFiles::startSearch(const std::string& searchText,
                                                                  merge::DirEntry& first) {
    return inner_.startSearch(searchText, first);
}

bool ConsoleFiles::createEmpty(const std::string& path) {
    const bool created = inner_.createEmpty(path);
    if (!created) window_.outputFailure = lastErrorReason();
    return created;
}

std::unique_ptr<merge::OutputFile> ConsoleFiles::openOutput(const std::string& path) {
    std::unique_ptr<merge::OutputFile> output = inner_.openOutput(path);
    if (!output) {
        window_.outputFailure = lastErrorReason();
        return nullptr;
    }
    return std::make_unique<Output>(std::move(output), *this);
}

// The engine asks for one size only, the output's at its size test; the front end's own questions
// go to the platform directly.
int64_t ConsoleFiles::fileSize(const std::string& path) {
    const int64_t size = inner_.fileSize(path);
    window_.outputSize = size;
    return size;
}

void ConsoleFiles::deleteFile(const std::string& path) {
    inner_.deleteFile(path);
    const std::string reason = lastErrorReason();
    window_.reportDeletion(inner_.fileSize(path) < 0, reason);
}

void ConsoleFiles::startFileManager(const std::string&) { revealed_ = true; }

}  // namespace cli
