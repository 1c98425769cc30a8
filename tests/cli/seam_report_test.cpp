// The timeline join's report as the user and a script read it: one line per input, and JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/seam_report.h"

namespace {

using texts::Event;

using cli::InputSeams;
using cli::SeamEvent;

// Each case gives one input its events and expects the whole line seamLine makes of them: several
// events of one input come out in their order, parted by "; ".
TEST(SeamLine, AnInputsEventsOnOneLineTheByteRangesAsTheUserCountsThem) {
    struct Case {
        std::vector<SeamEvent> events;
        const char* line;
    } cases[] = {
        {{cli::seamEvent(Event::Empty, {0})}, "holds no tag (0 bytes): adds nothing"},
        // The range ends before its `to`: the first byte kept again.
        {{cli::seamEvent(Event::DamageSkipped, {40723, 40833}), cli::seamEvent(Event::StreamIds, {12})},
         "damaged: bytes 40723 to 40832 left out, up to the next whole tag; "
         "12 tag(s) with a StreamID other than 0 written with 0"},
        {{cli::seamEvent(Event::Grew, {1000, 5000})}, "grew while it was joined: its first 1000 bytes are joined, it holds 5000 now"},
        {{cli::seamEvent(Event::BackPointers, {13}), cli::seamEvent(Event::EmptyTags, {2})},
         "every previous-tag-size from byte 13 on is off the same way (a writer's habit): its tags are kept; "
         "2 audio or video tag(s) without data left out: they stop some players"},
        {{cli::seamEvent(Event::Truncated, {99})}, "damaged from byte 99 on: the whole tags before it are joined, the rest is left out"},
    };
    for (const Case& c : cases) {
        InputSeams input;
        input.events = c.events;
        // Only the events matter to the line here: path and joined keep their defaults.
        EXPECT_EQ(cli::seamLine(input), c.line);
    }
}

// The join names the first few damaged stretches and jumps of a file and counts the rest: the
// line and the JSON say the counts as told.
TEST(SeamLine, TheCountsPastTheNamedStretchesAndJumpsAreSaidAsTold) {
    InputSeams input;
    // The named stretches are 10 to 20, 110 to 120 and 210 to 220. Each is said with its last byte
    // as to minus one, so 20 is said as 19.
    for (int i = 0; i < 3; ++i) input.events.push_back(cli::seamEvent(Event::DamageSkipped, {100 * i + 10, 100 * i + 20}));
    // The count and byte total {4, 40} are said just as given, not worked out from the named
    // stretches.
    input.events.push_back(cli::seamEvent(Event::DamageMore, {4, 40}));
    // JumpsMore carries only a count.
    input.events.push_back(cli::seamEvent(Event::JumpsMore, {2}));
    EXPECT_EQ(cli::seamLine(input),
              "damaged: bytes 10 to 19 left out, up to the next whole tag; "
              "damaged: bytes 110 to 119 left out, up to the next whole tag; "
              "damaged: bytes 210 to 219 left out, up to the next whole tag; "
              "4 more damaged stretch(es) left out (40 bytes); "
              "2 more jump(s) in its timestamps, each joined there as between two files");
    cli::JoinReport report;
    // Braces fill path, joined and events in that order.
    report.inputs = {InputSeams{"/v/b.flv", true, {cli::seamEvent(Event::DamageMore, {4, 40}), cli::seamEvent(Event::JumpsMore, {2})}}};
    // A search rather than a full match checks just the JSON of the two count events. The jumps
    // message is matched only up to its key.
    EXPECT_NE(cli::jsonReport(report).find("{\"kind\": \"damage_skipped_more\", \"count\": 4, \"bytes\": 40, "
                                           "\"message\": \"4 more damaged stretch(es) left out (40 bytes)\"}, "
                                           "{\"kind\": \"jumps_more\", \"count\": 2, \"message\": "),
              std::string::npos)
        << cli::jsonReport(report);
}

TEST(JsonReport, EveryInputWithItsEventsTheirNumbersAndTheirLines) {
    cli::JoinReport report;
    report.output = "/v/all.flv";
    report.result = "joined";
    report.size = 12345;
    // clean has no events and never sets joined, yet the expected JSON shows it joined, so joined
    // starts true.
    InputSeams clean, damaged, empty;
    // The quotes in this path must come out escaped as \", and the backslashes of the next path
    // doubled.
    clean.path = "/v/a \"1\".flv";
    damaged.path = "C:\\v\\b.flv";
    damaged.events = {cli::seamEvent(Event::DamageSkipped, {40, 60})};
    empty.path = "/v/c.flv";
    empty.joined = false;
    // The Empty event's one number is the file's size, written as "size" in the JSON and in bytes
    // in the message.
    empty.events = {cli::seamEvent(Event::Empty, {13})};
    report.inputs = {clean, damaged, empty};
    // Each input takes its own line, indented by two spaces, with a newline after the last and
    // after the closing brace.
    EXPECT_EQ(cli::jsonReport(report),
              "{\"version\": 1, \"output\": \"/v/all.flv\", \"result\": \"joined\", \"exit\": 0, \"size\": 12345, \"inputs\": [\n"
              "  {\"path\": \"/v/a \\\"1\\\".flv\", \"joined\": true, \"events\": []},\n"
              "  {\"path\": \"C:\\\\v\\\\b.flv\", \"joined\": true, \"events\": [{\"kind\": \"damage_skipped\", \"from\": 40, "
              "\"to\": 60, \"message\": \"damaged: bytes 40 to 59 left out, up to the next whole tag\"}]},\n"
              "  {\"path\": \"/v/c.flv\", \"joined\": false, \"events\": [{\"kind\": \"empty\", \"size\": 13, "
              "\"message\": \"holds no tag (13 bytes): adds nothing\"}]}\n"
              "]}\n");
    // The same report is reused with no inputs, so "inputs" becomes an empty list.
    report.inputs.clear();
    report.result = "refused";
    report.exitCode = 2;
    // A size of -1 leaves the "size" key out, while "exit" follows exitCode, which was 0 above.
    report.size = -1;
    EXPECT_EQ(cli::jsonReport(report),
              "{\"version\": 1, \"output\": \"/v/all.flv\", \"result\": \"refused\", \"exit\": 2, \"inputs\": []}\n");
}

TEST(JsonReport, NamesThatAreNotUtf8StayValidJson) {
    struct Case {
        const char* what;
        std::string path;
        const char* json;  // the path as the report writes it
    };
    const Case cases[] = {
        {"UTF-8 kept as it is", "/v/\xe8\xa7\x86\xe9\xa2\x91 \xf0\x9f\x8e\xac.flv", "\"/v/\xe8\xa7\x86\xe9\xa2\x91 \xf0\x9f\x8e\xac.flv\""},
        {"a GBK name: each byte that fits no sequence", "/v/\xca\xd3.flv", "\"/v/\\ufffd\\ufffd.flv\""},
        {"a sequence cut short at the end", "/v/a\xe8\xa7", "\"/v/a\\ufffd\\ufffd\""},
        {"an overlong slash", "/v/\xc0\xaf.flv", "\"/v/\\ufffd\\ufffd.flv\""},
        {"a surrogate", "/v/\xed\xa0\x80.flv", "\"/v/\\ufffd\\ufffd\\ufffd.flv\""},
        {"past U+10FFFF", "/v/\xf4\x90\x80\x80", "\"/v/\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"a control character", std::string("/v/\x01\x7f", 5), "\"/v/\\u0001\x7f\""},
    };
    for (const Case& c : cases) {
        cli::JoinReport report;
        // Only output holds the path. The expected text has no "size" key, so a new report's size
        // leaves it out.
        report.output = c.path;
        report.result = "joined";
        EXPECT_EQ(cli::jsonReport(report), std::string("{\"version\": 1, \"output\": ") + c.json +
                                               ", \"result\": \"joined\", \"exit\": 0, \"inputs\": []}\n")
            << c.what;
    }
}

}  // namespace
