// What the timeline join did to each input, kept as the engine tells it: the console prints one
// line per input that needed anything, and --report=json writes the same for scripts. An event is
// made here from what the engine tells (its kind as JSON names it, its numbers, its words); the
// lines and the JSON are made from the events alone.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cli {

struct SeamEvent {
    std::string kind;  // as JSON names it: "damage_skipped", "empty", ...
    std::vector<std::pair<std::string, int64_t>> numbers;
    std::string message;  // UTF-8
};

// One event per thing the engine tells of an input: how its timeline follows the one before,
SeamEvent offsetEvent(int64_t ms);
SeamEvent gapClosedEvent(int64_t ms);
SeamEvent jumpEvent(int64_t offset, int64_t fromMs, int64_t toMs);
SeamEvent moreJumpsEvent(int64_t count);  // past the ones the engine names
SeamEvent overlapEvent(int64_t ms, int64_t tags, int64_t bytes);
// and what was mended in it or left out of it.
SeamEvent emptyInputEvent(int64_t size);
SeamEvent damageSkippedEvent(int64_t from, int64_t to);
SeamEvent moreDamageEvent(int64_t count, int64_t bytes);  // past the ones the engine names
SeamEvent truncatedEvent(int64_t offset);
SeamEvent backPointersEvent(int64_t offset);
SeamEvent emptyTagsEvent(int64_t count);
SeamEvent streamIdsEvent(int64_t count);
SeamEvent grewEvent(int64_t joined, int64_t size);
SeamEvent codecChangeEvent(bool video);
SeamEvent notFlvEvent();
SeamEvent unreadableEvent(const std::string& reason);
SeamEvent outputItselfEvent();
SeamEvent changedEvent();

struct InputSeams {
    std::string path;  // as the user knows it, UTF-8
    bool joined = true;  // it adds to the result (not refused, not empty, not the output itself)
    std::vector<SeamEvent> events;
};

// What follows "flvjoin: path: " for an input's events from `from` on: their messages joined by
// "; ". The engine names a few events of each kind and counts the rest, so the line stays short.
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
