// flvjoin: the window program's merge as a console command, for scripts and batch jobs. The scan
// and the merge are the engine's own (merge/); this file only reads the command line, hands the
// engine a console in place of the window and turns the merge's outcome into the exit code.
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/host.h"
#include "merge/merge.h"
#include "merge/scan.h"
#include "texts/flvjoin.h"
#include "texts/program.h"

namespace {

using namespace cli;

struct Arguments {
    bool list = false;
    bool help = false;
    bool version = false;
    std::string folder;
    std::string error;  // UTF-8; empty when the command line is usable
};

Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    bool optionsEnded = false;
    int folders = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            if (argument == "--list") {
                arguments.list = true;
            } else if (argument == "--help" || argument == "-h") {
                arguments.help = true;
            } else if (argument == "--version") {
                arguments.version = true;
            } else if (arguments.error.empty()) {
                arguments.error = programText(texts::kCliUnknownOption) + " " + systemText(argument);
            }
        } else {
            ++folders;
            arguments.folder = argument;
        }
    }
    if (arguments.error.empty() && folders != 1 && !arguments.help && !arguments.version) {
        arguments.error = programText(texts::kCliOneFolder);
    }
    return arguments;
}

void errorLine(const std::string& utf8) { write(Stream::Error, programText(texts::kCliName) + ": " + utf8 + "\n"); }

[[noreturn]] void endAfterInterruption(Console& console) {
    console.message(programText(texts::kCliInterrupted));
    endInterrupted();
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments = parseArguments(argc, argv);
    if (!arguments.error.empty()) {
        errorLine(arguments.error);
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
    ConsoleFiles files(folder->files(), console);

    // The window program's path change handler, less its status texts: the scan's result fills
    // the list in directory order.
    std::vector<std::string> found;
    if (!merge::folderScan(window, files, folder->engineFolder(), texts::kFlvPattern, found)) {
        endAfterInterruption(console);
    }
    if (arguments.list) {
        if (found.empty()) {
            // What the merge says of an empty list.
            window.messageBox(texts::kBoxEmptyList, texts::kBoxFriendlyTitle, merge::Icon::Error);
            merge::MergeOutcome empty;
            empty.result = merge::MergeResult::EmptyList;
            return reportOutcome(console, window, files, empty);
        }
        for (const std::string& path : found) write(Stream::Output, folder->displayPath(path) + "\n");
        return kExitJoined;
    }
    for (const std::string& path : found) window.appendEntry(path);

    // An all.flv of an earlier run is listed too; it is emptied before the copy and adds nothing,
    // and the first file that adds bytes goes in whole.
    const std::string output = merge::outputPath(folder->engineFolder());
    int64_t total = 0;
    bool started = false;
    for (const std::string& path : found) {
        if (path == output) continue;
        const int64_t size = folder->files().fileSize(path);
        total += contribution(!started, size);
        if (size > 0) started = true;
    }
    console.startProgress(total);
    folder->watchCopies(console);

    const merge::MergeOutcome outcome = merge::segmentMerge(window, files);

    // A merge stopped by an interruption fails on purpose: the front end says so itself.
    if (interruptRequested() && outcome.result != merge::MergeResult::Joined) endAfterInterruption(console);
    const int exitCode = reportOutcome(console, window, files, outcome);
    // In place of the file manager: the result's path, for the user and for scripts.
    if (outcome.result == merge::MergeResult::Joined && files.revealed()) {
        write(Stream::Output, folder->displayPath(outcome.output) + "\n");
    }
    return exitCode;
}
