#include "ui/timeline_merge.h"

#include <memory>
#include <string>
#include <vector>

#include "merge/byte_join_check.h"
#include "merge/timeline.h"
#include "platform/win32_file_system.h"
#include "platform/win32_stream_files.h"
#include "texts/window.h"
#include "ui/controls.h"
#include "ui/join_notes.h"

namespace ui {

namespace {

// A long step hands the thread to the message loop after this much input read (the join's copies
// read as much as they write) or this much time, whichever comes first. Half of the tenth of a
// second the window may go unanswered: a single read or write of the back end takes its own time
// on top.
constexpr int64_t kMostBytesBetweenBreaks = int64_t{4} << 20;
constexpr DWORD kMostTicksBetweenBreaks = 50;

// The breaks a long step takes for the window's messages, and what they found: once the window is
// gone there is nothing left to report to, and the step stops at its next break.
class Breaks {
public:
    explicit Breaks(HWND main) : main_(main), last_(GetTickCount()) {}
    Breaks(const Breaks&) = delete;
    Breaks& operator=(const Breaks&) = delete;

    // Counts `bytes` read and pumps the window's messages when a break is due. False once the
    // window is gone.
    bool take(int64_t bytes) {
        if (gone_) return false;
        sinceLast_ += bytes;
        // Tick differences stay right across the counter's wrap.
        if (sinceLast_ < kMostBytesBetweenBreaks && GetTickCount() - last_ < kMostTicksBetweenBreaks) return true;
        gone_ = !pumpPendingEvents(main_);
        sinceLast_ = 0;
        last_ = GetTickCount();
        return !gone_;
    }
    bool gone() const { return gone_; }

private:
    HWND main_;
    DWORD last_;
    int64_t sinceLast_ = 0;
    bool gone_ = false;
};

// A read or an open that a gone window stopped.
constexpr DWORD kStopped = ERROR_OPERATION_ABORTED;

class PacedInput : public merge::RandomAccessInput {
public:
    PacedInput(std::unique_ptr<merge::RandomAccessInput> input, Breaks& breaks) : input_(std::move(input)), breaks_(breaks) {}

    int64_t size() const override { return input_->size(); }
    int64_t readAt(int64_t offset, char* buffer, int64_t length) override {
        if (!breaks_.take(length)) {
            SetLastError(kStopped);
            return -1;
        }
        return input_->readAt(offset, buffer, length);
    }

private:
    std::unique_ptr<merge::RandomAccessInput> input_;
    Breaks& breaks_;
};

// The Win32 stream back end with breaks between its steps: between the opens of a long list, and
// between the reads of the inputs, which carry the copies of the output's payloads too.
class PacedStreamFiles : public merge::StreamFiles {
public:
    explicit PacedStreamFiles(Breaks& breaks) : breaks_(breaks) {}

    std::unique_ptr<merge::RandomAccessInput> openInput(const std::string& path) override {
        if (!breaks_.take(0)) {
            SetLastError(kStopped);
            return nullptr;
        }
        std::unique_ptr<merge::RandomAccessInput> input = files_.openInput(path);
        if (!input) return nullptr;
        return std::make_unique<PacedInput>(std::move(input), breaks_);
    }
    bool sameFile(const std::string& a, const std::string& b) override {
        breaks_.take(0);
        return files_.sameFile(a, b);
    }
    std::unique_ptr<merge::SequentialOutput> createOutput(const std::string& path) override {
        return files_.createOutput(path);
    }
    void deleteFile(const std::string& path) override { files_.deleteFile(path); }

private:
    platform::Win32StreamFiles files_;
    Breaks& breaks_;
};

std::vector<std::string> listedEntries(HWND main) {
    std::vector<std::string> entries;
    const int count = entryCount(main);
    entries.reserve(static_cast<size_t>(count));
    for (int index = 0; index < count; ++index) entries.push_back(entryPath(main, index));
    return entries;
}

// The system's text for the error, in the program's code page, without its line break.
std::string systemReason(DWORD error) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    // No trail byte of a double-byte character is a space or a line break.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) --length;
    if (length == 0) return texts::kSystemError + std::to_string(error);
    return std::string(text, length);
}

// What the join tells, kept for the box that ends it, and its progress in the status bar.
class WindowReport : public merge::TimelineReport {
public:
    WindowReport(HWND main, const std::vector<std::string>& entries, const std::string& output, Breaks& breaks)
        : main_(main), entries_(entries), output_(output), breaks_(breaks), notes_(entries.size()) {}

