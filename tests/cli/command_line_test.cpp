// flvjoin's decisions about its command line and its list, as tables of cases.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using cli::CommandLine;
using cli::CommandProblem;
using cli::NameRules;

// Two rule sets that every table below runs against. Under kWindows, isOutputEntry ignores letter
// case, and a letter right after a byte such as 0xF1 is compared as it is, not folded.
constexpr NameRules kLinux{false, false};
constexpr NameRules kWindows{true, true};

// parseCommandLine sets jsonReport for "--report=json" wherever it stands, even when it then
// reports a problem. "--help" on the same line suppresses the ReportWithoutTimeline problem. Any
// other value, or a bare "--report", is an unknown option.
TEST(CommandLine, AJsonReportGoesWithTheTimelineJoin) {
    struct Case {
        std::vector<std::string_view> arguments;
        bool jsonReport;
        CommandProblem problem;
    } cases[] = {
        {{"--timeline", "--report=json", "clips"}, true, CommandProblem::None},
        {{"--report=json", "clips", "--timeline"}, true, CommandProblem::None},
        {{"--mp4", "--report=json", "clips"}, true, CommandProblem::None},
        {{"--report=json", "clips"}, true, CommandProblem::ReportWithoutTimeline},
        {{"--list", "--report=json", "clips"}, true, CommandProblem::ReportWithoutTimeline},
        {{"--report=json", "--help"}, true, CommandProblem::None},
        {{"--timeline", "--report=xml", "clips"}, false, CommandProblem::UnknownOption},
        {{"--timeline", "--report", "clips"}, false, CommandProblem::UnknownOption},
    };
    // The two checks per case are independent, so one failing case reports both fields.
    for (const Case& c : cases) {
        const CommandLine line = cli::parseCommandLine(c.arguments);
        // Index 1 exists in every case, because each argument list has at least two entries.
        EXPECT_EQ(line.jsonReport, c.jsonReport) << c.arguments[1];
        EXPECT_EQ(line.problem, c.problem) << c.arguments[1];
    }
}

// Same pattern as the report test: the flag is set regardless of the problem. "--mp4" satisfies
// the timeline requirement, "--list" does not, and a near-miss spelling is refused rather than
// matched.
TEST(CommandLine, KeepRepeatsGoesWithTheTimelineJoin) {
    struct Case {
        std::vector<std::string_view> arguments;
        bool keepRepeats;
        CommandProblem problem;
    } cases[] = {
        {{"--timeline", "--keep-repeats", "clips"}, true, CommandProblem::None},
        {{"--keep-repeats", "clips", "--timeline", "--report=json"}, true, CommandProblem::None},
        {{"--keep-repeats", "clips", "--mp4"}, true, CommandProblem::None},
        {{"--timeline", "clips"}, false, CommandProblem::None},
        {{"--keep-repeats", "clips"}, true, CommandProblem::KeepRepeatsWithoutTimeline},
        {{"--list", "--keep-repeats", "clips"}, true, CommandProblem::KeepRepeatsWithoutTimeline},
        {{"--keep-repeats", "--help"}, true, CommandProblem::None},
        {{"--timeline", "--keep-repeat", "clips"}, false, CommandProblem::UnknownOption},
    };
    for (const Case& c : cases) {
        // A problem case still expects keepRepeats true, so the flag and the problem are checked
        // separately.
        const CommandLine line = cli::parseCommandLine(c.arguments);
        EXPECT_EQ(line.keepRepeats, c.keepRepeats) << c.arguments[1];
        EXPECT_EQ(line.problem, c.problem) << c.arguments[1];
    }
}

