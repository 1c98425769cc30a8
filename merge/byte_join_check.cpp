#include "merge/byte_join_check.h"

#include <memory>

#include "merge/flv.h"
#include "merge/merge.h"
#include "merge/cut_hint.h"

namespace merge {

void ByteJoinCheck::take(const ListedHead& input) {
    if (notFlv_ || !input.readable || !adds(input.size)) return;
    flv::FileHeader header;
    if (!flv::parseFileHeader(reinterpret_cast<const uint8_t*>(input.head.data()), input.head.size(), header)) {
        notFlv_ = true;
        return;
    }
    if (cuts_.cut() > 0 && !tagStartsAtCut(input.head, input.size)) brokenCut_ = true;
    cuts_.took(input.size);
}

bool ByteJoinCheck::adds(int64_t size) const { return size > cuts_.cut(); }

bool byteJoinBreaks(StreamFiles& files, const std::vector<std::string>& inputs, const std::string& output) {
    ByteJoinCheck check;
    for (const std::string& path : inputs) {
        ListedHead input;
        // Only an input that would add bytes is worth asking whether it is the output, and
        // worth reading: a list of many empty files costs one open each.
        std::unique_ptr<RandomAccessInput> file = files.openInput(path);
        if (file && check.adds(file->size()) && !files.sameFile(path, output)) {
            input.size = file->size();
            input.head.resize(kCutHeadSize);
            const int64_t got = file->readAt(0, input.head.data(), static_cast<int64_t>(input.head.size()));
            input.readable = got >= 0;
            input.head.resize(got > 0 ? static_cast<size_t>(got) : 0);
        }
        check.take(input);
        if (check.settled()) break;
    }
    return check.breaks();
}

}  // namespace merge
