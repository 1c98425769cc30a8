/*
 * Runs the timeline join for the console. ConsoleReport takes the engine's callbacks during
 * merge::joinTimeline and stores each input's events in the order of the entry list. It prints the
 * events found before writing when startWriting is called, and the rest when endWriting is called.
 * timelineJoin chooses the output path for the container, runs the join, and turns the outcome
 * into console lines, an exit code and, if asked, a JSON report built from the stored events.
 * firstBrokenSeam passes the entries and the byte join's output path to the engine's cut check.
 */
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

using texts::Event;

// What the join tells, kept per input as events for the JSON report, and told as it is found: one
// line per input for what the first pass found, once it is over, and for what the second finds,
// once the join has ended. The console's progress line while the join writes.
class ConsoleReport : public merge::TimelineReport {
public:
    // inputs_ and told_ are sized to the entry list, so an index from the engine addresses the
    // entry at the same position. Display paths are converted once, here.
    ConsoleReport(Console& console, const FolderAccess& folder, const std::vector<std::string>& entries,
                  merge::Container container)
        : console_(console), folder_(folder), inputs_(entries.size()), told_(entries.size(), 0), container_(container) {
        for (size_t index = 0; index < entries.size(); ++index) inputs_[index].path = folder.displayPath(entries[index]);
    }

    // leftOut also marks the input as not joined; add only records the event. This callback and
    // the next three, the two codec refusals and emptyInput use leftOut; all other callbacks use
    // add.
    void notFlv(size_t index) override { leftOut(index, seamEvent(Event::NotFlv)); }
    // The reason is read while the callback runs, so it describes the last failed system call made
    // before it.
    void unreadable(size_t index) override { leftOut(index, seamEvent(Event::Unreadable, {}, lastErrorReason())); }
    void outputItself(size_t index) override { leftOut(index, seamEvent(Event::OutputItself)); }
    void earlierResult(size_t index) override { leftOut(index, seamEvent(Event::EarlierFlv)); }
    void damagedTail(size_t index, int64_t offset) override { add(index, seamEvent(Event::Truncated, {offset})); }
    void codecChange(size_t index, flv::Stream stream) override {
        add(index, seamEvent(stream == flv::Stream::Video ? Event::VideoCodec : Event::AudioCodec));
    }
    void unsupportedCodec(size_t index, flv::Stream stream, uint32_t codec) override {
        leftOut(index, seamEvent(stream == flv::Stream::Video ? Event::VideoNotForMp4 : Event::AudioNotForMp4, {},
                                 flv::codecName(stream, codec)));
    }
    void withoutConfig(size_t index, flv::Stream stream, uint32_t codec) override {
        leftOut(index, seamEvent(stream == flv::Stream::Video ? Event::VideoWithoutConfig : Event::AudioWithoutConfig, {},
                                 flv::codecName(stream, codec)));
    }
    void changedMeanwhile(size_t index) override { add(index, seamEvent(Event::Changed)); }
    // Each call overwrites the reason kept before. timelineJoin shows it only when the outcome is
    // Failed.
    void outputFailed() override { failure_ = lastErrorReason(); }
    void outOfMemory() override { failure_ = programText(texts::kCliOutOfMemory); }
    // When set, this text replaces the default "nothing replaced" wording that leftOver gives.
    void notDeleted(const std::string& path) override {
        leftBehind_ = programText(texts::kCliNotDeleted) + folder_.displayPath(path) + ": " + lastErrorReason() + ")";
    }

    void offsetApplied(size_t index, int64_t ms) override { add(index, seamEvent(Event::Offset, {ms})); }
    void gapClosed(size_t index, int64_t ms) override { add(index, seamEvent(Event::GapClosed, {ms})); }
    void jumpInside(size_t index, int64_t offset, int64_t fromMs, int64_t toMs) override {
        add(index, seamEvent(Event::Jump, {offset, fromMs, toMs}));
    }
    void moreJumpsInside(size_t index, int64_t count) override { add(index, seamEvent(Event::JumpsMore, {count})); }
    void overlapDropped(size_t index, int64_t ms, int64_t tags, int64_t bytes) override {
        add(index, seamEvent(Event::Overlap, {ms, tags, bytes}));
    }

    void emptyInput(size_t index, int64_t size) override { leftOut(index, seamEvent(Event::Empty, {size})); }
    void damageSkipped(size_t index, int64_t from, int64_t to) override {
        add(index, seamEvent(Event::DamageSkipped, {from, to}));
    }
    void moreDamageSkipped(size_t index, int64_t count, int64_t bytes) override {
        add(index, seamEvent(Event::DamageMore, {count, bytes}));
    }
    void backPointerHabit(size_t index, int64_t offset) override { add(index, seamEvent(Event::BackPointers, {offset})); }
    void emptyTagsDropped(size_t index, int64_t count) override { add(index, seamEvent(Event::EmptyTags, {count})); }
    void streamIdsZeroed(size_t index, int64_t count) override { add(index, seamEvent(Event::StreamIds, {count})); }
    void grew(size_t index, int64_t joined, int64_t size) override { add(index, seamEvent(Event::Grew, {joined, size})); }

