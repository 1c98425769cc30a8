// What the timeline join does with each tag: keep it or drop it. One function decides, and both
// passes ask it of every tag in the same order, so the second writes exactly the tags the first
// measured. A kept tag's time is the clock's (merge/clock.h): it depends on offsets known only
// once every segment is measured.
#pragma once

#include <cstdint>
#include <string>

#include "merge/repeat.h"
#include "merge/tag_cursor.h"

namespace merge {

struct Verdict {
    enum class Fate { Keep, Drop, ReadError };
    Fate fate = Fate::Keep;
    // The tag names another codec than its stream had before it: players may stop there.
    bool codecChanged = false;
    // Dropped as an audio or video tag without a payload, which stops some readers: the user
    // hears of these. The join's other drops (a later onMetaData, a configuration repeated, an
    // end of sequence) are its own business.
    bool empty = false;
};

// Judges the tags of all inputs in list order: what a tag shows (the decoder configuration and
// the codec in force) counts for the tags after it.
class Judge {
public:
    // The next input's tags come next; it begins with `repeat`, found by the first pass.
    void beginInput(const Repeat& repeat);
    Verdict verdict(const Tag& tag, TagCursor& cursor);

private:
    bool noteCodec(const Tag& tag, int stream);

    // The frames of each stream still to come that repeat what came before.
    int64_t repeated_[2] = {0, 0};

    bool haveConfig_[2] = {false, false};
    std::string config_[2];
    bool haveCodec_[2] = {false, false};
    uint32_t codec_[2] = {0, 0};
};

}  // namespace merge
