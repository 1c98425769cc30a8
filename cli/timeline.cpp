#include "cli/timeline.h"

#include <string>
#include <utility>

#include "cli/seam_report.h"

#include "texts/flvjoin.h"
#include "texts/window.h"
#include "merge/merge.h"
#include "merge/cut_hint.h"
#include "merge/timeline.h"

namespace cli {

namespace {

// What the join tells, kept per input as events: one line per input that needed anything once the
// join has ended, or the JSON report; and the console's progress line while it writes.
class ConsoleReport : public merge::TimelineReport {
public:
    ConsoleReport(Console& console, const FolderAccess& folder, const std::vector<std::string>& entries)
        : console_(console), inputs_(entries.size()) {
        for (size_t index = 0; index < entries.size(); ++index) inputs_[index].path = folder.displayPath(entries[index]);
    }

    void notFlv(size_t index) override { leftOut(index, notFlvEvent()); }
    void unreadable(size_t index) override { leftOut(index, unreadableEvent(lastErrorReason())); }
    void outputItself(size_t index) override { leftOut(index, outputItselfEvent()); }
    void damagedTail(size_t index, int64_t offset) override { add(index, truncatedEvent(offset)); }
    void codecChange(size_t index, flv::Stream stream) override {
        add(index, codecChangeEvent(stream == flv::Stream::Video));
    }
    void changedMeanwhile(size_t index) override { add(index, changedEvent()); }
    void outputFailed() override { failure_ = lastErrorReason(); }
    void emptyInput(size_t index, int64_t size) override { leftOut(index, emptyInputEvent(size)); }
    void damageSkipped(size_t index, int64_t from, int64_t to) override { add(index, damageSkippedEvent(from, to)); }
    void backPointerHabit(size_t index, int64_t offset) override { add(index, backPointersEvent(offset)); }
    void emptyTagsDropped(size_t index, int64_t count) override { add(index, emptyTagsEvent(count)); }
    void streamIdsZeroed(size_t index, int64_t count) override { add(index, streamIdsEvent(count)); }
    void grew(size_t index, int64_t joined, int64_t size) override { add(index, grewEvent(joined, size)); }

    void startWriting(int64_t outputSize) override {
        console_.message(programText(texts::kStatusMerging));
        console_.startProgress(outputSize);
        console_.beginInput(0);
        writing_ = true;
        outputSize_ = outputSize;
    }
    bool proceed(int64_t bytes) override {
        if (!writing_) return !interruptRequested();
        return console_.proceed(bytes);
    }

    void endWriting() {
        if (writing_) console_.endInput();
    }
    // One line for each input that needed anything. An interruption is told once, by the front
    // end; what it caused is not.
    void tellSeams() {
        if (interruptRequested()) return;
        for (const InputSeams& input : inputs_) {
            if (!input.events.empty()) console_.message(input.path + ": " + seamLine(input));
        }
    }
    const std::vector<InputSeams>& inputs() const { return inputs_; }
    int64_t outputSize() const { return outputSize_; }
    const std::string& failure() const { return failure_; }

private:
    void add(size_t index, SeamEvent event) { inputs_[index].events.push_back(std::move(event)); }
    void leftOut(size_t index, SeamEvent event) {
        inputs_[index].joined = false;
        add(index, std::move(event));
    }

    Console& console_;
    std::vector<InputSeams> inputs_;
    bool writing_ = false;
    int64_t outputSize_ = -1;
    std::string failure_;
};

const char* resultName(merge::TimelineOutcome outcome) {
    switch (outcome) {
    case merge::TimelineOutcome::Joined:
        return "joined";
    case merge::TimelineOutcome::Refused:
    case merge::TimelineOutcome::CannotCreate:
        return "refused";
    case merge::TimelineOutcome::NothingToJoin:
    case merge::TimelineOutcome::Failed:
        return "failed";
    case merge::TimelineOutcome::Interrupted:
        break;
    }
    return "interrupted";
}

}  // namespace

int timelineJoin(FolderAccess& folder, Console& console, const std::vector<std::string>& entries, bool asJson) {
    const std::string output = merge::outputPath(folder.engineFolder());
    ConsoleReport report(console, folder, entries);
    const merge::TimelineOutcome outcome = merge::joinTimeline(folder.streamFiles(), entries, output, report);
    report.endWriting();
    report.tellSeams();
    int code = kExitFailed;
    switch (outcome) {
    case merge::TimelineOutcome::Joined:
        console.tell(texts::Outcome::Joined);
        if (!asJson) write(Stream::Output, folder.displayPath(output) + "\n");
        code = kExitJoined;
        break;
    case merge::TimelineOutcome::Refused:
        code = kExitUsage;
        break;
    case merge::TimelineOutcome::CannotCreate:
        console.problem(output, lastErrorReason());
        code = kExitUsage;
        break;
    case merge::TimelineOutcome::NothingToJoin:
        console.problem(folder.engineFolder(), programText(texts::kTimelineNothing));
        break;
    case merge::TimelineOutcome::Failed:
        if (!report.failure().empty() && !interruptRequested()) {
            console.problem(output, report.failure() + programText(texts::kCliDeleted));
        }
        break;
    case merge::TimelineOutcome::Interrupted:
        break;
    }
    if (asJson && !interruptRequested()) {
        JoinReport json;
        json.output = folder.displayPath(output);
        json.result = resultName(outcome);
        json.exitCode = code;
        if (outcome == merge::TimelineOutcome::Joined) json.size = report.outputSize();
        json.inputs = report.inputs();
        write(Stream::Output, jsonReport(json));
    }
    return code;
}

int firstBrokenSeam(FolderAccess& folder, const std::vector<std::string>& entries) {
    return merge::firstBrokenCut(folder.streamFiles(), entries, merge::outputPath(folder.engineFolder()));
}

}  // namespace cli
