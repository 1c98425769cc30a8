// The decisions of the drop target, kept free of Windows headers so they run anywhere: which
// effect a drag gets, what the source is told after a drop, and the text a drop hands on.
#pragma once

#include <string>
#include <vector>

namespace ui {

// The drag effects, with the values of DROPEFFECT_NONE, _COPY, _MOVE and _LINK.
enum DropEffect : unsigned long {
    kEffectNone = 0,
    kEffectCopy = 1,
    kEffectMove = 2,
    kEffectLink = 4,
};

// The effect a drag gets from the keys held and the effects its source allows: Ctrl asks for copy,
// Shift for move, both for link, which is never given; with neither key the first allowed of copy,
// move and link. An effect the source does not allow is never given.
DropEffect dragEffect(bool ctrl, bool shift, unsigned long allowed);

// What the source hears after a drop that took the given effect. The program only reads the
// dropped paths; a source told "move" might delete its items, so a move is reported as none.
DropEffect reportedDropEffect(DropEffect taken);

// The text a drop hands to the got-file event: one path alone, several each followed by CR LF,
// none as empty text.
std::string dropText(const std::vector<std::string>& paths);

}  // namespace ui
