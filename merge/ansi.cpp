#include "merge/ansi.h"

namespace merge {

namespace {

// Calls visit(start, length) for every character from left to right. A lead byte at the very
// end has no trail byte and stands alone.
template <typename Visit>
void forEachCharacter(std::string_view text, Visit visit) {
    size_t i = 0;
    while (i < text.size()) {
        size_t length = (isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
        visit(i, length);
        i += length;
    }
}

}  // namespace

size_t lastCharacterStart(std::string_view text) {
    size_t last = std::string_view::npos;
    forEachCharacter(text, [&](size_t start, size_t) { last = start; });
    return last;
}

bool endsWithBackslash(std::string_view text) {
    size_t last = lastCharacterStart(text);
    return last != std::string_view::npos && last + 1 == text.size() && text[last] == '\\';
}

size_t lastBackslash(std::string_view text) {
    size_t found = std::string_view::npos;
    forEachCharacter(text, [&](size_t start, size_t length) {
        if (length == 1 && text[start] == '\\') found = start;
    });
    return found;
}

}  // namespace merge
