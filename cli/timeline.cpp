#include "cli/timeline.h"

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
    void codecChange(size_t index, flv::Stream stream) override {
        problem(index, programText(stream == flv::Stream::Video ? texts::kTimelineVideoCodec : texts::kTimelineAudioCodec));
    }
    void changedMeanwhile(size_t index) override { problem(index, programText(texts::kTimelineChanged)); }
    void outputFailed() override { failure_ = lastErrorReason(); }

    void startWriting(int64_t outputSize) override {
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
    }
    const std::string& failure() const { return failure_; }

private:
    void problem(size_t index, const std::string& reason) {
        // An interruption is told once, by the front end; the reasons it causes are not.
        if (interruptRequested()) return;
        console_.problem(entries_[index], reason);
    }

    Console& console_;
    const std::vector<std::string>& entries_;
    bool writing_ = false;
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
    case merge::TimelineOutcome::Refused:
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
