#include "cli/seam_report.h"

#include <cstdio>

#include "cli/host.h"
#include "texts/flvjoin.h"

namespace cli {

namespace {

// Damaged stretches named in a line; the rest are counted.
constexpr size_t kNamedStretches = 3;

std::string text(const char* gbk) { return programText(gbk); }
std::string number(int64_t value) { return std::to_string(value); }

std::string stretch(const SeamEvent& event) {
    // The line says the last byte left out; the event, as JSON, the first byte after it.
    return number(event.numbers[0].second) + text(texts::kTimelineSkippedTo) + number(event.numbers[1].second - 1);
}

void appendJsonString(std::string& out, const std::string& value) {
    out += '"';
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

SeamEvent offsetEvent(int64_t ms) {
    return {"offset", {{"ms", ms}}, text(texts::kTimelineMoved) + number(ms) + text(texts::kTimelineMovedRest)};
}

SeamEvent gapClosedEvent(int64_t ms) {
    return {"gap_closed", {{"ms", ms}}, text(texts::kTimelineGapClosed) + number(ms) + text(texts::kTimelineGapClosedRest)};
}

SeamEvent jumpEvent(int64_t offset, int64_t fromMs, int64_t toMs) {
    return {"jump", {{"at", offset}, {"from_ms", fromMs}, {"to_ms", toMs}},
            text(texts::kTimelineJumpFrom) + number(fromMs) + text(texts::kTimelineJumpTo) + number(toMs) +
                text(texts::kTimelineJumpAt) + number(offset) + text(texts::kTimelineJumpRest)};
}

SeamEvent overlapEvent(int64_t ms, int64_t tags, int64_t bytes) {
    return {"overlap_dropped", {{"ms", ms}, {"tags", tags}, {"bytes", bytes}},
            text(texts::kTimelineOverlap) + number(ms) + text(texts::kTimelineOverlapTags) + number(tags) +
                text(texts::kTimelineOverlapBytes) + number(bytes) + text(texts::kTimelineOverlapRest)};
}

SeamEvent emptyInputEvent(int64_t size) {
    return {"empty", {{"size", size}}, text(texts::kTimelineEmpty) + number(size) + text(texts::kTimelineEmptyRest)};
}

SeamEvent damageSkippedEvent(int64_t from, int64_t to) {
    SeamEvent event{"damage_skipped", {{"from", from}, {"to", to}}, std::string()};
    event.message = text(texts::kTimelineSkipped) + stretch(event) + text(texts::kTimelineSkippedRest);
    return event;
}

SeamEvent truncatedEvent(int64_t offset) {
    return {"truncated", {{"from", offset}},
            text(texts::kTimelineDamagedAt) + number(offset) + text(texts::kTimelineDamagedRest)};
}

SeamEvent backPointersEvent(int64_t offset) {
    return {"back_pointers", {{"from", offset}}, text(texts::kTimelineHabit) + number(offset) + text(texts::kTimelineHabitRest)};
}

SeamEvent emptyTagsEvent(int64_t count) {
    return {"tags_dropped", {{"count", count}}, number(count) + text(texts::kTimelineEmptyTags)};
}

SeamEvent streamIdsEvent(int64_t count) {
    return {"stream_id_zeroed", {{"count", count}}, number(count) + text(texts::kTimelineStreamIds)};
}

SeamEvent grewEvent(int64_t joined, int64_t size) {
    return {"grew", {{"joined", joined}, {"size", size}},
            text(texts::kTimelineGrew) + number(joined) + text(texts::kTimelineGrewHolds) + number(size) +
                text(texts::kTimelineGrewRest)};
}

SeamEvent codecChangeEvent(bool video) {
    return {"codec_change", {}, text(video ? texts::kTimelineVideoCodec : texts::kTimelineAudioCodec)};
}

SeamEvent notFlvEvent() { return {"not_flv", {}, text(texts::kTimelineNotFlv)}; }
SeamEvent unreadableEvent(const std::string& reason) { return {"unreadable", {}, reason}; }
SeamEvent outputItselfEvent() { return {"output_itself", {}, text(texts::kCliOutputItself)}; }
SeamEvent changedEvent() { return {"changed", {}, text(texts::kTimelineChanged)}; }

std::string seamLine(const InputSeams& input, size_t from) {
    std::string line;
    size_t stretches = 0, unnamed = 0;
    auto add = [&](const std::string& part) { line += (line.empty() ? std::string() : text(texts::kTimelineSeparator)) + part; };
    for (size_t index = from; index < input.events.size(); ++index) {
        const SeamEvent& event = input.events[index];
        if (event.kind != "damage_skipped") {
            add(event.message);
        } else if (stretches++ < kNamedStretches) {
            add(event.message);
        } else {
            ++unnamed;
        }
    }
    if (unnamed > 0) add(number(static_cast<int64_t>(unnamed)) + text(texts::kTimelineSkippedMore));
    return line;
}

std::string jsonReport(const JoinReport& report) {
    std::string out = "{\"version\": 1, \"output\": ";
    appendJsonString(out, report.output);
    out += ", \"result\": ";
    appendJsonString(out, report.result);
    out += ", \"exit\": " + number(report.exitCode);
    if (report.size >= 0) out += ", \"size\": " + number(report.size);
    out += ", \"inputs\": [";
    for (size_t i = 0; i < report.inputs.size(); ++i) {
        const InputSeams& input = report.inputs[i];
        out += i == 0 ? "\n  {\"path\": " : ",\n  {\"path\": ";
        appendJsonString(out, input.path);
        out += std::string(", \"joined\": ") + (input.joined ? "true" : "false") + ", \"events\": [";
        for (size_t e = 0; e < input.events.size(); ++e) {
            const SeamEvent& event = input.events[e];
            out += e == 0 ? "{\"kind\": " : ", {\"kind\": ";
            appendJsonString(out, event.kind);
            for (const auto& [name, value] : event.numbers) out += ", \"" + name + "\": " + number(value);
            out += ", \"message\": ";
            appendJsonString(out, event.message);
            out += "}";
        }
        out += "]}";
    }
    out += report.inputs.empty() ? "]}\n" : "\n]}\n";
    return out;
}

}  // namespace cli