// --mp4 is the timeline join into MP4: what goes with --timeline goes with it, and --timeline
// beside it asks for nothing else.
TEST(CommandLine, Mp4IsTheTimelineJoinIntoMp4) {
    // mp4 implies timelineJoin() without "--timeline". "--list" combines with "--mp4" without a
    // problem, and option names are case-sensitive and take no value.
    struct Case {
        std::vector<std::string_view> arguments;
        bool mp4, timelineJoin, list;
        CommandProblem problem;
    } cases[] = {
        {{"--mp4", "clips"}, true, true, false, CommandProblem::None},
        {{"clips", "--mp4"}, true, true, false, CommandProblem::None},
        {{"--mp4", "--timeline", "clips"}, true, true, false, CommandProblem::None},
        {{"--mp4", "--report=json", "--keep-repeats", "--natural", "clips"}, true, true, false, CommandProblem::None},
        {{"--list", "--mp4", "clips"}, true, true, true, CommandProblem::None},
        {{"--", "--mp4"}, false, false, false, CommandProblem::None},
        {{"--mp4"}, true, true, false, CommandProblem::FolderCount},
        {{"--MP4", "clips"}, false, false, false, CommandProblem::UnknownOption},
        {{"--mp4=yes", "clips"}, false, false, false, CommandProblem::UnknownOption},
        {{"--timeline", "clips"}, false, true, false, CommandProblem::None},
    };
    for (const Case& c : cases) {
        const CommandLine line = cli::parseCommandLine(c.arguments);
        // Index 0 is used here because the lone {"--mp4"} case has only one argument.
        EXPECT_EQ(line.mp4, c.mp4) << c.arguments[0];
        EXPECT_EQ(line.timelineJoin(), c.timelineJoin) << c.arguments[0];
        EXPECT_EQ(line.list, c.list) << c.arguments[0];
        EXPECT_EQ(line.problem, c.problem) << c.arguments[0];
    }
}

// Worked cases: {"-h","a","b"} gives help with folder "b" and no problem, so help suppresses the
// folder count. {"a","b"} keeps "b" but reports FolderCount. {"--bogus","--help"} reports
// UnknownOption even though help is set.
TEST(CommandLine, EachArgumentListGivesItsRequestOrItsProblem) {
    struct Case {
        std::vector<std::string_view> arguments;
        bool list, timeline, natural, help, version;
        const char* folder;
        CommandProblem problem;
        const char* unknownOption;
    };
    // Short aliases keep each table row on one line.
    const CommandProblem none = CommandProblem::None, count = CommandProblem::FolderCount,
                         unknown = CommandProblem::UnknownOption;
    const std::vector<Case> cases{
        {{"clips"}, false, false, false, false, false, "clips", none, ""},
        {{"--timeline", "clips"}, false, true, false, false, false, "clips", none, ""},
        {{"clips", "--natural", "--timeline"}, false, true, true, false, false, "clips", none, ""},
        {{"--list", "--natural", "clips"}, true, false, true, false, false, "clips", none, ""},
        {{"--natural", "--natural", "clips"}, false, false, true, false, false, "clips", none, ""},
        // After "--" a name that starts with '-' is the folder; a lone "-" is a folder anyway.
        {{"--timeline", "--", "--natural"}, false, true, false, false, false, "--natural", none, ""},
        {{"-"}, false, false, false, false, false, "-", none, ""},
        {{"--help"}, false, false, false, true, false, "", none, ""},
        {{"-h", "a", "b"}, false, false, false, true, false, "b", none, ""},
        {{"--version"}, false, false, false, false, true, "", none, ""},
        {{}, false, false, false, false, false, "", count, ""},
        {{"--timeline"}, false, true, false, false, false, "", count, ""},
        {{"a", "b"}, false, false, false, false, false, "b", count, ""},
        // Options are spelt out in full: a near miss is refused, not guessed.
        {{"--timelines", "clips"}, false, false, false, false, false, "clips", unknown, "--timelines"},
        {{"-t", "--Natural", "clips"}, false, false, false, false, false, "clips", unknown, "-t"},
        {{"--bogus", "--help"}, false, false, false, true, false, "", unknown, "--bogus"},
    };
    // Each EXPECT names only a field, so the joined arguments (with a trailing space) are traced
    // to identify the failing case.
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string_view a : c.arguments) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        const CommandLine line = cli::parseCommandLine(c.arguments);
        EXPECT_EQ(line.list, c.list);
        EXPECT_EQ(line.timeline, c.timeline);
        EXPECT_EQ(line.natural, c.natural);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.version, c.version);
        EXPECT_EQ(line.folder, c.folder);
        EXPECT_EQ(line.problem, c.problem);
        EXPECT_EQ(line.unknownOption, c.unknownOption);
    }
}

