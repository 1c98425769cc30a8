// What the user is told when a join ends, in one table: the window's message box (title, text,
// icon), and flvjoin's line "[title] text", made from the same entry. The window's byte join shows
// these boxes through the engine; flvjoin tells them for both of its joins. Includes only the
// window's texts, where the boxes' words are, and the check of the table's order.
#pragma once

#include "texts/table_order.h"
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

static_assert(oneEntryPerValueInOrder(kTold, &Told::outcome, Outcome::Joined),
              "kTold holds one entry per outcome, in the outcomes' order");

constexpr const Told& told(Outcome outcome) { return kTold[static_cast<int>(outcome)]; }

}  // namespace texts
