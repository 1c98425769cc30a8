// The drop target's decisions for any keys, allowed effects and dropped paths.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/drop_rules.h"

namespace {

// Aborting turns a broken rule into a crash that the fuzzer records and keeps.
void check(bool holds) {
    if (!holds) std::abort();
}

// Bits 1, 2 and 4 of allowed mean copy, move and link. With no keys, the first allowed one in that
// order wins, so allowed 6 gives move.
void checkEffect(bool ctrl, bool shift, unsigned long allowed) {
    const ui::DropEffect effect = ui::dragEffect(ctrl, shift, allowed);
    const bool copy = allowed & 1, move = allowed & 2, link = allowed & 4;
    ui::DropEffect expected = ui::kEffectNone;
    if (ctrl && shift) {
        expected = ui::kEffectNone;  // a link is asked for and never given
    } else if (ctrl) {
        expected = copy ? ui::kEffectCopy : ui::kEffectNone;
    } else if (shift) {
        expected = move ? ui::kEffectMove : ui::kEffectNone;
    } else {
        expected = copy ? ui::kEffectCopy : move ? ui::kEffectMove : link ? ui::kEffectLink : ui::kEffectNone;
    }
    check(effect == expected);
    check(effect == ui::kEffectNone || (allowed & effect) != 0);
    const ui::DropEffect reported = ui::reportedDropEffect(effect);
    // The reported effect turns a move into none and passes every other effect through unchanged.
    check(reported == (effect == ui::kEffectMove ? ui::kEffectNone : effect));
}

void checkText(const std::vector<std::string>& paths) {
    const std::string text = ui::dropText(paths);
    if (paths.size() == 1) {
        check(text == paths.front());
        return;
    }
    // Several paths (or none): the text splits at CR LF back into the paths, each one closed.
    std::vector<std::string> split;
    size_t start = 0;
    // Each CR LF ends one piece, and the next piece starts just past it.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        split.push_back(text.substr(start, end - start));
    }
    // The text must end right after a CR LF, so the last path is closed too. No paths give empty
    // text.
    check(start == text.size());
    bool plain = true;
    for (const std::string& path : paths) plain = plain && path.find_first_of("\r\n") == std::string::npos;
    // A path holding CR or LF splits into other pieces, so only plain paths are compared piece by
    // piece.
    if (plain) check(split == paths);
    size_t length = 0;
    // Each path adds its bytes plus 2, so "a" and "bc" give 7.
    for (const std::string& path : paths) length += path.size() + 2;
    check(text.size() == length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool ctrl = input.ConsumeBool();
    const bool shift = input.ConsumeBool();
    checkEffect(ctrl, shift, input.ConsumeIntegral<uint32_t>());
    // Zero to eight paths, so both the empty list and the single-path case are reached.
    std::vector<std::string> paths(input.ConsumeIntegralInRange<size_t>(0, 8));
    for (std::string& path : paths) path = input.ConsumeRandomLengthString(300);
    checkText(paths);
    return 0;
}
