// flvjoin's pure decisions about its command line and its list: what the arguments ask for, the
// natural order of names, and which listed entry is the output itself. No system call here, so
// tables of cases test them directly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

enum class CommandProblem { None, UnknownOption, FolderCount, ReportWithoutTimeline, KeepRepeatsWithoutTimeline };

struct CommandLine {
    bool list = false;
    bool timeline = false;
    bool mp4 = false;  // --mp4: the timeline join, into all.mp4 (--timeline with it changes nothing)
    bool natural = false;
    bool jsonReport = false;  // --report=json: what the timeline join did, as JSON on stdout
    bool keepRepeats = false;  // --keep-repeats: the timeline join leaves no reconnect's repeat out
    // The timeline join, into FLV or into MP4.
    bool timelineJoin() const { return timeline || mp4; }
    bool help = false;
    bool version = false;
    std::string folder;
    CommandProblem problem = CommandProblem::None;
    std::string unknownOption;  // the first one, as given
};

// Options may come before or after the folder; "--" ends them, so a folder may start with '-'.
// --help and --version need no folder and win over everything but an unknown option.
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments);

// How the system's file names behave. Windows names are in the ANSI code page, where the byte
// after a lead byte belongs to its character even when it looks like an ASCII letter, and the
// file system ignores letter case; Linux names are bytes (UTF-8) and case counts.
struct NameRules {
    bool doubleByte = false;
    bool ignoreCase = false;
};

// The order of --natural: runs of ASCII digits compare by their value (part2 before part10,
// leading zeros aside); everything else as the default order compares names (ASCII letters
// upper-cased, other bytes by value). Names equal by that (part02, part2) fall back to their
// upper-cased and then raw bytes, so the order is total.
bool naturalOrderLess(std::string_view a, std::string_view b, NameRules rules);

// Sorts engine paths of one folder in natural order (their common folder part compares equal).
void sortNaturally(std::vector<std::string>& paths, NameRules rules);

// The listed entry is the join's output: the old all.flv, emptied before the join, adds nothing.
bool isOutputEntry(std::string_view entry, std::string_view output, NameRules rules);

}  // namespace cli
