// What the timeline join's passes share: the plan the first pass makes of the inputs, the walk
// that both passes (and an output writer's own) take over each input's tags, and the seam between
// the join and the writer of its container. Inside the engine only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "merge/clock.h"
#include "merge/metadata.h"
#include "merge/repeat.h"
#include "merge/stream_seam.h"
#include "merge/tag_cursor.h"
#include "merge/timeline.h"
#include "merge/verdict.h"

namespace merge {

// Unsupported: a codec or stream the container cannot hold; Nothing: no sample to write.
enum class PassResult { Done, ReadError, Changed, WriteFailed, Interrupted, Unsupported, Nothing };

struct InputPlan {
    std::string path;
    bool takesPart = false;
    int64_t size = 0;
    int64_t firstTag = 0;
    size_t segment = 0;    // its first on the clock
    int64_t bodySize = 0;  // what its kept tags take in the FLV result
    uint64_t fingerprint = 0;  // of the tags the first pass took, for the later ones to check
    Repeat repeat;         // what it repeats of the input before
};

// What the first pass learns of the inputs, and the later ones write from.
struct Plan {
    TimelineOptions options;
    std::vector<InputPlan> inputs;
    uint8_t flags = 0;
    Clock clock;
    Tail tail;
    Metadata metadata;
    int64_t bodySize = 0;  // every kept tag, after the front
};

// What a pass does as an input's tags go by: it sees every tag before the verdict on it, and each
// kept tag after.
class TagPass {
public:
    virtual ~TagPass() = default;
    // Before the input's first tag; false on a read error.
    virtual bool begin(TagCursor& /*cursor*/) { return true; }
    // False on a read error.
    virtual bool look(const Tag&, TagCursor&) { return true; }
    virtual PassResult keep(const Tag& tag, TagCursor& cursor) = 0;
    // Before the cursor's window moves, and after the input's last tag.
    virtual PassResult release(TagCursor&) { return PassResult::Done; }
};

// Whether a walk tells what is wrong with the input's tags: the first pass does, the later ones
// find the same again.
enum class Telling { Problems, Nothing };

// Opens an input again for a pass. It may have grown since it was measured (a recorder still
// writing it): the plan holds what it held then. Fewer bytes than that, and the plan no longer
// fits it. nullptr (reported) when it cannot be used.
std::unique_ptr<RandomAccessInput> reopen(StreamFiles& files, TimelineReport& report, const InputPlan& input, size_t index,
                                          PassResult& failure);

// Why the output's copy of `length` bytes of `input` from `offset` on failed: a copy fails on a
// read as on a write, and an input that no longer holds the span's last byte is the one to name.
PassResult copyFailure(RandomAccessInput& input, int64_t offset, int64_t length);

// Walks one input's first `input.size` bytes, each tag judged once by `judge`. Every pass walks
// through here, so each keeps exactly the tags the first measured, and all end with the same
// fingerprint unless the bytes changed between them. Whatever stops the walk on the input's side
// is reported here, naming the input.
PassResult walkInput(RandomAccessInput& file, TimelineReport& report, const InputPlan& input, size_t index, Judge& judge,
                     TagPass& pass, Telling telling, uint64_t& fingerprint);

// Walks every input that takes part, in order, with a fresh judge: `pass` sees the kept tags as
// the first pass kept them, `startInput(index)` runs before each input. An input whose tags are
// not those the first pass measured is told as changed; with `tellGrowth`, one that grew since
// is told too (the pass that writes the result tells it, once).
enum class Growth { Told, Untold };
template <typename StartInput>
PassResult walkInputs(StreamFiles& files, TimelineReport& report, const Plan& plan, TagPass& pass, Growth growth,
                      StartInput startInput) {
    Judge judge;
    for (size_t index = 0; index < plan.inputs.size(); ++index) {
        const InputPlan& input = plan.inputs[index];
        if (!input.takesPart) continue;
        if (!report.proceed(0)) return PassResult::Interrupted;
        startInput(index);
        PassResult result = PassResult::Done;
        std::unique_ptr<RandomAccessInput> file = reopen(files, report, input, index, result);
        if (!file) return result;
        if (growth == Growth::Told && file->size() > input.size) report.grew(index, input.size, file->size());
        uint64_t fingerprint = 0;
        result = walkInput(*file, report, input, index, judge, pass, Telling::Nothing, fingerprint);
        if (result == PassResult::Done && fingerprint != input.fingerprint) {
            report.changedMeanwhile(index);
            result = PassResult::Changed;
        }
        if (result != PassResult::Done) return result;
    }
    return PassResult::Done;
}

// Writes the result of a measured plan in its container. The join asks it in this order:
// prepare (the output does not exist yet), size, write.
class ResultWriter {
public:
    virtual ~ResultWriter() = default;
    // Everything the result's size depends on; may walk the inputs, and take what it needs of the
    // plan (the onMetaData's template).
    virtual PassResult prepare(StreamFiles& files, TimelineReport& report, Plan& plan) = 0;
    virtual int64_t size() const = 0;
    // The whole result, front to back.
    virtual PassResult write(StreamFiles& files, TimelineReport& report, const Plan& plan, SequentialOutput& output) = 0;
};

// The MP4 writer (merge/mp4_writer.cpp).
std::unique_ptr<ResultWriter> mp4Writer(size_t tablesHeld);
// Whether an MP4 holds the codec of this audio or video tag (a frame or a decoder configuration).
bool mp4Holds(const Tag& tag);

}  // namespace merge
