/*
 * Builds the seam report in two forms from the same events: a one-line text per input and a single
 * JSON object. seamEvent looks up an event's entry in the event table, words it in English and
 * pairs its numbers with the names the entry gives them. seamLine joins an input's messages from a
 * given index on, so a caller can print only what is new. jsonReport writes the whole report,
 * passing every string through a UTF-8 check first so that bytes in another encoding cannot break
 * the JSON.
 */
#include "cli/seam_report.h"

#include <cstdio>
#include <iterator>

#include "cli/host.h"
#include "merge/report_text.h"
#include "texts/flvjoin.h"

namespace cli {

namespace {

std::string text(const char* gbk) { return programText(gbk); }
std::string number(int64_t value) { return std::to_string(value); }

// The length of the well-formed UTF-8 sequence at `at`, or 0 (overlong forms, surrogates and
// code points past U+10FFFF are not well formed).
size_t utf8Length(const std::string& text, size_t at) {
    // Reads past the end as 0, which no trail check accepts, so a sequence cut off at the end of
    // the text is not well formed: "\xe2\x82" at the end gives 0.
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(at);
    if (lead < 0x80) return 1;
    const auto trail = [&](size_t i, unsigned low = 0x80, unsigned high = 0xbf) { return byte(i) >= low && byte(i) <= high; };
    if (lead >= 0xc2 && lead <= 0xdf) return trail(at + 1) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        // After E0 the second byte must be A0..BF, which rules out overlong forms; after ED it
        // must be 80..9F, which rules out the surrogates D800..DFFF.
        const unsigned low = lead == 0xe0 ? 0xa0 : 0x80, high = lead == 0xed ? 0x9f : 0xbf;
        return trail(at + 1, low, high) && trail(at + 2) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        // After F0 the second byte must be 90..BF (no overlong forms); after F4 it must be 80..8F,
        // so nothing past U+10FFFF passes. C0, C1, F5..FF and a stray trail byte all fall through
        // to 0.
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

SeamEvent seamEvent(texts::Event event, std::initializer_list<int64_t> numbers, const std::string& reason) {
    const texts::EventText& entry = texts::eventText(event);
    // The English wordings are ASCII: their bytes are UTF-8 as they are, and so is the reason.
    SeamEvent told{event, entry.kind, {}, merge::eventWords(event, merge::Language::English, numbers, reason)};
    size_t index = 0;
    for (const int64_t value : numbers) {
        // A number is given a JSON name only while the entry still has a name at that position and
        // the name is not null. Other numbers still reach the wording, but they are left out of
        // the JSON fields.
        if (index < std::size(entry.numbers) && entry.numbers[index]) told.numbers.emplace_back(entry.numbers[index], value);
        ++index;
    }
    return told;
}

std::string seamLine(const InputSeams& input, size_t from) {
    std::string line;
    // A `from` at or past the end gives an empty line. The separator goes before every event but
    // the first one told.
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
    // The size field is omitted while it is negative, which is the default of -1 when no output
    // was written.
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
    // With no inputs the array closes on the same line as "[]"; otherwise each input is on its own
    // line, indented two spaces, and the bracket closes on a new line.
    out += report.inputs.empty() ? "]}\n" : "\n]}\n";
    return out;
}

}  // namespace cli
