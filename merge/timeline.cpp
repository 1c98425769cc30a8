#include "merge/timeline.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "merge/join_plan.h"
#include "merge/pace.h"

namespace merge {

namespace {

bool checkInputs(StreamFiles& files, const std::vector<std::string>& inputs, const std::string& output,
                 TimelineReport& report, Plan& plan);
PassResult measure(StreamFiles& files, TimelineReport& report, Plan& plan);
PassResult writeResult(StreamFiles& files, TimelineReport& report, const Plan& plan, const Front& front,
                       SequentialOutput& output);

// The FLV result: the front (header, onMetaData) and every kept tag.
class FlvWriter : public ResultWriter {
public:
    PassResult prepare(StreamFiles&, TimelineReport&, Plan& plan) override {
        front_ = plan.metadata.front(plan.flags, plan.bodySize, plan.clock);
        return PassResult::Done;
    }
    int64_t size() const override { return front_.fileSize; }
    PassResult write(StreamFiles& files, TimelineReport& report, const Plan& plan, SequentialOutput& output) override {
        return writeResult(files, report, plan, front_, output);
    }

private:
    Front front_;
};

// Removes what a join that did not end wrote, and tells when it cannot.
void discard(StreamFiles& files, const std::string& unfinished, TimelineReport& report) {
    if (!files.deleteFile(unfinished)) report.notDeleted(unfinished);
}

// The join in its steps: check the inputs, measure them, start the timeline at 0, write the front
// and the tags into the unfinished file, put it in the output's place.
TimelineOutcome join(StreamFiles& files, const std::vector<std::string>& inputs, const std::string& output,
                     const std::string& unfinished, TimelineReport& report, const TimelineOptions& options) {
    Plan plan;
    plan.options = options;
    if (!checkInputs(files, inputs, output, report, plan)) return TimelineOutcome::Refused;
    auto outcome = [](PassResult failure) {
        switch (failure) {
        case PassResult::Interrupted:
            return TimelineOutcome::Interrupted;
        case PassResult::Unsupported:
            return TimelineOutcome::Refused;
        case PassResult::Nothing:
            return TimelineOutcome::NothingToJoin;
        default:
            return TimelineOutcome::Failed;
        }
    };
    if (const PassResult measured = measure(files, report, plan); measured != PassResult::Done) return outcome(measured);
    if (!plan.clock.anyFrame()) return TimelineOutcome::NothingToJoin;
    if (!report.proceed(0)) return TimelineOutcome::Interrupted;
    plan.clock.startAtZero();

    std::unique_ptr<ResultWriter> writer;
    if (options.container == Container::Mp4) writer = mp4Writer(options.mp4TablesHeld);
    else writer = std::make_unique<FlvWriter>();
    if (const PassResult prepared = writer->prepare(files, report, plan); prepared != PassResult::Done) {
        return outcome(prepared);
    }
    std::unique_ptr<SequentialOutput> file = files.createOutput(unfinished, output);
    if (!file) return TimelineOutcome::CannotCreate;
    report.startWriting(writer->size());
    PassResult result = writer->write(files, report, plan, *file);
    if (result == PassResult::Done && !file->finish()) result = PassResult::WriteFailed;
    file.reset();
    if (result == PassResult::Done) {
        if (files.replaceFile(unfinished, output)) return TimelineOutcome::Joined;
        result = PassResult::WriteFailed;
    }
    if (result == PassResult::WriteFailed) report.outputFailed();
    discard(files, unfinished, report);
    return result == PassResult::Interrupted ? TimelineOutcome::Interrupted : TimelineOutcome::Failed;
}

}  // namespace

std::string unfinishedPath(const std::string& output) { return output + ".joining"; }

TimelineOutcome joinTimeline(StreamFiles& files, const std::vector<std::string>& inputs, const std::string& output,
                             TimelineReport& report, const TimelineOptions& options) {
    const std::string unfinished = unfinishedPath(output);
    try {
        return join(files, inputs, output, unfinished, report, options);
    } catch (const std::bad_alloc&) {
        // The join's allocations that can fail are few and large (the output's buffer, the
        // keyframe index): without them the join stops, and the program goes on. The unfinished
        // file was closed as the stack unwound.
        report.outOfMemory();
        discard(files, unfinished, report);
        return TimelineOutcome::Failed;
    }
}

namespace {

// The first bytes of an FLV file cut short before its header ends: an aborted download.
bool cutInsideHeader(const uint8_t* head, int64_t length) {
    return length < static_cast<int64_t>(flv::kFileHeaderSize) &&
           std::memcmp(head, "FLV", static_cast<size_t>(std::min<int64_t>(length, 3))) == 0;
}

// Opens the input and checks its header; marks it when it takes part. False when it is not FLV
// or cannot be read.
bool checkInput(StreamFiles& files, TimelineReport& report, Plan& plan, size_t index) {
    InputPlan& input = plan.inputs[index];
    std::unique_ptr<RandomAccessInput> file = files.openInput(input.path);
    uint8_t head[flv::kFileHeaderSize];
    const int64_t got = file ? file->readAt(0, reinterpret_cast<char*>(head), sizeof head) : -1;
    if (got < 0) {
        report.unreadable(index);
        return false;
    }
    input.size = file->size();
    flv::FileHeader header;
    if (input.size == 0 || cutInsideHeader(head, got)) {
        report.emptyInput(index, input.size);
        return true;
    }
    if (!flv::parseFileHeader(head, static_cast<size_t>(got), header) || header.dataOffset > input.size) {
        report.notFlv(index);
        return false;
    }
    input.firstTag = static_cast<int64_t>(header.dataOffset) + static_cast<int64_t>(flv::kTagSizeFieldSize);
    if (input.size <= input.firstTag) {
        report.emptyInput(index, input.size);
        return true;
    }
    input.takesPart = true;
    plan.flags |= header.flags & (flv::kFlagAudio | flv::kFlagVideo);
    return true;
}

// Opens every input and checks its header before anything is written; marks the ones that take
// part. False when an input is not FLV or cannot be read: a join without it would lose it
// silently. The result of an earlier join is looked at last, and only when nothing else takes
// part: listed with the files it was joined from, its frames would be joined a second time.
bool checkInputs(StreamFiles& files, const std::vector<std::string>& inputs, const std::string& output,
                 TimelineReport& report, Plan& plan) {
    bool joinable = true;
    std::vector<size_t> earlier;
    for (size_t index = 0; index < inputs.size(); ++index) {
        plan.inputs.emplace_back();
        plan.inputs.back().path = inputs[index];
        if (files.sameFile(inputs[index], output)) {
            report.outputItself(index);
        } else if (!plan.options.earlierResult.empty() && files.sameFile(inputs[index], plan.options.earlierResult)) {
            earlier.push_back(index);
        } else if (!checkInput(files, report, plan, index)) {
            joinable = false;
        }
    }
    const bool othersTakePart =
        std::any_of(plan.inputs.begin(), plan.inputs.end(), [](const InputPlan& input) { return input.takesPart; });
    for (size_t index : earlier) {
        if (othersTakePart) {
            report.earlierResult(index);
        } else if (!checkInput(files, report, plan, index)) {
            joinable = false;
        }
    }
    return joinable;
}

}  // namespace

std::unique_ptr<RandomAccessInput> reopen(StreamFiles& files, TimelineReport& report, const InputPlan& input, size_t index,
                                          PassResult& failure) {
    std::unique_ptr<RandomAccessInput> file = files.openInput(input.path);
    if (!file) {
        report.unreadable(index);
        failure = PassResult::ReadError;
    } else if (file->size() < input.size) {
        report.changedMeanwhile(index);
        failure = PassResult::Changed;
        file.reset();
    }
    return file;
}

PassResult copyFailure(RandomAccessInput& input, int64_t offset, int64_t length) {
    char last;
    const int64_t got = input.readAt(offset + length - 1, &last, 1);
    if (got == 0) return PassResult::Changed;
    if (got < 0) return PassResult::ReadError;
    return PassResult::WriteFailed;
}

PassResult walkInput(RandomAccessInput& file, TimelineReport& report, const InputPlan& input, size_t index, Judge& judge,
                     TagPass& pass, Telling telling, uint64_t& fingerprint) {
    auto stop = [&](PassResult why) {
        if (why == PassResult::ReadError) report.unreadable(index);
        if (why == PassResult::Changed) report.changedMeanwhile(index);
        return why;
    };
    const bool tell = telling == Telling::Problems;
    TagCursor cursor(file, input.size, input.firstTag);
    auto readFailed = [&]() { return stop(cursor.endedEarly() ? PassResult::Changed : PassResult::ReadError); };
    PassResult released = PassResult::Done;
    cursor.beforeRefill = [&]() {
        released = pass.release(cursor);
        return released == PassResult::Done;
    };
    if (!pass.begin(cursor)) return stop(PassResult::ReadError);
    judge.beginInput(input.repeat);
    bool codecTold[2] = {false, false};
    int64_t emptyTags = 0, streamIds = 0;
    size_t stretches = 0;
    int64_t unnamedBytes = 0;
    for (;;) {
        Tag tag;
        const TagCursor::Step step = cursor.next(tag);
        if (released != PassResult::Done) return released;
        if (step == TagCursor::Step::ReadError) return readFailed();
        if (step == TagCursor::Step::Skipped) {
            if (tell && stretches++ < kNamedDamage) report.damageSkipped(index, cursor.skippedFrom(), cursor.skippedTo());
            if (stretches > kNamedDamage) unnamedBytes += cursor.skippedTo() - cursor.skippedFrom();
            continue;
        }
        if (step == TagCursor::Step::Damaged && tell) report.damagedTail(index, cursor.damage());
        if (step != TagCursor::Step::Tag) break;

        if (!pass.look(tag, cursor)) return readFailed();
        const Verdict verdict = judge.verdict(tag, cursor);
        if (verdict.fate == Verdict::Fate::ReadError) return readFailed();
        const int stream = streamIndex(tag.info.stream);
        // Told once the tag is kept or dropped: a tag the pass refuses stops the join, and a
        // warning about what plays after it would tell of nothing.
        auto tellCodec = [&]() {
            if (verdict.codecChanged && tell && !codecTold[stream]) {
                codecTold[stream] = true;
                report.codecChange(index, tag.info.stream);
            }
        };
        if (verdict.empty) ++emptyTags;
        if (verdict.fate == Verdict::Fate::Drop) {
            tellCodec();
            continue;
        }
        if (tag.header.streamId != 0) ++streamIds;
        if (const PassResult kept = pass.keep(tag, cursor); kept != PassResult::Done) return stop(kept);
        tellCodec();
    }
    if (tell) {
        if (stretches > kNamedDamage) {
            report.moreDamageSkipped(index, static_cast<int64_t>(stretches - kNamedDamage), unnamedBytes);
        }
        if (cursor.habitFrom() >= 0) report.backPointerHabit(index, cursor.habitFrom());
        if (emptyTags > 0) report.emptyTagsDropped(index, emptyTags);
        if (streamIds > 0) report.streamIdsZeroed(index, streamIds);
    }
    fingerprint = cursor.fingerprint();
    return pass.release(cursor);
}

namespace {

// The first pass, for one input: what it repeats of the input before, its frames on the clock,
// where its kept tags go in the body, the keyframes, and what the onMetaData learns from every tag.
class Measuring : public TagPass {
public:
    Measuring(StreamFiles& files, TimelineReport& report, Plan& plan, size_t index)
        : files_(files), report_(report), plan_(plan), index_(index) {}

