/*
 * Fills a catalogue entry's wording with its numbers and the reason by walking the text byte by
 * byte, and turns progress into a percentage; placeholderValue finds a placeholder's number by its
 * position among the entry's names.
 */
#include "merge/report_text.h"

#include <iterator>

namespace merge {

namespace {

// The number the placeholder `name` stands for: one of the entry's, or one less ("{to-1}").
int64_t placeholderValue(const texts::EventText& entry, std::string name, std::initializer_list<int64_t> numbers) {
    // A trailing "-1" is cut off and subtracted after the lookup: "{to-1}" with to = 5 gives 4; a
    // name the entry lacks gives 0, or -1 with the suffix.
    int64_t less = 0;
    if (name.size() > 2 && name.compare(name.size() - 2, 2, "-1") == 0) {
        less = 1;
        name.resize(name.size() - 2);
    }
    size_t index = 0;
    for (const int64_t value : numbers) {
        if (index < std::size(entry.numbers) && entry.numbers[index] && name == entry.numbers[index]) return value - less;
        ++index;
    }
    return -less;
}

}  // namespace

std::string eventWords(texts::Event event, Language language, std::initializer_list<int64_t> numbers,
                       const std::string& reason) {
    const texts::EventText& entry = texts::eventText(event);
    const std::string wording = language == Language::Chinese ? entry.chinese : entry.english;
    std::string words;
    for (size_t at = 0; at < wording.size();) {
        const auto byte = static_cast<unsigned char>(wording[at]);
        // A GBK character's second byte may have a brace's value: the pair is copied whole.
        if (byte >= 0x81 && at + 1 < wording.size()) {
            words.append(wording, at, 2);
            at += 2;
            continue;
        }
        // A '{' with no '}' after it anywhere is copied as plain text.
        const size_t close = byte == '{' ? wording.find('}', at) : std::string::npos;
        if (close == std::string::npos) {
            words += wording[at++];
            continue;
        }
        const std::string name = wording.substr(at + 1, close - at - 1);
        words += name == "reason" ? reason : std::to_string(placeholderValue(entry, name, numbers));
        at = close + 1;
    }
    return words;
}

int64_t percentDone(int64_t done, int64_t total) {
    if (total <= 0 || done >= total) return 100;
    // Done 1 of 3 gives 100 / 3 = 33, rounded down; a negative done gives 0.
    return done > 0 ? done * 100 / total : 0;
}

}  // namespace merge
