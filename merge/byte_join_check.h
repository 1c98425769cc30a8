// Whether the byte join would break the listed inputs: the window asks before such a join and
// offers the timeline join instead. Decided from each input's first bytes, before anything is
// written, without reading any input whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "merge/merge.h"
#include "merge/stream_seam.h"

namespace merge {

// One listed input as the byte join would take it, from its first bytes.
struct ListedHead {
    // False for the output itself and for a file that cannot be opened or read: such an input
    // adds nothing to a byte join.
    bool readable = false;
    int64_t size = 0;
    // The input's first kCutHeadSize bytes, or the whole of a shorter file.
    std::string head;
};

// The answer over the listed inputs, taken one at a time in list order, so a long list is read
// only until the answer is known.
class ByteJoinCheck {
public:
    void take(const ListedHead& input);
    // A readable input of `size` bytes, next in the list, adds bytes to the byte join: the first
    // that does goes in whole, every later one loses its first 32 bytes.
    bool adds(int64_t size) const;
    // An input that adds bytes does not begin with an FLV header: the files are not the FLV
    // segments the question is about, and no later input changes that.
    bool settled() const { return notFlv_; }
    // Every input that adds bytes begins with an FLV header, and the cut at byte 32 of at least
    // one after the first that adds bytes does not land on the start of a tag: the join then
    // plays only up to that input.
    bool breaks() const { return !notFlv_ && brokenCut_; }

private:
    EntryCuts cuts_;
    bool notFlv_ = false;
    bool brokenCut_ = false;
};

// Reads the inputs' first bytes through the seam, in list order, until the answer is known.
// `output` is the byte join's output: under any of its names it adds nothing.
bool byteJoinBreaks(StreamFiles& files, const std::vector<std::string>& inputs, const std::string& output);

}  // namespace merge
