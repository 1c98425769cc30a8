// The byte join's hint: it cuts every later input at byte kCutLength, which suits files whose
// first bytes are a header and nothing else; an ordinary FLV segment's cut lands inside a tag,
// and players stop at that seam. This finds such a seam without joining anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "merge/merge.h"
#include "merge/stream_seam.h"

namespace merge {

// How many of an input's first bytes tagStartsAtCut needs: the cut and a tag header after it.
inline constexpr size_t kCutHeadSize = 64;

// An input of `fileSize` bytes whose first bytes are `head` (at least the first kCutHeadSize, or
// all of a shorter file) has the start of a tag where the byte join cuts it. False for an input
// that is not FLV at all.
bool tagStartsAtCut(std::string_view head, int64_t fileSize);

// The index of the first entry the byte join cuts (EntryCuts) where the cut is not the start of a
// tag, -1 when there is none. The output itself and unreadable entries add nothing.
int firstBrokenCut(StreamFiles& files, const std::vector<std::string>& inputs, const std::string& output);

}  // namespace merge
