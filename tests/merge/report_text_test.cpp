// The catalogue of events in words, as both front ends show them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "merge/report_text.h"

namespace {

using merge::Language;
using texts::Event;

// The names a wording puts numbers in for, "{to-1}" counted as "to"; "{reason}" left out.
std::set<std::string> placeholders(const std::string& wording) {
    std::set<std::string> names;
    for (size_t at = 0; at < wording.size();) {
        if (static_cast<unsigned char>(wording[at]) >= 0x81) {
            at += 2;
            continue;
        }
        const size_t close = wording[at] == '{' ? wording.find('}', at) : std::string::npos;
        if (close == std::string::npos) {
            ++at;
            continue;
        }
        std::string name = wording.substr(at + 1, close - at - 1);
        if (name.size() > 2 && name.compare(name.size() - 2, 2, "-1") == 0) name.resize(name.size() - 2);
        if (name != "reason") names.insert(name);
        at = close + 1;
    }
    return names;
}

// A wording that drops a number, or names one its event does not have, tells the user less than
// the JSON does, or a 0 that means nothing.
TEST(EventCatalogue, BothWordingsOfAnEventNameEachOfItsNumbersAndNoOther) {
    for (const texts::EventText& entry : texts::kEvents) {
        SCOPED_TRACE(entry.kind);
        std::set<std::string> numbers;
        for (const char* name : entry.numbers) {
            if (name) numbers.insert(name);
        }
        EXPECT_EQ(placeholders(entry.chinese), numbers);
        EXPECT_EQ(placeholders(entry.english), numbers);
    }
}

TEST(EventCatalogue, WordsPutTheNumbersAndTheReasonInTheirPlaces) {
    EXPECT_EQ(merge::eventWords(Event::Jump, Language::English, {5000, 1960, 0}),
              "timestamps jump from 1960 ms to 0 ms at byte 5000: joined there as between two files");
    EXPECT_EQ(merge::eventWords(Event::Jump, Language::Chinese, {5000, 1960, 0}),
              "时间戳在第 5000 字节处从 1960 毫秒跳到 0 毫秒，已在此处接续");
    // The words name the last byte left out.
    EXPECT_EQ(merge::eventWords(Event::DamageSkipped, Language::English, {40, 60}),
              "damaged: bytes 40 to 59 left out, up to the next whole tag");
    EXPECT_EQ(merge::eventWords(Event::Unreadable, Language::Chinese, {}, "拒绝访问"), "无法读取（拒绝访问）");
    EXPECT_EQ(merge::eventWords(Event::Unreadable, Language::English, {}, "Permission denied"), "Permission denied");
}

TEST(ShareDone, RoundsDownAndNeverPassesAHundred) {
    struct Case {
        int64_t done, total, percent;
    };
    const Case cases[] = {{0, 1000, 0}, {999, 1000, 99}, {1000, 1000, 100}, {1500, 1000, 100}, {0, 0, 100},
                          {int64_t{5} << 32, int64_t{10} << 32, 50}};
    for (const Case& c : cases) EXPECT_EQ(merge::percentDone(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

}  // namespace
