/*
 * Checks each input before any bytes are joined: does the byte join's fixed cut at kCutLength fall
 * where a tag starts? tagStartsAtCut walks tag headers from the file header's data offset through
 * a buffered head. firstBrokenCut opens the inputs in order, feeds each size to EntryCuts and
 * tests only inputs it cuts that keep bytes.
 */
#include "merge/cut_hint.h"

#include <memory>

#include "merge/flv.h"

namespace merge {

static_assert(kCutHeadSize >= kCutLength + flv::kTagHeaderSize, "the head holds the tag header at the cut");

bool tagStartsAtCut(std::string_view head, int64_t fileSize) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(head.data());
    flv::FileHeader header;
    if (!flv::parseFileHeader(bytes, head.size(), header)) return false;
    // The first tag starts after the file header's data offset and the previous-tag-size field
    // that follows it.
    int64_t position = static_cast<int64_t>(header.dataOffset) + static_cast<int64_t>(flv::kTagSizeFieldSize);
    flv::TagHeader tag;
    while (position < kCutLength) {
        if (position + static_cast<int64_t>(flv::kTagHeaderSize) > static_cast<int64_t>(head.size()) ||
            !flv::parseTagHeader(bytes + position, tag)) {
            return false;
        }
        // Each step covers the tag's header, data and trailing size field, so position is always a
        // tag's start.
        position += flv::kTagOverhead + tag.dataSize;
    }
    // The walk must land exactly on the cut; stepping past it means the cut falls inside a tag.
    if (position != kCutLength) return false;
    // The bytes from the cut on are a tag, or nothing at all.
    if (fileSize <= kCutLength) return true;
    return kCutLength + static_cast<int64_t>(flv::kTagHeaderSize) <= static_cast<int64_t>(head.size()) &&
           flv::parseTagHeader(bytes + kCutLength, tag);
}

int firstBrokenCut(StreamFiles& files, const std::vector<std::string>& inputs, const std::string& output) {
    EntryCuts cuts;
    for (size_t index = 0; index < inputs.size(); ++index) {
        if (files.sameFile(inputs[index], output)) continue;
        std::unique_ptr<RandomAccessInput> file = files.openInput(inputs[index]);
        if (!file) continue;
        // Whether this entry is cut is read before adds() records its size.
        const bool cut = cuts.cut() > 0;
        // An input the cut leaves nothing of cannot break the result.
        if (cuts.adds(file->size()) == 0 || !cut) continue;
        char head[kCutHeadSize];
        const int64_t got = file->readAt(0, head, sizeof head);
        // A failed read skips the entry instead of reporting it as broken.
        if (got < 0) continue;
        if (!tagStartsAtCut(std::string_view(head, static_cast<size_t>(got)), file->size())) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

}  // namespace merge
