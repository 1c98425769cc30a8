// The timeline join's report as the user and a script read it: one line per input, and JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/seam_report.h"

namespace {

using cli::InputSeams;
using cli::SeamEvent;

TEST(SeamLine, AnInputsEventsOnOneLineTheByteRangesAsTheUserCountsThem) {
    struct Case {
        std::vector<SeamEvent> events;
        const char* line;
    } cases[] = {
        {{cli::emptyInputEvent(0)}, "holds no tag (0 bytes): adds nothing"},
        // The range ends before its `to`: the first byte kept again.
        {{cli::damageSkippedEvent(40723, 40833), cli::streamIdsEvent(12)},
         "damaged: bytes 40723 to 40832 left out, up to the next whole tag; "
         "12 tag(s) with a StreamID other than 0 written with 0"},
        {{cli::grewEvent(1000, 5000)}, "grew while it was joined: its first 1000 bytes are joined, it holds 5000 now"},
        {{cli::backPointersEvent(13), cli::emptyTagsEvent(2)},
         "every previous-tag-size from byte 13 on is off the same way (a writer's habit): its tags are kept; "
         "2 audio or video tag(s) without data left out: they stop some players"},
        {{cli::truncatedEvent(99)}, "damaged from byte 99 on: the whole tags before it are joined, the rest is left out"},
    };
    for (const Case& c : cases) {
        InputSeams input;
        input.events = c.events;
        EXPECT_EQ(cli::seamLine(input), c.line);
    }
}

TEST(SeamLine, WhatTheEngineCountsPastTheFirstFewIsOnePart) {
    InputSeams input;
    for (int i = 0; i < 3; ++i) input.events.push_back(cli::damageSkippedEvent(100 * i + 10, 100 * i + 20));
    input.events.push_back(cli::truncatedEvent(900));
    input.events.push_back(cli::moreDamageEvent(4, 40));
    input.events.push_back(cli::jumpEvent(1000, 1960, 0));
    input.events.push_back(cli::moreJumpsEvent(2));
    EXPECT_EQ(cli::seamLine(input),
              "damaged: bytes 10 to 19 left out, up to the next whole tag; "
              "damaged: bytes 110 to 119 left out, up to the next whole tag; "
              "damaged: bytes 210 to 219 left out, up to the next whole tag; "
              "damaged from byte 900 on: the whole tags before it are joined, the rest is left out; "
              "4 more damaged stretch(es) left out; "
              "timestamps jump from 1960 ms to 0 ms at byte 1000: joined there as between two files; "
              "2 more jump(s) in its timestamps, each joined there as between two files");
    cli::JoinReport report;
    report.inputs = {InputSeams{"/v/b.flv", true, {cli::moreDamageEvent(4, 40), cli::moreJumpsEvent(2)}}};
    EXPECT_NE(cli::jsonReport(report).find("{\"kind\": \"damage_skipped_more\", \"count\": 4, \"bytes\": 40, "
                                           "\"message\": \"4 more damaged stretch(es) left out\"}, "
                                           "{\"kind\": \"jumps_more\", \"count\": 2, \"message\": "),
              std::string::npos);
}

TEST(JsonReport, EveryInputWithItsEventsTheirNumbersAndTheirLines) {
    cli::JoinReport report;
    report.output = "/v/all.flv";
    report.result = "joined";
    report.size = 12345;
    InputSeams clean, damaged, empty;
    clean.path = "/v/a \"1\".flv";
    damaged.path = "C:\\v\\b.flv";
    damaged.events = {cli::damageSkippedEvent(40, 60)};
    empty.path = "/v/c.flv";
    empty.joined = false;
    empty.events = {cli::emptyInputEvent(13)};
    report.inputs = {clean, damaged, empty};
    EXPECT_EQ(cli::jsonReport(report),
              "{\"version\": 1, \"output\": \"/v/all.flv\", \"result\": \"joined\", \"exit\": 0, \"size\": 12345, \"inputs\": [\n"
              "  {\"path\": \"/v/a \\\"1\\\".flv\", \"joined\": true, \"events\": []},\n"
              "  {\"path\": \"C:\\\\v\\\\b.flv\", \"joined\": true, \"events\": [{\"kind\": \"damage_skipped\", \"from\": 40, "
              "\"to\": 60, \"message\": \"damaged: bytes 40 to 59 left out, up to the next whole tag\"}]},\n"
              "  {\"path\": \"/v/c.flv\", \"joined\": false, \"events\": [{\"kind\": \"empty\", \"size\": 13, "
              "\"message\": \"holds no tag (13 bytes): adds nothing\"}]}\n"
              "]}\n");
    report.inputs.clear();
    report.result = "refused";
    report.exitCode = 2;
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
        report.output = c.path;
        report.result = "joined";
        EXPECT_EQ(cli::jsonReport(report), std::string("{\"version\": 1, \"output\": ") + c.json +
                                               ", \"result\": \"joined\", \"exit\": 0, \"inputs\": []}\n")
            << c.what;
    }
}

}  // namespace
