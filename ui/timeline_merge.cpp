#include "ui/timeline_merge.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "merge/byte_join_check.h"
#include "merge/report_text.h"
#include "merge/timeline.h"
#include "platform/win32_file_system.h"
#include "platform/win32_handles.h"
#include "platform/win32_stream_files.h"
#include "texts/outcomes.h"
#include "texts/window.h"
#include "ui/controls.h"
#include "ui/join_notes.h"

namespace ui {

namespace {

using texts::Event;

// Lets a long step of the back end go on, or stops it: asked before every open and every read.
class Gate {
public:
    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    virtual ~Gate() = default;
    // Whether the step may go on, with `bytes` about to be read.
    virtual bool pass(int64_t bytes) = 0;
};

// The look before the question reads only the first bytes of each input, on the window's thread.
// It hands the thread to the message loop after this much read or this much time, whichever comes
// first, so a long list keeps the window answering.
constexpr int64_t kMostBytesBetweenBreaks = int64_t{4} << 20;
constexpr DWORD kMostTicksBetweenBreaks = 50;

// The breaks a step on the window's thread takes for the window's messages, and what they found:
// once the window is gone there is nothing left to report to, and the step stops at its next
// break.
class Breaks : public Gate {
public:
    explicit Breaks(HWND main) : main_(main), last_(GetTickCount()) {}