    // tellSeams runs first, so the first pass's findings are printed before the merging status and
    // before the progress line starts. outputSize_ is set only here, so it stays -1 if writing
    // never began.
    void startWriting(int64_t outputSize) override {
        tellSeams();
        console_.message(programText(texts::kStatusMerging));
        console_.startProgress(outputSize);
        console_.beginInput(0);
        writing_ = true;
        outputSize_ = outputSize;
    }
    // Before writing starts, only an interruption stops the join; once writing, the console moves
    // the progress line and decides whether to go on.
    bool proceed(int64_t bytes) override {
        if (!writing_) return !interruptRequested();
        return console_.proceed(bytes);
    }

    // After the join: the progress line ends, and what is left to tell is told.
    void endWriting() {
        // The progress line is ended only if startWriting began it. tellSeams then prints only the
        // events added since it last ran.
        if (writing_) console_.endInput();
        tellSeams();
    }
    const std::vector<InputSeams>& inputs() const { return inputs_; }
    int64_t outputSize() const { return outputSize_; }
    const std::string& failure() const { return failure_; }
    // What became of the unfinished file, after the failure's reason.
    std::string leftOver() const {
        if (!leftBehind_.empty()) return leftBehind_;
        // The default wording depends on the container, since the MP4 join writes a different
        // output file.
        return programText(container_ == merge::Container::Mp4 ? texts::kCliNothingReplacedMp4 : texts::kCliNothingReplaced);
    }

private:
    void add(size_t index, SeamEvent event) { inputs_[index].events.push_back(std::move(event)); }
    void leftOut(size_t index, SeamEvent event) {
        inputs_[index].joined = false;
        add(index, std::move(event));
    }

    // One line for each input with events not told yet. An interruption is told once, by the
    // front end; what it caused is not.
    void tellSeams() {
        for (size_t index = 0; index < inputs_.size(); ++index) {
            const InputSeams& input = inputs_[index];
            // told_ is advanced even when the line is held back by an interruption, so those
            // events are never printed later. For example, if an input has 3 events and 2 were
            // told at startWriting, endWriting prints only the third.
            if (told_[index] < input.events.size() && !interruptRequested()) {
                console_.message(input.path + ": " + seamLine(input, told_[index]));
            }
            told_[index] = input.events.size();
        }
    }

    Console& console_;
    const FolderAccess& folder_;
    std::vector<InputSeams> inputs_;
    std::vector<size_t> told_;  // of each input's events, how many are told
    bool writing_ = false;
    int64_t outputSize_ = -1;
    std::string failure_;
    std::string leftBehind_;
    merge::Container container_;
};

const char* resultName(merge::TimelineOutcome outcome) {
    switch (outcome) {
    case merge::TimelineOutcome::Joined:
        return "joined";
    case merge::TimelineOutcome::Refused:
    // CannotCreate counts as "refused" and NothingToJoin counts as "failed" in the JSON.
    // Interrupted, and any value outside the cases, gives "interrupted".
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

int timelineJoin(FolderAccess& folder, Console& console, const std::vector<std::string>& entries, bool asJson,
                 const merge::TimelineOptions& options) {
    // The options are copied because earlierResult is set only for the MP4 join, never in the
    // caller's options.
    merge::TimelineOptions joinOptions = options;
    std::string output = merge::outputPath(folder.engineFolder());
    if (options.container == merge::Container::Mp4) {
        // Beside a join into MP4, the folder's all.flv is an earlier join of the same pieces:
        // listed with them it would play them twice; listed alone it is what the user has.
        joinOptions.earlierResult = output;
        output = merge::mp4OutputPath(folder.engineFolder());
    }
    ConsoleReport report(console, folder, entries, options.container);
    const merge::TimelineOutcome outcome = merge::joinTimeline(folder.streamFiles(), entries, output, report, joinOptions);
    // endWriting runs whatever the outcome, so the last events are printed before any outcome
    // line.
    report.endWriting();
    // Exit codes: Joined gives kExitJoined, Refused and CannotCreate give kExitUsage, and every
    // other outcome keeps kExitFailed.
    int code = kExitFailed;
    switch (outcome) {
    case merge::TimelineOutcome::Joined:
        console.tell(texts::Outcome::Joined);
        // With JSON requested, the output path is not printed here, so standard output carries
        // only the JSON object.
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
        // A failure is explained only if a reason was recorded and no interruption was requested;
        // the front end reports an interruption itself.
        if (!report.failure().empty() && !interruptRequested()) {
            console.problem(output, report.failure() + report.leftOver());
        }
        break;
    case merge::TimelineOutcome::Interrupted:
        break;
    }
    // No JSON is written after an interruption. The size field is filled in only for a Joined
    // outcome, so in every other case it stays -1 and is left out.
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
    // The result is an index into `entries`; the caller treats a negative value as no broken seam.
    return merge::firstBrokenCut(folder.streamFiles(), entries, merge::outputPath(folder.engineFolder()));
}

}  // namespace cli
