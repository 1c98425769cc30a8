// flvjoin: the window program's merge as a console command, for scripts and batch jobs. The scan
// and the merge are the engine's own (merge/); this file only reads the command line, hands the
// engine a console in place of the window and turns the merge's outcome into the exit code.
#include <string>
#include <string_view>
#include <vector>

#include "app/texts.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/host.h"
#include "cli/timeline.h"
#include "merge/merge.h"
#include "merge/scan.h"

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
        write(Stream::Output, programText(texts::kCliHelp));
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
    ConsoleFiles files(folder->files(), console, window);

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
        window.messageBox(texts::kBoxEmptyList, texts::kBoxFriendlyTitle, merge::Icon::Error);
        return kExitUsage;
    }
    if (arguments.list) {
        for (const std::string& path : found) {
            const bool nothing = isOutputEntry(path, output, nameRules());
            write(Stream::Output,
                  folder->displayPath(path) + (nothing ? programText(texts::kCliListOutputMark) : std::string()) + "\n");
        }
        return kExitJoined;
    }

    if (arguments.timeline) {
        const int code = timelineJoin(*folder, console, found);
        if (interruptRequested() && code != kExitJoined) endAfterInterruption(console);
        return code;
    }

    // The seams as the byte join makes them: entry 0 whole (even when it is the old all.flv, which
    // then adds nothing and the next file loses its header too), every later file cut at byte 32.
    // Looked at before the join, while no input is the output being written.
    std::vector<std::string> seams{found.front()};
    for (size_t i = 1; i < found.size(); ++i) {
        if (!isOutputEntry(found[i], output, nameRules())) seams.push_back(found[i]);
    }
    const int brokenSeam = firstBrokenSeam(*folder, seams);

    for (const std::string& path : found) window.appendEntry(path);
    int64_t total = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        if (!isOutputEntry(found[i], output, nameRules())) total += contribution(static_cast<int>(i), folder->files().fileSize(found[i]));
    }
    console.startProgress(total);
    folder->watchCopies(console);

    merge::segmentMerge(window, files);

    if (interruptRequested() && window.outcome() != Outcome::Joined) endAfterInterruption(console);
    switch (window.outcome()) {
    case Outcome::Joined:
        if (brokenSeam >= 0) console.problem(seams[static_cast<size_t>(brokenSeam)], programText(texts::kCliSeamHint));
        // In place of the file manager: the result's path, for the user and for scripts.
        if (files.revealed()) {
            write(Stream::Output, folder->displayPath(output) + "\n");
        }
        return kExitJoined;
    case Outcome::EmptyList:
    case Outcome::CannotCreate:
        return kExitUsage;
    case Outcome::Failed:
    case Outcome::None:
        break;
    }
    return kExitFailed;
}
