// What the timeline join did to each input, kept as the engine tells it: the console prints one
// line per input that needed anything, and --report=json writes the same for scripts. An event is
// made here from what the engine tells (its kind as JSON names it, its numbers, its words); the
// lines and the JSON are made from the events alone, their kinds, numbers and words from the one
// catalogue of events.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "texts/events.h"

namespace cli {

struct SeamEvent {
    texts::Event event;
    std::string kind;  // as JSON names it: "damage_skipped", "empty", ...
    std::vector<std::pair<std::string, int64_t>> numbers;
    std::string message;  // UTF-8
};

// An event the engine tells of an input, its numbers in the catalogue's order (texts/events.h);
// `reason`, the system's text for an error, in UTF-8.
SeamEvent seamEvent(texts::Event event, std::initializer_list<int64_t> numbers = {},
                    const std::string& reason = std::string());

struct InputSeams {
    std::string path;  // as the user knows it, UTF-8
    bool joined = true;  // it adds to the result (not refused, not empty, not the output itself)
    std::vector<SeamEvent> events;
};

// What follows "flvjoin: path: " for an input's events from `from` on: their messages joined by
// "; ". Of many damaged stretches, the first few are named and the rest counted.
std::string seamLine(const InputSeams& input, size_t from = 0);

struct JoinReport {
    std::string output;  // as the user knows it
    std::string result;  // "joined", "refused", "failed" or "interrupted"
    int exitCode = 0;
    int64_t size = -1;   // of the output, when one was written
    std::vector<InputSeams> inputs;
};

// The report as one JSON object, for --report=json.
std::string jsonReport(const JoinReport& report);

}  // namespace cli