    bool begin(TagCursor& cursor) override {
        InputPlan& input = plan_.inputs[index_];
        if (plan_.options.keepRepeats) return true;
        if (!findRepeat(plan_.tail, files_, cursor.input(), input.size, input.firstTag, plan_.clock, input.repeat)) {
            return false;
        }
        if (input.repeat.found()) plan_.clock.followRepeat(input.repeat.offset);
        return true;
    }

    bool look(const Tag& tag, TagCursor& cursor) override {
        return plan_.metadata.learn(tag, cursor) && pace_.learn(tag, cursor, plan_.clock);
    }

    PassResult keep(const Tag& tag, TagCursor&) override {
        if (plan_.options.container == Container::Mp4 && tag.info.stream != flv::Stream::Script && !mp4Holds(tag)) {
            report_.unsupportedCodec(index_, tag.info.stream, tag.info.codec);
            return PassResult::Unsupported;
        }
        if (tag.info.role == flv::TagRole::Frame) {
            const Clock::Counted counted = plan_.clock.countFrame(tag);
            if (repeatable(tag)) plan_.tail.add(index_, plan_.inputs[index_].path, tag, counted.segment);
            plan_.flags |= tag.info.stream == flv::Stream::Video ? flv::kFlagVideo : flv::kFlagAudio;
            if (tag.info.stream == flv::Stream::Video) plan_.metadata.keepVideoFrame(tag.info.keyframe);
            if (tag.info.keyframe) {
                plan_.metadata.indexKeyframe(configPosition_ >= 0 ? configPosition_ : plan_.bodySize, counted.segment,
                                             counted.time);
            }
        }
        // A keyframe right after its decoder configuration is indexed at the configuration, so a
        // seek there gives the decoder what it needs first.
        if (tag.info.stream == flv::Stream::Video) {
            configPosition_ = tag.info.role == flv::TagRole::DecoderConfig ? plan_.bodySize : -1;
        }
        plan_.bodySize += tag.outputSize();
        return PassResult::Done;
    }

private:
    StreamFiles& files_;
    TimelineReport& report_;
    Plan& plan_;
    const size_t index_;
    Pace pace_;
    int64_t configPosition_ = -1;
};

// What the clock did with the input's timeline, for the report: a repeat left out, the seam
// before it where that was more than running on, and every jump inside it.
void tellSeams(TimelineReport& report, const Plan& plan, const InputPlan& input, size_t index) {
    const Repeat& repeat = input.repeat;
    if (repeat.found()) report.overlapDropped(index, repeat.length, repeat.tags, repeat.bytes);
    size_t jumps = 0;
    for (size_t number = input.segment; number < plan.clock.segmentCount(); ++number) {
        const Clock::Segment& segment = plan.clock.segment(number);
        if (segment.insideInput) {
            if (jumps++ < kNamedJumps) report.jumpInside(index, segment.jumpAt, segment.jumpFrom, segment.jumpTo);
        } else if (segment.seam.kind == SeamKind::Moved) {
            report.offsetApplied(index, segment.seam.offset);
        } else if (segment.seam.kind == SeamKind::GapClosed) {
            report.gapClosed(index, segment.seam.gap);
        }
    }
    if (jumps > kNamedJumps) report.moreJumpsInside(index, static_cast<int64_t>(jumps - kNamedJumps));
}

// The first pass: what each input adds, its place on the clock, the keyframes and the onMetaData.
PassResult measure(StreamFiles& files, TimelineReport& report, Plan& plan) {
    Judge judge;
    for (size_t index = 0; index < plan.inputs.size(); ++index) {
        InputPlan& input = plan.inputs[index];
        if (!input.takesPart) continue;
        if (!report.proceed(0)) return PassResult::Interrupted;
        input.segment = plan.clock.beginInput(input.firstTag);
        const int64_t bodyBefore = plan.bodySize;
        PassResult failure = PassResult::Done;
        std::unique_ptr<RandomAccessInput> file = reopen(files, report, input, index, failure);
        if (!file) return failure;
        // What the input holds now is what the result takes of it.
        input.size = file->size();
        Measuring measuring(files, report, plan, index);
        if (const PassResult walked =
                walkInput(*file, report, input, index, judge, measuring, Telling::Problems, input.fingerprint);
            walked != PassResult::Done) {
            return walked;
        }
        input.bodySize = plan.bodySize - bodyBefore;
        plan.clock.endInput();
        tellSeams(report, plan, input, index);
        plan.metadata.learnFrameRate(plan.clock.span(input.segment, kVideoIndex));
    }
    return PassResult::Done;
}

// The second pass: the front, then every kept tag of every input at its time on the clock, its
// size field made right. Runs of small kept tags go out straight from the window they were read
// into; a tag that reaches past the window goes out as its header, its payload copied by the back
// end (the kernel's copy where there is one) and its size field.
class Writing : public TagPass {
public:
    Writing(SequentialOutput& output, TimelineReport& report, const Clock& clock)
        : output_(output), report_(report), clock_(clock) {}

