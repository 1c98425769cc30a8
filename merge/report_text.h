// What both front ends tell of a join in words and figures: an event of the catalogue
// (texts/events.h) with its numbers and the system's reason put in, and the share of the result
// written.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "texts/events.h"

namespace merge {

enum class Language { Chinese, English };

// `numbers` in the order of the entry's names; a name without a number reads as 0.
std::string eventWords(texts::Event event, Language language, std::initializer_list<int64_t> numbers = {},
                       const std::string& reason = std::string());

// The share of `total` that `done` is, in percent, rounded down: 100 for nothing to do, never more
// than 100 (an input that grew meanwhile adds more than it was measured at).
int64_t percentDone(int64_t done, int64_t total);

}  // namespace merge
