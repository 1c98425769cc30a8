#include "cli/command_line.h"

#include <algorithm>

#include "merge/ansi.h"

namespace cli {

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
    CommandLine line;
    bool optionsEnded = false;
    int folders = 0;
    for (const std::string_view argument : arguments) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            if (argument == "--list") {
                line.list = true;
            } else if (argument == "--timeline") {
                line.timeline = true;
            } else if (argument == "--mp4") {
                line.mp4 = true;
            } else if (argument == "--natural") {
                line.natural = true;
            } else if (argument == "--report=json") {
                line.jsonReport = true;
            } else if (argument == "--keep-repeats") {
                line.keepRepeats = true;
            } else if (argument == "--help" || argument == "-h") {
                line.help = true;
            } else if (argument == "--version") {
                line.version = true;
            } else if (line.problem == CommandProblem::None) {
                line.problem = CommandProblem::UnknownOption;
                line.unknownOption = std::string(argument);
            }
        } else {
            ++folders;
            line.folder = std::string(argument);
        }
    }
    if (line.problem == CommandProblem::None && folders != 1 && !line.help && !line.version) {
        line.problem = CommandProblem::FolderCount;
    }
    // Only the timeline join, into FLV or MP4, tells what it did to each input.
    if (line.problem == CommandProblem::None && line.jsonReport && !line.timelineJoin() && !line.help && !line.version) {
        line.problem = CommandProblem::ReportWithoutTimeline;
    }
    // Only the timeline join looks for repeats.
    if (line.problem == CommandProblem::None && line.keepRepeats && !line.timelineJoin() && !line.help && !line.version) {
        line.problem = CommandProblem::KeepRepeatsWithoutTimeline;
    }
    return line;
}

namespace {

bool isDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

unsigned char upper(unsigned char byte) { return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte; }

// Walks a name one character at a time: a double-byte character is one unit whose bytes are
// never folded and never taken for digits.
class Units {
public:
    Units(std::string_view text, NameRules rules) : text_(text), rules_(rules) {}

    bool done() const { return at_ >= text_.size(); }
    // The bytes of the character at the current place.
    size_t width() const {
        const auto byte = static_cast<unsigned char>(text_[at_]);
        return rules_.doubleByte && merge::isLeadByte(byte) && at_ + 1 < text_.size() ? 2 : 1;
    }
    bool atDigit() const { return width() == 1 && isDigit(static_cast<unsigned char>(text_[at_])); }
    // The current character's bytes, ASCII letters upper-cased.
    std::string_view folded(unsigned char (&buffer)[2]) const {
        const size_t n = width();
        for (size_t i = 0; i < n; ++i) {
            const auto byte = static_cast<unsigned char>(text_[at_ + i]);
            buffer[i] = n == 1 ? upper(byte) : byte;
        }
        return std::string_view(reinterpret_cast<const char*>(buffer), n);
    }
    void step() { at_ += width(); }
    // The run of digits from here, its leading zeros left out (a run of zeros keeps one).
    std::string_view takeNumber() {
        size_t end = at_;
        while (end < text_.size() && isDigit(static_cast<unsigned char>(text_[end]))) ++end;
        size_t start = at_;
        while (start + 1 < end && text_[start] == '0') ++start;
        at_ = end;
        return text_.substr(start, end - start);
    }

private:
    std::string_view text_;
    NameRules rules_;
    size_t at_ = 0;
};

int compareBytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);  // char_traits<char>::compare orders bytes as unsigned char
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Character by character with ASCII letters folded; with `numbers`, runs of digits on both sides
// compare as one unit by value.
int compareNames(std::string_view a, std::string_view b, NameRules rules, bool numbers) {
    Units x(a, rules), y(b, rules);
    while (!x.done() && !y.done()) {
        if (numbers && x.atDigit() && y.atDigit()) {
            const std::string_view m = x.takeNumber(), n = y.takeNumber();
            if (m.size() != n.size()) return m.size() < n.size() ? -1 : 1;
            if (const int c = compareBytes(m, n)) return c;
            continue;
        }
        unsigned char bx[2], by[2];
        if (const int c = compareBytes(x.folded(bx), y.folded(by))) return c;
        x.step();
        y.step();
    }
    return x.done() ? (y.done() ? 0 : -1) : 1;
}

}  // namespace

bool naturalOrderLess(std::string_view a, std::string_view b, NameRules rules) {
    if (const int c = compareNames(a, b, rules, true)) return c < 0;
    if (const int c = compareNames(a, b, rules, false)) return c < 0;
    return compareBytes(a, b) < 0;
}

void sortNaturally(std::vector<std::string>& paths, NameRules rules) {
    std::sort(paths.begin(), paths.end(),
              [rules](const std::string& a, const std::string& b) { return naturalOrderLess(a, b, rules); });
}

bool isOutputEntry(std::string_view entry, std::string_view output, NameRules rules) {
    if (!rules.ignoreCase) return entry == output;
    return compareNames(entry, output, rules, false) == 0;
}

}  // namespace cli