    bool pass(int64_t bytes) override {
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

// What the window's thread and the join's thread share while the join runs: the window's
// thread asks it to stop, the join tells how far it is.
struct JoinProgress : Gate {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> planned{-1};  // the output's size once writing starts
    std::atomic<int64_t> written{0};

    bool pass(int64_t) override { return !stop.load(std::memory_order_relaxed); }
};

// A read or an open that a gate stopped.
constexpr DWORD kStopped = ERROR_OPERATION_ABORTED;

class GatedInput : public merge::RandomAccessInput {
public:
    GatedInput(std::unique_ptr<merge::RandomAccessInput> input, Gate& gate) : input_(std::move(input)), gate_(gate) {}

    int64_t size() const override { return input_->size(); }
    int64_t readAt(int64_t offset, char* buffer, int64_t length) override {
        if (!gate_.pass(length)) {
            SetLastError(kStopped);
            return -1;
        }
        return input_->readAt(offset, buffer, length);
    }

private:
    std::unique_ptr<merge::RandomAccessInput> input_;
    Gate& gate_;
};

// The Win32 stream back end with a gate before each of its opens and reads (which carry the
// copies of the output's payloads too).
class GatedStreamFiles : public merge::StreamFiles {
public:
    explicit GatedStreamFiles(Gate& gate) : gate_(gate) {}

    std::unique_ptr<merge::RandomAccessInput> openInput(const std::string& path) override {
        if (!gate_.pass(0)) {
            SetLastError(kStopped);
            return nullptr;
        }
        std::unique_ptr<merge::RandomAccessInput> input = files_.openInput(path);
        if (!input) return nullptr;
        return std::make_unique<GatedInput>(std::move(input), gate_);
    }
    bool sameFile(const std::string& a, const std::string& b) override {
        gate_.pass(0);
        return files_.sameFile(a, b);
    }
    std::unique_ptr<merge::SequentialOutput> createOutput(const std::string& path, const std::string& replacing) override {
        return files_.createOutput(path, replacing);
    }
    bool replaceFile(const std::string& from, const std::string& to) override { return files_.replaceFile(from, to); }
    bool deleteFile(const std::string& path) override { return files_.deleteFile(path); }

private:
    platform::Win32StreamFiles files_;
    Gate& gate_;
};

// The system's text for the error, in the program's code page.
std::string systemReason(DWORD error) {
    const std::wstring text = platform::systemText(error);
    if (text.empty()) return texts::kSystemError + std::to_string(error);
    const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
    return narrow;
}

// What the join tells, kept for the box that ends it; its progress goes to the window's thread.
// Called on the join's thread only, and read once the join has ended.
class WindowReport : public merge::TimelineReport {
public:
    WindowReport(const ListedJoin& listed, JoinProgress& progress)
        : entries_(listed.entries),
          output_(listed.output),
          progress_(progress),
          notes_(entries_.size()),
          listsAll_(listed.options.container == merge::Container::Mp4 ? texts::kNoteMoreRestMp4 : texts::kNoteMoreRest) {}

    void notFlv(size_t index) override {
        if (failure_.empty()) failure_ = failureLine(entries_[index], Event::NotFlv);
    }
    void unreadable(size_t index) override {
        // An input that cannot be opened before the join refuses it, as one that is not FLV; one
        // that cannot be read once it runs stops it.
        if (failure_.empty() || proceeding_) {
            failure_ = failureLine(entries_[index], Event::Unreadable, systemReason(GetLastError()));
        }
    }
    void unsupportedCodec(size_t index, flv::Stream stream, uint32_t codec) override {
        failure_ = failureLine(entries_[index], stream == flv::Stream::Video ? Event::VideoNotForMp4 : Event::AudioNotForMp4,
                               flv::codecName(stream, codec));
    }
    void withoutConfig(size_t index, flv::Stream stream, uint32_t codec) override {
        failure_ = failureLine(entries_[index], stream == flv::Stream::Video ? Event::VideoWithoutConfig : Event::AudioWithoutConfig,
                               flv::codecName(stream, codec));
    }
    void changedMeanwhile(size_t index) override { failure_ = failureLine(entries_[index], Event::Changed); }
    void outputFailed() override { failure_ = failureLine(output_, texts::kFailureWrite, systemReason(GetLastError())); }
    void outOfMemory() override { failure_ = failureLine(output_, texts::kFailureMemory); }
    void notDeleted(const std::string& path) override {
        notDeleted_ = failureLine(path, texts::kFailureNotDeleted, systemReason(GetLastError()));
    }
    // The output could not be created (the system's last error says why): the join wrote nothing.
    void cannotCreate() { failure_ = failureLine(output_, texts::kFailureWrite, systemReason(GetLastError())); }
    // Something the join did not foresee stopped it.
    void stoppedUnexpectedly() { failure_ = failureLine(output_, texts::kFailureUnexpected); }

    void outputItself(size_t index) override { notes_[index].add(Event::OutputItself); }
    void earlierResult(size_t index) override { notes_[index].add(Event::EarlierFlv); }
    void damagedTail(size_t index, int64_t offset) override { notes_[index].add(Event::Truncated, {offset}); }
    void codecChange(size_t index, flv::Stream stream) override {
        notes_[index].add(stream == flv::Stream::Video ? Event::VideoCodec : Event::AudioCodec);
    }
    void offsetApplied(size_t index, int64_t ms) override { notes_[index].add(Event::Offset, {ms}); }
    void gapClosed(size_t index, int64_t ms) override { notes_[index].add(Event::GapClosed, {ms}); }
    void jumpInside(size_t index, int64_t offset, int64_t fromMs, int64_t toMs) override {
        notes_[index].add(Event::Jump, {offset, fromMs, toMs});
    }
    void moreJumpsInside(size_t index, int64_t count) override { notes_[index].add(Event::JumpsMore, {count}); }
    void overlapDropped(size_t index, int64_t ms, int64_t tags, int64_t bytes) override {
        notes_[index].add(Event::Overlap, {ms, tags, bytes});
    }
    void emptyInput(size_t index, int64_t size) override { notes_[index].add(Event::Empty, {size}); }
    void damageSkipped(size_t index, int64_t from, int64_t to) override {
        notes_[index].add(Event::DamageSkipped, {from, to});
    }
    void moreDamageSkipped(size_t index, int64_t count, int64_t bytes) override {
        notes_[index].add(Event::DamageMore, {count, bytes});
    }
    void backPointerHabit(size_t index, int64_t offset) override { notes_[index].add(Event::BackPointers, {offset}); }
    void emptyTagsDropped(size_t index, int64_t count) override { notes_[index].add(Event::EmptyTags, {count}); }
    void streamIdsZeroed(size_t index, int64_t count) override { notes_[index].add(Event::StreamIds, {count}); }
    void grew(size_t index, int64_t joined, int64_t size) override { notes_[index].add(Event::Grew, {joined, size}); }

    void startWriting(int64_t outputSize) override {
        planned_ = outputSize;
        progress_.planned.store(outputSize, std::memory_order_relaxed);
    }
    bool proceed(int64_t bytes) override {
        proceeding_ = true;
        written_ += bytes;
        progress_.written.store(written_, std::memory_order_relaxed);
        return progress_.pass(0);
    }

    int64_t planned() const { return planned_; }
    // The success box's lines: one for each input the join did anything to, in the list's order.
    BoxLines lines() const {
        BoxLines lines(listsAll_);
        for (size_t index = 0; index < notes_.size(); ++index) {
            if (!notes_[index].empty()) lines.add(notes_[index].line(entries_[index]));
        }
        return lines;
    }
    // The failure box's lines: the last problem that stopped the join (a join that stops with none
    // found the output's size off its plan: some input changed in a way its size did not show),
    // then the unfinished file it could not remove.
    BoxLines failureLines(merge::TimelineOutcome outcome) const {
        BoxLines lines(listsAll_);
        if (outcome == merge::TimelineOutcome::NothingToJoin) {
            lines.add(texts::kFailureNothing);
        } else {
            lines.add(failure_.empty() ? std::string(texts::kFailureSomeChanged) : failure_);
        }
        if (!notDeleted_.empty()) lines.add(notDeleted_);
        return lines;
    }
    // The line about an unfinished file left behind; empty when there is none.
    const std::string& notDeletedLine() const { return notDeleted_; }

private:
    const std::vector<std::string>& entries_;
    const std::string& output_;
    JoinProgress& progress_;
    std::vector<InputNotes> notes_;
    std::string failure_;
    std::string notDeleted_;
    const char* listsAll_;
    bool proceeding_ = false;
    int64_t planned_ = 0;
    int64_t written_ = 0;
};

// The join on a thread of its own: a read or a write can take long on a busy disk, and the window
// must answer throughout. The window's thread waits for it in a message loop of its own, shows the
// share written in the status bar, and once the window is gone asks the join to stop, which it
// does at its next read and deletes what it wrote.
struct TimelineJob {
    GatedStreamFiles& files;
    const ListedJoin& listed;
    WindowReport& report;
    merge::TimelineOutcome outcome = merge::TimelineOutcome::Failed;
};

DWORD WINAPI runTimelineJob(void* parameter) {
    auto* job = static_cast<TimelineJob*>(parameter);
    try {
        job->outcome = merge::joinTimeline(job->files, job->listed.entries, job->listed.output, job->report,
                                           job->listed.options);
        // The reason is this thread's last error: taken here, before the thread ends.
        if (job->outcome == merge::TimelineOutcome::CannotCreate) job->report.cannotCreate();
    } catch (...) {
        // An exception must not leave the thread: it would end the program with the unfinished
        // file, closed as the stack unwound, left behind.
        job->report.stoppedUnexpectedly();
        const std::string unfinished = merge::unfinishedPath(job->listed.output);
        if (!job->files.deleteFile(unfinished)) job->report.notDeleted(unfinished);
        job->outcome = merge::TimelineOutcome::Failed;
    }
    return 0;
}

// How often the status bar's share is brought up to date while no message comes.
constexpr DWORD kShareTicks = 100;

// Runs the job, the window answering meanwhile. False when the window went away during it.
bool runAnswering(HWND main, TimelineJob& job, JoinProgress& progress) {
    platform::UniqueKernelHandle thread(CreateThread(nullptr, 0, runTimelineJob, &job, 0, nullptr));
    if (!thread) {
        // No thread to be had: the join runs here, the window unanswered until it ends.
        runTimelineJob(&job);
        return IsWindow(main) != FALSE;
    }
    HANDLE handle = thread.get();
    int64_t shownShare = -1;
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &handle, kShareTicks, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) break;
        if (woke == WAIT_FAILED || !pumpPendingEvents(main)) {
            progress.stop.store(true);
            WaitForSingleObject(handle, INFINITE);
            return IsWindow(main) != FALSE;
        }
        const int64_t planned = progress.planned.load(std::memory_order_relaxed);
        if (planned < 0) continue;
        const int64_t written = progress.written.load(std::memory_order_relaxed);
        const int64_t share = merge::percentDone(written, planned);
        if (share == shownShare) continue;
        shownShare = share;
        setStatusText(main, mergingShareText(written, planned).c_str());
    }
    return IsWindow(main) != FALSE;
}

}  // namespace

ListedJoin listedAtClick(HWND main) {
    ListedJoin listed;
    const std::string folder = folderPath(main);
    if (mp4Chosen(main)) {
        listed.output = merge::mp4OutputPath(folder);
        listed.options.container = merge::Container::Mp4;
        listed.options.earlierResult = merge::outputPath(folder);
    } else {
        listed.output = merge::outputPath(folder);
    }
    const int count = entryCount(main);
    listed.entries.reserve(static_cast<size_t>(count));
    for (int index = 0; index < count; ++index) listed.entries.push_back(entryPath(main, index));
    return listed;
}

JoinChoice chooseJoin(HWND main, const ListedJoin& listed) {
    if (listed.options.container == merge::Container::Mp4) {
        return listed.entries.empty() ? JoinChoice::NothingListed : JoinChoice::TimelineJoin;
    }
    Breaks breaks(main);
    GatedStreamFiles files(breaks);
    const bool wouldBreak = merge::byteJoinBreaks(files, listed.entries, listed.output);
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

namespace {

// A box once the window has gone: the quit request the window's end posted would close it at
// once, so it waits until the box is answered.
void tellWithoutWindow(const std::string& text) {
    MSG quit;
    const bool quitting = PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    const texts::Told& told = texts::told(texts::Outcome::Failed);
    MessageBoxA(nullptr, text.c_str(), told.title, MB_OK | static_cast<UINT>(told.icon) | MB_TASKMODAL);
    if (quitting) PostQuitMessage(static_cast<int>(quit.wParam));
}

// The box that ends a join the window saw through, as after the byte join.
merge::MergeOutcome tellOutcome(HWND main, const ListedJoin& listed, const TimelineJob& job, const WindowReport& report) {
    Win32WindowOps window(main);
    merge::MergeOutcome outcome;
    outcome.output = listed.output;
    const bool joined = job.outcome == merge::TimelineOutcome::Joined;
    const texts::Told& told = texts::told(joined ? texts::Outcome::Joined : texts::Outcome::Failed);
    if (joined) {
        outcome.size = report.planned();
        window.setStatusText(texts::kStatusMerged);
        platform::Win32FileSystem().startFileManager(merge::fileManagerCommandLine(listed.output));
    } else {
        // As after a failed byte join. Whatever stopped it, the join put nothing in the output's
        // place.
        window.setStatusText(texts::kStatusMerging);
    }
    const std::string box = (joined ? report.lines() : report.failureLines(job.outcome)).under(told.text);
    window.messageBox(box.c_str(), told.title, told.icon);
    outcome.result = joined ? merge::MergeResult::Joined : merge::MergeResult::Failed;
    return outcome;
}

}  // namespace

merge::MergeOutcome timelineMerge(HWND main, const ListedJoin& listed) {
    JoinProgress progress;
    GatedStreamFiles files(progress);
    WindowReport report(listed, progress);
    setStatusText(main, texts::kStatusMerging);
    TimelineJob job{files, listed, report};
    if (runAnswering(main, job, progress)) return tellOutcome(main, listed, job, report);

    // The program is ending. A join that finished before it stopped, inside whatever loop the
    // window ran then, put a whole result in place, and it stays; one it stopped removed what it
    // wrote, and an unfinished file it could not remove is told now: no window is left to tell it.
    if (!report.notDeletedLine().empty()) {
        BoxLines lines;
        lines.add(report.notDeletedLine());
        tellWithoutWindow(lines.under(texts::told(texts::Outcome::Failed).text));
    }
    merge::MergeOutcome outcome;
    outcome.output = listed.output;
    outcome.result = merge::MergeResult::WindowGone;
    return outcome;
}

}  // namespace ui
