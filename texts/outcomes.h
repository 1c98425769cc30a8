// What the user is told when a join ends, in one table: the window's message box (title, text,
// icon), and flvjoin's line "[title] text", made from the same entry. The window's byte join shows
// these boxes through the engine; flvjoin tells them for both of its joins. Includes only the
// window's texts, where the boxes' words are.
#pragma once

#include "texts/window.h"

namespace texts {

// Message box icons, with the values of the MB_ICON* flags they stand for.
enum class Icon : unsigned { Error = 0x10, Warning = 0x30, Information = 0x40 };

// How a join ended, as far as the user is told. Joined stays the last.
enum class Outcome {
    EmptyList,     // nothing to join: nothing was touched
    CannotCreate,  // the output could not be created
    Failed,        // the result was no good and was deleted
    Joined,
};

struct Told {
    Outcome outcome;
    const char* title;
    const char* text;
    Icon icon;
};

inline constexpr Told kTold[] = {
    {Outcome::EmptyList, kBoxFriendlyTitle, kBoxEmptyList, Icon::Error},
    {Outcome::CannotCreate, kBoxFriendlyTitle, kBoxCannotCreate, Icon::Warning},
    {Outcome::Failed, kBoxFailedTitle, kBoxFailed, Icon::Information},
    {Outcome::Joined, kBoxMergedTitle, kBoxMerged, Icon::Information},
};

// One entry per outcome, in the outcomes' order: an outcome finds its entry by its value.
constexpr bool oneEntryPerOutcome() {
    int next = 0;
    for (const Told& entry : kTold) {
        if (static_cast<int>(entry.outcome) != next++) return false;
    }
    return next == static_cast<int>(Outcome::Joined) + 1;
}
static_assert(oneEntryPerOutcome(), "kTold holds one entry per outcome, in the outcomes' order");

constexpr const Told& told(Outcome outcome) { return kTold[static_cast<int>(outcome)]; }

}  // namespace texts
