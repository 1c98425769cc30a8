// The FLV layer on any bytes: the tag reader and the timeline join over inputs made of them, and
// AMF0. Whatever the bytes, nothing crashes or reads past what it was given (ASan), and what the
// join writes reads back strictly: an FLV header, whole tags whose size fields agree, an
// onMetaData first whose AMF0 parses, whose filesize is the result's size and whose keyframe
// index points at tags. With the reconnect bit, every later input begins with the tags of the
// one before from one of them on (a reconnect's repeat) before bytes of its own. An AMF0 value
// that parses is written, read back equal, and written again to the same bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "merge/amf0.h"
#include "merge/flv.h"
#include "merge/cut_hint.h"
#include "merge/timeline.h"
#include "tests/merge/stream_fakes.h"

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

const amf0::Value* property(const amf0::Value& object, const std::string& name) {
    for (const auto& [key, value] : object.properties) {
        if (key == name) return &value;
    }
    return nullptr;
}

void checkResult(const std::string& file) {
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    flv::FileHeader header;
    check(flv::parseFileHeader(data, file.size(), header) && header.dataOffset == 9, "file header");
    check(file.size() >= 13 && flv::readU32(data + 9) == 0, "first size field");
    std::set<int64_t> starts;
    size_t position = 13;
    std::string first;
    while (position < file.size()) {
        flv::TagHeader tag;
        check(position + 11 <= file.size() && flv::parseTagHeader(data + position, tag), "tag header");
        const size_t end = position + 11 + tag.dataSize;
        check(end + 4 <= file.size(), "tag within the file");
        check(flv::readU32(data + end) == 11 + tag.dataSize, "size field");
        if (starts.empty()) {
            check(tag.type == flv::kScript, "onMetaData first");
            first = file.substr(position + 11, tag.dataSize);
        }
        starts.insert(static_cast<int64_t>(position));
        position = end + 4;
    }
    amf0::Reader reader(first);
    amf0::Value name, metadata;
    check(reader.readValue(name) && name.text == "onMetaData" && reader.readValue(metadata), "onMetaData parses");
    const amf0::Value* size = property(metadata, "filesize");
    check(size && size->number == static_cast<double>(file.size()), "filesize");
    if (const amf0::Value* index = property(metadata, "keyframes"); index && index->type == amf0::Type::Object) {
        const amf0::Value* positions = property(*index, "filepositions");
        const amf0::Value* times = property(*index, "times");
        check(positions && times && positions->elements.size() == times->elements.size(), "index arrays");
        for (const amf0::Value& at : positions->elements) {
            check(starts.count(static_cast<int64_t>(at.number)) == 1, "index points at a tag");
        }
    }
}

void fuzzAmf0(const std::string& bytes) {
    amf0::Reader reader(bytes);
    amf0::Value value;
    const bool parsed = reader.readValue(value);
    amf0::Reader skipper(bytes);
    const bool skipped = skipper.skipValue();
    check(parsed == skipped, "skip agrees with read");
    if (!parsed) return;
    check(skipper.position() == reader.position(), "skip ends where read ends");
    amf0::Writer writer;
    writer.value(value);
    amf0::Reader again(writer.bytes());
    amf0::Value back;
    check(again.readValue(back) && again.remaining() == 0, "written value parses");
    check(back == value, "written value reads back equal");
    amf0::Writer rewriter;
    rewriter.value(back);
    check(rewriter.bytes() == writer.bytes(), "writing is stable");
}

