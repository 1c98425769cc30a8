#include "cli/timeline.h"

#include <map>
#include <string>

#include "texts/flvjoin.h"
#include "texts/window.h"
#include "merge/merge.h"
#include "merge/cut_hint.h"
#include "merge/timeline.h"

namespace cli {

namespace {

// The join's reports as console lines, and the console's progress line while it writes.
class ConsoleReport : public merge::TimelineReport {
public:
    ConsoleReport(Console& console, const std::vector<std::string>& entries) : console_(console), entries_(entries) {}

    void notFlv(size_t index) override { problem(index, programText(texts::kTimelineNotFlv)); }
    void unreadable(size_t index) override { problem(index, lastErrorReason()); }
    void outputItself(size_t index) override { problem(index, programText(texts::kCliOutputItself)); }
    void damagedTail(size_t index, int64_t offset) override {
        problem(index, programText(texts::kTimelineDamagedAt) + std::to_string(offset) +
                           programText(texts::kTimelineDamagedRest));
    }
    void tagSizeMismatch(size_t index, int64_t offset, int64_t count) override {
        problem(index, std::to_string(count) + programText(texts::kTimelineSizeFields) + std::to_string(offset) +
                           programText(texts::kTimelineSizeFieldsRest));
    }
    void codecChange(size_t index, flv::Stream stream) override {
        problem(index, programText(stream == flv::Stream::Video ? texts::kTimelineVideoCodec : texts::kTimelineAudioCodec));
    }
    void changedMeanwhile(size_t index) override { problem(index, programText(texts::kTimelineChanged)); }
    void offsetApplied(size_t index, int64_t ms) override {
        problem(index, programText(texts::kTimelineMoved) + std::to_string(ms) + programText(texts::kTimelineMovedRest));
    }
    void gapClosed(size_t index, int64_t ms) override {
        problem(index, programText(texts::kTimelineGapClosed) + std::to_string(ms) + programText(texts::kTimelineGapClosedRest));
    }
    void jumpInside(size_t index, int64_t offset, int64_t fromMs, int64_t toMs) override {
        problem(index, programText(texts::kTimelineJumpFrom) + std::to_string(fromMs) + programText(texts::kTimelineJumpTo) +
                           std::to_string(toMs) + programText(texts::kTimelineJumpAt) + std::to_string(offset) +
                           programText(texts::kTimelineJumpRest));
    }
    void overlapDropped(size_t index, int64_t ms, int64_t tags, int64_t bytes) override {
        problem(index, programText(texts::kTimelineOverlap) + std::to_string(ms) + programText(texts::kTimelineOverlapTags) +
                           std::to_string(tags) + programText(texts::kTimelineOverlapBytes) + std::to_string(bytes) +
                           programText(texts::kTimelineOverlapRest));
    }
    void outputFailed() override { failure_ = lastErrorReason(); }

    void startWriting(int64_t outputSize) override {
        flush();
        console_.message(programText(texts::kStatusMerging));
        console_.startProgress(outputSize);
        console_.beginInput(0);
        writing_ = true;
    }
    bool proceed(int64_t bytes) override {
        if (!writing_) return !interruptRequested();
        return console_.proceed(bytes);
    }

    void endWriting() {
        if (writing_) console_.endInput();
        flush();
    }
    const std::string& failure() const { return failure_; }

private:
    // What the first pass finds is told once it is over, one line per input; what the second
    // finds, as it comes.
    void problem(size_t index, const std::string& reason) {
        // An interruption is told once, by the front end; the reasons it causes are not.
        if (interruptRequested()) return;
        if (writing_) {
            console_.problem(entries_[index], reason);
            return;
        }
        std::string& line = pending_[index];
        if (!line.empty()) line += programText(texts::kTimelineSeparator);
        line += reason;
    }

    void flush() {
        for (auto& [index, line] : pending_) {
            if (!interruptRequested()) console_.problem(entries_[index], line);
        }
        pending_.clear();
    }

    Console& console_;
    const std::vector<std::string>& entries_;
    bool writing_ = false;
    std::map<size_t, std::string> pending_;
    std::string failure_;
};

}  // namespace

int timelineJoin(FolderAccess& folder, Console& console, const std::vector<std::string>& entries) {
    const std::string output = merge::outputPath(folder.engineFolder());
    ConsoleReport report(console, entries);
    const merge::TimelineOutcome outcome = merge::joinTimeline(folder.streamFiles(), entries, output, report);
    report.endWriting();
    switch (outcome) {
    case merge::TimelineOutcome::Joined:
        console.tell(texts::Outcome::Joined);
        write(Stream::Output, folder.displayPath(output) + "\n");
        return kExitJoined;
    case merge::TimelineOutcome::NotFlv:
        return kExitUsage;
    case merge::TimelineOutcome::CannotCreate:
        console.problem(output, lastErrorReason());
        return kExitUsage;
    case merge::TimelineOutcome::NothingToJoin:
        console.problem(folder.engineFolder(), programText(texts::kTimelineNothing));
        return kExitFailed;
    case merge::TimelineOutcome::Failed:
        if (!report.failure().empty() && !interruptRequested()) {
            console.problem(output, report.failure() + programText(texts::kCliDeleted));
        }
        return kExitFailed;
    case merge::TimelineOutcome::Interrupted:
        return kExitFailed;
    }
    return kExitFailed;
}

int firstBrokenSeam(FolderAccess& folder, const std::vector<std::string>& entries) {
    return merge::firstBrokenCut(folder.streamFiles(), entries, merge::outputPath(folder.engineFolder()));
}

}  // namespace cli