// Takes the vector by value and returns the sorted copy, so one reversed input can be sorted under
// both rule sets.
std::vector<std::string> naturally(std::vector<std::string> names, NameRules rules) {
    cli::sortNaturally(names, rules);
    return names;
}

// Worked order for "digits against other bytes": '.' (0x2E) sorts below any digit run, and digit
// runs sort below 'Z' (0x5A). '_' (0x5F) comes last because lower-case letters are compared as
// upper case. The 20- and 21-digit numbers both exceed 2^64, yet the shorter run still sorts
// first.
TEST(NaturalOrder, RunsOfDigitsCompareByValueAndTheRestAsTheDefaultOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> expected;  // in natural order; sorted from its reverse
    };
    // Among equal values the expected order agrees with a byte comparison of the names. p0.flv
    // precedes p000.flv because '.' is below '0', and p001 precedes p01 because '0' is below '1'.
    const std::vector<Case> cases{
        {"numbers of different lengths", {"part1.flv", "part2.flv", "part9.flv", "part10.flv", "part11.flv", "part100.flv"}},
        {"a number in every place", {"2a.flv", "10a.flv", "s1e2.flv", "s1e10.flv", "s2e1.flv", "s10e1.flv"}},
        {"leading zeros count for nothing but the tie", {"p0.flv", "p000.flv", "p001.flv", "p01.flv", "p1.flv", "p2.flv", "p010.flv"}},
        {"numbers past 64 bits", {"x99999999999999999999.flv", "x100000000000000000000.flv"}},
        // Outside the digits the default order stays: letters upper-cased, '_' after them.
        {"letter case and punctuation", {"AB.flv", "a_b.flv", "Seg2.flv", "seg10.flv", "SEG11.flv"}},
        {"a name that stops where the other goes on", {"clip 2.flv", "clip-2.flv", "clip.flv", "clip2.flv", "clip2b.flv", "clipa.flv"}},
        // Digit runs only meet digit runs: a number sorts where its first digit would.
        {"digits against other bytes", {"a.flv", "a1.flv", "a9.flv", "a10.flv", "aZ.flv", "a_.flv"}},
        {"the old output among the segments", {"all.flv", "seg1.flv", "seg2.flv", "seg10.flv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sorting from the reverse forces every element to move. An input already in order would
        // pass even if the comparison did nothing.
        std::vector<std::string> reversed(c.expected.rbegin(), c.expected.rend());
        EXPECT_EQ(naturally(reversed, kLinux), c.expected);
        // These names hold only ASCII, so both rule sets must agree on the order.
        EXPECT_EQ(naturally(reversed, kWindows), c.expected);
    }
}

// Covers three situations: identical folder prefixes, GBK double-byte names, and UTF-8 names.
TEST(NaturalOrder, FolderPathsAndDoubleByteNamesDoNotDisturbTheNames) {
    // Engine paths of one folder: its digits are the same on both sides and decide nothing.
    EXPECT_EQ(naturally({"\\d10\\v10.flv", "\\d10\\v9.flv", "\\d10\\v100.flv"}, kLinux),
              (std::vector<std::string>{"\\d10\\v9.flv", "\\d10\\v10.flv", "\\d10\\v100.flv"}));
    // GBK: "第" is 0xB5 0xDA and "集" 0xBC 0xAF. The second byte of a double-byte character may
    // have the value of an ASCII letter; it is part of that character and is not folded.
    const std::string di = "\xB5\xDA", ji = "\xBC\xAF";
    // Under kWindows, the digits between two double-byte characters still form a run, so 1 < 3 <
    // 12.
    EXPECT_EQ(naturally({di + "12" + ji + ".flv", di + "3" + ji + ".flv", di + "1" + ji + ".flv"}, kWindows),
              (std::vector<std::string>{di + "1" + ji + ".flv", di + "3" + ji + ".flv", di + "12" + ji + ".flv"}));
    const std::string lowerTrail = "\xF1" "a1.flv", upperTrail = "\xF1" "A2.flv";
    EXPECT_TRUE(cli::naturalOrderLess(upperTrail, lowerTrail, kWindows));   // 'A' < 'a' as bytes
    EXPECT_FALSE(cli::naturalOrderLess(upperTrail, lowerTrail, kLinux));    // folded: A1 < A2
    // 0x80 and 0xFF are characters of one byte in GBK: the digit or letter after them is a
    // character of its own, so numbers compare by value and letters fold.
    for (const std::string single : {"\x80", "\xFF"}) {
        // Printed as a number, since the byte itself would not display.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(single[0])));
        EXPECT_EQ(naturally({single + "10.flv", single + "9.flv"}, kWindows),
                  (std::vector<std::string>{single + "9.flv", single + "10.flv"}));
        // Unlike the 0xF1 case above, here the letters fold, so "a1" sorts before "A2" by its
        // number.
        EXPECT_TRUE(cli::naturalOrderLess(single + "a1.flv", single + "A2.flv", kWindows));
    }
    // UTF-8 on Linux: "中" is E4 B8 AD; its last byte must not swallow the digit after it.
    const std::string zhong = "\xE4\xB8\xAD";
    EXPECT_EQ(naturally({zhong + "10.flv", zhong + "9.flv"}, kLinux),
              (std::vector<std::string>{zhong + "9.flv", zhong + "10.flv"}));
}

// The comparison must be a strict total order for sorting and listing to be deterministic. Each
// pair of distinct names, including case variants, leading-zero variants and different extensions,
// must compare one way only.
TEST(NaturalOrder, IsATotalOrder) {
    const std::vector<std::string> names{"p1.flv", "P1.flv", "p01.flv", "p001.flv", "p1.FLV", "p10.flv", "p_1.flv",
                                         "p.flv", "p0.flv", "p00.flv", "\xB1\xED" "1.flv", "\xB1\xED" "01.flv"};
    for (const NameRules rules : {kLinux, kWindows}) {
        for (const std::string& a : names) {
            // Irreflexivity: no name is less than itself.
            EXPECT_FALSE(cli::naturalOrderLess(a, a, rules)) << a;
            for (const std::string& b : names) {
                // This skips only the name paired with itself; every name in the list is distinct.
                if (a == b) continue;
                // Exactly one direction holds, so no two distinct names tie.
                EXPECT_NE(cli::naturalOrderLess(a, b, rules), cli::naturalOrderLess(b, a, rules)) << a << " " << b;
                for (const std::string& c : names) {
                    // Transitivity is checked over all triples: 12³ = 1728 combinations per rule
                    // set.
                    if (cli::naturalOrderLess(a, b, rules) && cli::naturalOrderLess(b, c, rules)) {
                        EXPECT_TRUE(cli::naturalOrderLess(a, c, rules)) << a << " " << b << " " << c;
                    }
                }
            }
        }
    }
}

// Only an exact match counts under kLinux. kWindows additionally accepts a case variant. A longer
// or shorter extension matches under neither.
TEST(OutputEntry, IsTheOutputByTheNamesRulesOfTheSystem) {
    const std::string output = "C:\\clips\\all.flv";
    struct Case {
        std::string entry;
        bool onLinux, onWindows;
    };
    const std::vector<Case> cases{
        {"C:\\clips\\all.flv", true, true},
        {"C:\\clips\\ALL.FLV", false, true},  // NTFS opens the same file by either name
        {"C:\\clips\\all.flv.flv", false, false},
        {"C:\\clips\\all.fl", false, false},
        {"C:\\clips\\a.flv", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Each entry is checked against the same output path under both rule sets, and the two
        // expectations may differ.
        EXPECT_EQ(cli::isOutputEntry(c.entry, output, kLinux), c.onLinux);
        EXPECT_EQ(cli::isOutputEntry(c.entry, output, kWindows), c.onWindows);
    }
}

}  // namespace
