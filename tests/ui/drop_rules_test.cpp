// The drop target's decisions: the drag effect for every key combination against what the source
// allows, what a source hears after a drop, and the drop text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/drop_rules.h"

namespace {

using ui::DropEffect;
using ui::kEffectCopy;
using ui::kEffectLink;
using ui::kEffectMove;
using ui::kEffectNone;

constexpr unsigned long kAll = kEffectCopy | kEffectMove | kEffectLink;

struct EffectCase {
    bool ctrl;
    bool shift;
    unsigned long allowed;
    DropEffect expected;
};

TEST(DragEffect, FollowsTheKeysAndWhatTheSourceAllows) {
    const EffectCase cases[] = {
        // No key: copy, else move, else link, else none.
        {false, false, kAll, kEffectCopy},
        {false, false, kEffectMove | kEffectLink, kEffectMove},
        {false, false, kEffectLink, kEffectLink},
        {false, false, kEffectNone, kEffectNone},
        // Ctrl asks for copy only.
        {true, false, kAll, kEffectCopy},
        {true, false, kEffectMove | kEffectLink, kEffectNone},
        // Shift asks for move only.
        {false, true, kAll, kEffectMove},
        {false, true, kEffectCopy | kEffectLink, kEffectNone},
        // Ctrl with Shift asks for link, which is refused even when allowed.
        {true, true, kAll, kEffectNone},
        {true, true, kEffectLink, kEffectNone},
        // Bits that name no effect (DROPEFFECT_SCROLL) give nothing.
        {false, false, 0x80000000ul, kEffectNone},
    };
    for (const EffectCase& c : cases) {
        EXPECT_EQ(ui::dragEffect(c.ctrl, c.shift, c.allowed), c.expected)
            << "ctrl " << c.ctrl << " shift " << c.shift << " allowed " << c.allowed;
    }
}

TEST(ReportedDropEffect, AMoveIsNeverReportedSoTheSourceKeepsItsItems) {
    EXPECT_EQ(ui::reportedDropEffect(kEffectMove), kEffectNone);
    EXPECT_EQ(ui::reportedDropEffect(kEffectCopy), kEffectCopy);
    EXPECT_EQ(ui::reportedDropEffect(kEffectLink), kEffectLink);
}

TEST(DropText, OnePathAloneSeveralEachEndedByCrLfNoneEmpty) {
    struct Case {
        std::vector<std::string> paths;
        std::string expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{"C:\\video"}, "C:\\video"},
        {{"C:\\"}, "C:\\"},
        {{"C:\\a", "D:\\b b"}, "C:\\a\r\nD:\\b b\r\n"},
        {{"C:\\a", "C:\\b", "C:\\c"}, "C:\\a\r\nC:\\b\r\nC:\\c\r\n"},
        // An empty name in the list still counts as an item.
        {{""}, ""},
        {{"", ""}, "\r\n\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::dropText(c.paths), c.expected) << c.paths.size() << " paths";
}

}  // namespace