    void notFlv(size_t index) override {
        if (failure_.empty()) failure_ = failureLine(entries_[index], texts::kFailureNotFlv);
    }
    void unreadable(size_t index) override {
        // An input that cannot be opened before the join refuses it, as one that is not FLV; one
        // that cannot be read once it runs stops it.
        if (failure_.empty() || proceeding_) {
            failure_ = failureLine(entries_[index], texts::kFailureUnreadable, systemReason(GetLastError()));
        }
    }
    void outputItself(size_t index) override { notes_[index].outputItself(); }
    void damagedTail(size_t index, int64_t offset) override { notes_[index].damagedTail(offset); }
    void codecChange(size_t index, flv::Stream stream) override {
        notes_[index].codecChange(stream == flv::Stream::Video);
    }
    void offsetApplied(size_t index, int64_t ms) override { notes_[index].offsetApplied(ms); }
    void gapClosed(size_t index, int64_t ms) override { notes_[index].gapClosed(ms); }
    void jumpInside(size_t index, int64_t offset, int64_t fromMs, int64_t toMs) override {
        notes_[index].jumpInside(offset, fromMs, toMs);
    }
    void overlapDropped(size_t index, int64_t ms, int64_t tags, int64_t bytes) override {
        notes_[index].overlapDropped(ms, tags, bytes);
    }
    void emptyInput(size_t index, int64_t size) override { notes_[index].emptyInput(size); }
    void damageSkipped(size_t index, int64_t from, int64_t to) override { notes_[index].damageSkipped(from, to); }
    void backPointerHabit(size_t index, int64_t offset) override { notes_[index].backPointerHabit(offset); }
    void emptyTagsDropped(size_t index, int64_t count) override { notes_[index].emptyTagsDropped(count); }
    void streamIdsZeroed(size_t index, int64_t count) override { notes_[index].streamIdsZeroed(count); }
    void grew(size_t index, int64_t joined, int64_t size) override { notes_[index].grew(joined, size); }
    void changedMeanwhile(size_t index) override { failure_ = failureLine(entries_[index], texts::kFailureChanged); }
    void outputFailed() override { failure_ = failureLine(output_, texts::kFailureWrite, systemReason(GetLastError())); }

    void startWriting(int64_t outputSize) override {
        planned_ = outputSize;
        writing_ = true;
        showShare();
    }
    bool proceed(int64_t bytes) override {
        proceeding_ = true;
        written_ += bytes;
        if (writing_) showShare();
        return breaks_.take(0);
    }

    bool writing() const { return writing_; }
    int64_t planned() const { return planned_; }
    // The success box's lines: one for each input the join did anything to, in the list's order.
    BoxLines lines() const {
        BoxLines lines;
        for (size_t index = 0; index < notes_.size(); ++index) {
            if (!notes_[index].empty()) lines.add(notes_[index].line(entries_[index]));
        }
        return lines;
    }
    // The failure box's line: the last problem that stopped the join. A join that stops with none
    // found the output's size off its plan: some input changed in a way its size did not show.
    std::string failure() const { return failure_.empty() ? std::string(texts::kFailureSomeChanged) : failure_; }

private:
    void showShare() {
        const int64_t share = planned_ > 0 ? written_ * 100 / planned_ : 100;
        if (share == shownShare_ || breaks_.gone()) return;
        shownShare_ = share;
        setStatusText(main_, mergingShareText(written_, planned_).c_str());
    }