    void startInput(size_t segment) { segment_ = segment; }

    PassResult keep(const Tag& tag, TagCursor& cursor) override {
        segment_ = clock_.segmentAt(segment_, tag.offset);
        flv::setTimestamp(cursor.at(tag.offset), clock_.place(tag, segment_, placed_));
        // FLV has every StreamID 0; a reader may take another for another stream.
        if (tag.header.streamId != 0) flv::setStreamId(cursor.at(tag.offset), 0);
        const int64_t sizeField = tag.payloadEnd();
        const auto tagSize = static_cast<uint32_t>(flv::kTagHeaderSize + tag.header.dataSize);
        if (cursor.covers(tag.offset, tag.outputSize())) {
            flv::writeU32(cursor.at(sizeField), tagSize);
            if (runEnd_ != tag.offset) {
                if (const PassResult released = release(cursor); released != PassResult::Done) return released;
                runStart_ = tag.offset;
            }
            runEnd_ = sizeField + static_cast<int64_t>(flv::kTagSizeFieldSize);
            return PassResult::Done;
        }
        // A tag that reaches past the window: its header from the window, its payload copied in
        // large blocks, its size field made here.
        PassResult result = release(cursor);
        if (result == PassResult::Done) result = write(reinterpret_cast<const char*>(cursor.at(tag.offset)), flv::kTagHeaderSize);
        if (result == PassResult::Done) {
            result = copy(cursor.input(), tag.offset + static_cast<int64_t>(flv::kTagHeaderSize), tag.header.dataSize);
        }
        uint8_t size[4];
        flv::writeU32(size, tagSize);
        if (result == PassResult::Done) result = write(reinterpret_cast<const char*>(size), sizeof size);
        return result;
    }

