#include <memory>

#include "merge/join_plan.h"

namespace merge {

namespace {

constexpr uint32_t kFourCcAvc = 0x61766331;   // "avc1"
constexpr uint32_t kFourCcHevc = 0x68766331;  // "hvc1"
constexpr uint32_t kFourCcAv1 = 0x61763031;   // "av01"
constexpr uint32_t kFourCcAac = 0x6d703461;   // "mp4a"
constexpr uint32_t kFourCcMp3 = 0x2e6d7033;   // ".mp3"
constexpr uint32_t kCodecAvc = 7, kCodecHevc = 12;
constexpr uint32_t kSoundMp3 = 2, kSoundAac = 10, kSoundMp3At8k = 14;

}  // namespace

bool mp4Holds(const Tag& tag) {
    if (tag.header.filtered) return false;
    const uint32_t codec = tag.info.codec;
    if (tag.info.stream == flv::Stream::Video) {
        return codec == kCodecAvc || codec == kCodecHevc || codec == kFourCcAvc || codec == kFourCcHevc || codec == kFourCcAv1;
    }
    if (tag.info.stream == flv::Stream::Audio) {
        return codec == kSoundAac || codec == kSoundMp3 || codec == kSoundMp3At8k || codec == kFourCcAac || codec == kFourCcMp3;
    }
    return true;
}

namespace {

// Until the MP4 writer lands: every MP4 join fails before anything is written.
class NoWriter : public ResultWriter {
public:
    PassResult prepare(StreamFiles&, TimelineReport&, Plan&) override { return PassResult::WriteFailed; }
    int64_t size() const override { return 0; }
    PassResult write(StreamFiles&, TimelineReport&, const Plan&, SequentialOutput&) override { return PassResult::WriteFailed; }
};

}  // namespace

std::unique_ptr<ResultWriter> mp4Writer() { return std::make_unique<NoWriter>(); }

}  // namespace merge