    HWND main_;
    const std::vector<std::string>& entries_;
    const std::string& output_;
    Breaks& breaks_;
    std::vector<InputNotes> notes_;
    std::string failure_;
    bool proceeding_ = false;
    bool writing_ = false;
    int64_t planned_ = 0;
    int64_t written_ = 0;
    int64_t shownShare_ = -1;
};

}  // namespace

JoinChoice chooseJoin(HWND main) {
    const std::string output = merge::outputPath(folderPath(main));
    Breaks breaks(main);
    PacedStreamFiles files(breaks);
    const bool wouldBreak = merge::byteJoinBreaks(files, listedEntries(main), output);
    if (breaks.gone()) return JoinChoice::WindowGone;
    if (!wouldBreak) return JoinChoice::ByteJoin;

    const int answer = MessageBoxA(nullptr, texts::kJoinQuestion, texts::kJoinQuestionTitle,
                                   MB_YESNOCANCEL | MB_DEFBUTTON1 | MB_ICONQUESTION | MB_TASKMODAL);
    if (!IsWindow(main)) return JoinChoice::WindowGone;
    // As after the program's other boxes: a task-modal box leaves nothing of the program active.
    if (!GetActiveWindow()) SetForegroundWindow(main);
    switch (answer) {
    case IDYES: return JoinChoice::TimelineJoin;
    case IDNO: return JoinChoice::ByteJoin;
    default: return JoinChoice::Cancelled;
    }
}

merge::MergeOutcome timelineMerge(HWND main) {
    Win32WindowOps window(main);
    merge::MergeOutcome outcome;
    outcome.output = merge::outputPath(window.folderPath());
    const std::vector<std::string> entries = listedEntries(main);
    if (entries.empty()) {
        // Emptied while the question was up.
        window.messageBox(texts::kBoxEmptyList, texts::kBoxFriendlyTitle, merge::Icon::Error);
        outcome.result = merge::MergeResult::EmptyList;
        return outcome;
    }

    Breaks breaks(main);
    PacedStreamFiles files(breaks);
    WindowReport report(main, entries, outcome.output, breaks);
    window.setStatusText(texts::kStatusMerging);
    const merge::TimelineOutcome joined = merge::joinTimeline(files, entries, outcome.output, report);

    if (breaks.gone()) {
        // The program is ending. The join deletes an output it stops writing; one it finished
        // while the window went is no result the user saw either.
        if (joined == merge::TimelineOutcome::Joined) files.deleteFile(outcome.output);
        outcome.result = merge::MergeResult::WindowGone;
        return outcome;
    }
    switch (joined) {
    case merge::TimelineOutcome::Joined: {
        outcome.size = report.planned();
        window.setStatusText(texts::kStatusMerged);
        platform::Win32FileSystem().startFileManager(merge::fileManagerCommandLine(outcome.output));
        const std::string box = report.lines().under(texts::kBoxMerged);
        window.messageBox(box.c_str(), texts::kBoxMergedTitle, merge::Icon::Information);
        outcome.result = merge::MergeResult::Joined;
        return outcome;
    }
    case merge::TimelineOutcome::CannotCreate:
        window.messageBox(texts::kBoxCannotCreate, texts::kBoxFriendlyTitle, merge::Icon::Warning);
        outcome.result = merge::MergeResult::CannotCreate;
        return outcome;
    case merge::TimelineOutcome::NothingToJoin:
    case merge::TimelineOutcome::Refused:
    case merge::TimelineOutcome::Failed:
    case merge::TimelineOutcome::Interrupted:
        break;
    }
    // As after a failed byte join; the join has deleted what it wrote, and wrote nothing at all
    // when an input is not FLV, cannot be read or holds nothing to play.
    window.setStatusText(texts::kStatusMerging);
    const std::string line = joined == merge::TimelineOutcome::NothingToJoin ? std::string(texts::kFailureNothing) : report.failure();
    BoxLines lines;
    lines.add(line);
    const std::string box = lines.under(texts::kBoxFailed);
    window.messageBox(box.c_str(), texts::kBoxFailedTitle, merge::Icon::Information);
    outcome.result = merge::MergeResult::Failed;
    return outcome;
}

}  // namespace ui