    // Writes out the run of kept tags the window holds.
    PassResult release(TagCursor& cursor) override {
        PassResult result = PassResult::Done;
        if (runEnd_ > runStart_) {
            result = write(reinterpret_cast<const char*>(cursor.at(runStart_)), static_cast<size_t>(runEnd_ - runStart_));
        }
        runStart_ = runEnd_ = 0;
        return result;
    }

    PassResult write(const char* data, size_t length) {
        if (!output_.write(data, length)) return PassResult::WriteFailed;
        return advance(static_cast<int64_t>(length));
    }

    int64_t written() const { return written_; }

private:
    PassResult copy(RandomAccessInput& input, int64_t offset, int64_t length) {
        if (output_.copy(input, offset, length)) return advance(length);
        return copyFailure(input, offset, length);
    }

    PassResult advance(int64_t length) {
        written_ += length;
        return report_.proceed(length) ? PassResult::Done : PassResult::Interrupted;
    }

    SequentialOutput& output_;
    TimelineReport& report_;
    const Clock& clock_;
    Clock::Placed placed_;
    size_t segment_ = 0;
    int64_t runStart_ = 0, runEnd_ = 0;  // kept bytes waiting in the window, as offsets in the input
    int64_t written_ = 0;
};

PassResult writeResult(StreamFiles& files, TimelineReport& report, const Plan& plan, const Front& front,
                       SequentialOutput& output) {
    Writing writing(output, report, plan.clock);
    PassResult result = writing.write(front.bytes.data(), front.bytes.size());
    Judge judge;
    for (size_t index = 0; index < plan.inputs.size() && result == PassResult::Done; ++index) {
        const InputPlan& input = plan.inputs[index];
        if (!input.takesPart) continue;
        writing.startInput(input.segment);
        std::unique_ptr<RandomAccessInput> file = reopen(files, report, input, index, result);
        if (!file) break;
        if (file->size() > input.size) report.grew(index, input.size, file->size());
        const int64_t before = writing.written();
        uint64_t fingerprint = 0;
        result = walkInput(*file, report, input, index, judge, writing, Telling::Nothing, fingerprint);
        // Other tags or other bytes than the first pass measured, within the bytes both read: the
        // input changed between the passes in a way its size did not show.
        if (result == PassResult::Done && (fingerprint != input.fingerprint || writing.written() - before != input.bodySize)) {
            report.changedMeanwhile(index);
            result = PassResult::Changed;
        }
    }
    return result;
}

}  // namespace

}  // namespace merge