// An FLV of whole tags made from the fuzzer's bytes, each followed by its size field or by a
// writer's habit, then damaged at a few places: bits flipped, bytes overwritten, a tail of zeros.
// The join's resynchronisation past damage and its judgement of habits get the fuzzer's time
// instead of waiting for it to find size fields that agree by chance.
std::string damagedFlv(FuzzedDataProvider& provider) {
    std::string file("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13);
    const uint8_t habit = provider.ConsumeIntegralInRange<uint8_t>(0, 3);
    const int tags = provider.ConsumeIntegralInRange(0, 60);
    uint32_t time = 0;
    for (int i = 0; i < tags && provider.remaining_bytes() > 0; ++i) {
        static constexpr uint8_t kTypes[] = {flv::kAudio, flv::kVideo, flv::kScript};
        flv::TagHeader header;
        header.type = kTypes[provider.ConsumeIntegralInRange(0, 2)];
        const std::string payload = provider.ConsumeRandomLengthString(96);
        header.dataSize = static_cast<uint32_t>(payload.size());
        time += provider.ConsumeIntegralInRange<uint32_t>(0, 80);
        header.timestamp = time;
        header.streamId = provider.ConsumeBool() ? 0 : 1;
        uint8_t bytes[11];
        flv::writeTagHeader(bytes, header);
        file.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
        file += payload;
        const uint32_t size = 11 + header.dataSize;
        const uint32_t fields[] = {size, size - 11, size + 4, 0};
        flv::writeU32(bytes, fields[habit]);
        file.append(reinterpret_cast<const char*>(bytes), 4);
    }
    const int damages = provider.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < damages && file.size() > 13; ++i) {
        const size_t at = provider.ConsumeIntegralInRange<size_t>(13, file.size() - 1);
        switch (provider.ConsumeIntegralInRange(0, 2)) {
        case 0:
            file[at] = static_cast<char>(file[at] ^ (1 << provider.ConsumeIntegralInRange(0, 7)));
            break;
        case 1:
            file[at] = static_cast<char>(provider.ConsumeIntegral<uint8_t>());
            break;
        default:
            std::fill(file.begin() + static_cast<std::ptrdiff_t>(at), file.end(), '\0');
            break;
        }
    }
    return file;
}

// The tags of `file` (an FLV file) from its tag number `from` on, up to the first that is not
// whole, each with its size field.
std::string repeatedTags(const std::string& file, size_t from) {
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    flv::FileHeader header;
    if (!flv::parseFileHeader(data, file.size(), header) || header.dataOffset + 4 > file.size()) return std::string();
    size_t position = header.dataOffset + 4, start = position;
    for (size_t n = 0;; ++n) {
        if (n == from) start = position;
        flv::TagHeader tag;
        if (position + 11 > file.size() || !flv::parseTagHeader(data + position, tag)) break;
        if (position + 11 + tag.dataSize + 4 > file.size()) break;
        position += 11 + tag.dataSize + 4;
    }
    return start < position ? file.substr(start, position - start) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    const uint8_t mode = provider.ConsumeIntegral<uint8_t>();
    const int count = 1 + (mode & 3);
    // With the bit set every input gets a sound header, so the fuzzer spends its time on tags.
    const bool header = (mode & 4) != 0;
    const bool reconnect = (mode & 8) != 0;
    const bool damaged = (mode & 16) != 0;

    fakes::MemoryFiles files;
    std::vector<std::string> inputs;
    for (int i = 0; i < count; ++i) {
        const size_t repeatFrom = provider.ConsumeIntegral<uint8_t>();
        std::string bytes;
        if (damaged) {
            bytes = damagedFlv(provider);
        } else {
            bytes = i + 1 < count ? provider.ConsumeRandomLengthString(4096) : provider.ConsumeRemainingBytesAsString();
        }
        // A reconnect's repeat of the input before comes first among the tags.
        if (reconnect && i > 0) bytes.insert(damaged ? 13 : 0, repeatedTags(files.files[inputs.back()], repeatFrom));
        if (header && !damaged) bytes = std::string("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13) + bytes;
        fuzzAmf0(bytes);
        const std::string name = "\\" + std::to_string(i);
        files.files[name] = bytes;
        inputs.push_back(name);
        const bool clean = merge::tagStartsAtCut(std::string_view(bytes).substr(0, merge::kCutHeadSize),
                                                 static_cast<int64_t>(bytes.size()));
        (void)clean;
    }
    fakes::LoggingReport report;
    const merge::TimelineOutcome outcome = merge::joinTimeline(files, inputs, "\\all.flv", report);
    if (outcome == merge::TimelineOutcome::Joined) {
        checkResult(files.files["\\all.flv"]);
    } else {
        check(files.files.count("\\all.flv") == 0, "no output after a failure");
    }
    merge::firstBrokenCut(files, inputs, "\\all.flv");
    return 0;
}
