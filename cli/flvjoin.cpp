// flvjoin: the window program's merge as a console command, for scripts and batch jobs. The scan
// and the merge are the engine's own (merge/); this file only reads the command line, hands the
// engine a console in place of the window and turns the merge's outcome into the exit code.
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/host.h"
#include "cli/timeline.h"
#include "merge/merge.h"
#include "merge/scan.h"
#include "texts/flvjoin.h"
#include "texts/window.h"

namespace {

using namespace cli;

// The command line's problem as the user reads it; empty when there is none.
std::string commandProblemText(const CommandLine& line) {
    switch (line.problem) {
    case CommandProblem::None:
        break;
    case CommandProblem::UnknownOption:
        return programText(texts::kCliUnknownOption) + " " + systemText(line.unknownOption);
    case CommandProblem::FolderCount:
        return programText(texts::kCliOneFolder);
    case CommandProblem::ReportWithoutTimeline:
        return programText(texts::kCliReportWithoutTimeline);
    case CommandProblem::KeepRepeatsWithoutTimeline:
        return programText(texts::kCliKeepRepeatsWithoutTimeline);
    }
    return std::string();
}

void errorLine(const std::string& utf8) { write(Stream::Error, programText(texts::kCliName) + ": " + utf8 + "\n"); }

[[noreturn]] void endAfterInterruption(Console& console) {
    console.message(programText(texts::kCliInterrupted));
    endInterrupted();
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine arguments = parseCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
    const std::string commandProblem = commandProblemText(arguments);
    if (!commandProblem.empty()) {
        errorLine(commandProblem);
        write(Stream::Error, programText(texts::kCliUsage));
        return kExitUsage;
    }
    if (arguments.help) {
        write(Stream::Output, programText(texts::kCliUsage) + programText(texts::kCliHelp));
        return kExitJoined;
    }
    if (arguments.version) {
        write(Stream::Output, programText(texts::kCliVersion));
        return kExitJoined;
    }

    watchInterrupts();
    const std::string problem = folderProblem(arguments.folder);
    if (!problem.empty()) {
        errorLine(systemText(arguments.folder) + ": " + problem);
        return kExitUsage;
    }

    std::unique_ptr<FolderAccess> folder = openFolder(arguments.folder);
    Console console(*folder);
    ConsoleWindow window(console, folder->engineFolder(), {});
    ConsoleFiles files(folder->files(), console);

    // The window program's path change handler, less its status texts: the scan's result fills
    // the list in directory order.
    std::vector<std::string> found;
    if (!merge::folderScan(window, files, folder->engineFolder(), texts::kFlvPattern, found)) {
        endAfterInterruption(console);
    }
    if (arguments.natural) sortNaturally(found, nameRules());

    // An all.flv of an earlier run is listed too; it is emptied before the join and adds nothing.
    const std::string output = merge::outputPath(folder->engineFolder());

    if (found.empty()) {
        // What the merge says of an empty list, for both joins and the list.
        merge::MergeOutcome empty;
        empty.result = merge::MergeResult::EmptyList;
        return reportOutcome(console, window, files, empty);
    }
    if (arguments.list) {
        for (const std::string& path : found) {
            const bool nothing = isOutputEntry(path, output, nameRules());
            write(Stream::Output,
                  folder->displayPath(path) + (nothing ? programText(texts::kCliListOutputMark) : std::string()) + "\n");
        }
        return kExitJoined;
    }

    if (arguments.timelineJoin()) {
        merge::TimelineOptions options;
        options.keepRepeats = arguments.keepRepeats;
        if (arguments.mp4) options.container = merge::Container::Mp4;
        const int code = timelineJoin(*folder, console, found, arguments.jsonReport, options);
        if (interruptRequested() && code != kExitJoined) endAfterInterruption(console);
        return code;
    }

    // The seams as the byte join makes them: the first file whole, every later one cut at byte 32;
    // the old all.flv adds nothing and makes no seam. Looked at before the join, while no input is
    // the output being written.
    std::vector<std::string> seams;
    for (const std::string& path : found) {
        if (!isOutputEntry(path, output, nameRules())) seams.push_back(path);
    }
    const int brokenSeam = firstBrokenSeam(*folder, seams);

    for (const std::string& path : found) window.appendEntry(path);
    int64_t total = 0;
    merge::EntryCuts cuts;
    for (const std::string& path : seams) total += cuts.adds(folder->files().fileSize(path));
    console.startProgress(total);
    folder->watchCopies(console);

    const merge::MergeOutcome outcome = merge::segmentMerge(window, files);

    // A merge stopped by an interruption fails on purpose: the front end says so itself.
    if (interruptRequested() && outcome.result != merge::MergeResult::Joined) endAfterInterruption(console);
    const int exitCode = reportOutcome(console, window, files, outcome);
    if (outcome.result == merge::MergeResult::Joined) {
        if (brokenSeam >= 0) console.problem(seams[static_cast<size_t>(brokenSeam)], programText(texts::kCliSeamHint));
        // In place of the file manager: the result's path, for the user and for scripts.
        if (files.revealed()) write(Stream::Output, folder->displayPath(outcome.output) + "\n");
    }
    return exitCode;
}
