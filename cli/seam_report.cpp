#include "cli/seam_report.h"

#include <cstdio>

#include "cli/host.h"
#include "texts/flvjoin.h"

namespace cli {

namespace {

std::string text(const char* gbk) { return programText(gbk); }
std::string number(int64_t value) { return std::to_string(value); }

std::string stretch(const SeamEvent& event) {
    // The line says the last byte left out; the event, as JSON, the first byte after it.
    return number(event.numbers[0].second) + text(texts::kTimelineSkippedTo) + number(event.numbers[1].second - 1);
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 (overlong forms, surrogates and
// code points past U+10FFFF are not well formed).
size_t utf8Length(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(at);
    if (lead < 0x80) return 1;
    const auto trail = [&](size_t i, unsigned low = 0x80, unsigned high = 0xbf) { return byte(i) >= low && byte(i) <= high; };
    if (lead >= 0xc2 && lead <= 0xdf) return trail(at + 1) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        const unsigned low = lead == 0xe0 ? 0xa0 : 0x80, high = lead == 0xed ? 0x9f : 0xbf;
        return trail(at + 1, low, high) && trail(at + 2) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        const unsigned low = lead == 0xf0 ? 0x90 : 0x80, high = lead == 0xf4 ? 0x8f : 0xbf;
        return trail(at + 1, low, high) && trail(at + 2) && trail(at + 3) ? 4 : 0;
    }
    return 0;
}

// A JSON string; a byte that is no part of well-formed UTF-8 (a file name in another encoding)
// becomes U+FFFD, so that the report stays JSON every parser reads.
void appendJsonString(std::string& out, const std::string& value) {
    out += '"';
    for (size_t at = 0; at < value.size();) {
        const char c = value[at];
        const auto byte = static_cast<unsigned char>(c);
        const size_t length = utf8Length(value, at);
        if (length == 0) {
            out += "\\ufffd";
            ++at;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out.append(value, at, length);
        }
        at += length;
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

SeamEvent moreJumpsEvent(int64_t count) {
    return {"jumps_more", {{"count", count}}, number(count) + text(texts::kTimelineJumpsMore)};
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

SeamEvent moreDamageEvent(int64_t count, int64_t bytes) {
    return {"damage_skipped_more", {{"count", count}, {"bytes", bytes}}, number(count) + text(texts::kTimelineSkippedMore)};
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
    for (size_t index = from; index < input.events.size(); ++index) {
        if (index > from) line += text(texts::kTimelineSeparator);
        line += input.events[index].message;
    }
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
