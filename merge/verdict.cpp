#include "merge/verdict.h"

#include <utility>

namespace merge {

namespace {

// A script payload's first bytes that name its event: the string marker, the length and
// "onMetaData".
constexpr size_t kNameHead = 13;

}  // namespace

void Judge::beginInput(const Repeat& repeat) {
    repeated_[kAudioIndex] = repeat.frames[kAudioIndex];
    repeated_[kVideoIndex] = repeat.frames[kVideoIndex];
}

Verdict Judge::verdict(const Tag& tag, TagCursor& cursor) {
    Verdict verdict;
    if (tag.info.stream != flv::Stream::Script && tag.header.dataSize == 0) {
        // GStreamer's flvdemux stops reading at one; it plays nothing anyway.
        verdict.fate = Verdict::Fate::Drop;
        verdict.empty = true;
        return verdict;
    }
    // A reconnect's repeat of what came before is shown once.
    if (repeatable(tag) && repeated_[streamIndex(tag.info.stream)] > 0) {
        --repeated_[streamIndex(tag.info.stream)];
        verdict.fate = Verdict::Fate::Drop;
        return verdict;
    }
    switch (tag.info.role) {
    case flv::TagRole::Script: {
        // Only the name is needed: the first input's onMetaData reaches the result through the
        // template, read apart.
        std::string head;
        if (!cursor.head(tag, kNameHead, head)) verdict.fate = Verdict::Fate::ReadError;
        else if (flv::namesOnMetaData(head)) verdict.fate = Verdict::Fate::Drop;
        return verdict;
    }
    case flv::TagRole::SequenceEnd:
        // A player that meets the end of a sequence between inputs stops there; at the very end
        // it adds nothing but a tag that claims to be a keyframe and shows no picture.
        verdict.fate = Verdict::Fate::Drop;
        return verdict;
    case flv::TagRole::DecoderConfig: {
        const int stream = streamIndex(tag.info.stream);
        verdict.codecChanged = noteCodec(tag, stream);
        if (tag.header.dataSize > kLargestConfig) {
            haveConfig_[stream] = false;
            return verdict;
        }
        std::string config;
        if (!cursor.payload(tag, config)) {
            verdict.fate = Verdict::Fate::ReadError;
        } else if (haveConfig_[stream] && config == config_[stream]) {
            verdict.fate = Verdict::Fate::Drop;
        } else {
            haveConfig_[stream] = true;
            config_[stream] = std::move(config);
        }
        return verdict;
    }
    case flv::TagRole::Frame:
        if (!tag.header.filtered) {
            verdict.codecChanged = noteCodec(tag, streamIndex(tag.info.stream));
        }
        return verdict;
    }
    return verdict;
}

// True when the codec differs from the one in force.
bool Judge::noteCodec(const Tag& tag, int stream) {
    const bool changed = haveCodec_[stream] && !flv::sameCodec(tag.info.stream, codec_[stream], tag.info.codec);
    haveCodec_[stream] = true;
    codec_[stream] = tag.info.codec;
    return changed;
}

}  // namespace merge
