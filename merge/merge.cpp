#include "merge/merge.h"

#include <memory>

#include "texts/outcomes.h"
#include "texts/window.h"
#include "merge/ansi.h"

namespace merge {

namespace {

std::string inFolder(std::string_view folder, const char* name) {
    std::string path(folder);
    path += '\\';
    path += name;
    return path;
}

}  // namespace

std::string outputPath(std::string_view folder) { return inFolder(folder, texts::kOutputName); }

std::string mp4OutputPath(std::string_view folder) { return inFolder(folder, texts::kMp4OutputName); }

std::string collapseBackslashPairs(std::string_view path) {
    std::string collapsed;
    collapsed.reserve(path.size());
    size_t i = 0;
    while (i < path.size()) {
        const char byte = path[i];
        if (isLeadByte(static_cast<unsigned char>(byte)) && i + 1 < path.size()) {
            collapsed.append(path.substr(i, 2));
            i += 2;
        } else if (byte == '\\' && i + 1 < path.size() && path[i + 1] == '\\') {
            collapsed += '\\';
            i += 2;
        } else {
            collapsed += byte;
            i += 1;
        }
    }
    return collapsed;
}

std::string fileManagerCommandLine(std::string_view output) {
    std::string line = texts::kFileManagerCommand;
    line += '"';
    line += collapseBackslashPairs(output);
    line += '"';
    return line;
}

namespace {

// The box of the outcome, from the table of what the user is told.
void tell(WindowOps& window, texts::Outcome outcome) {
    const texts::Told& told = texts::told(outcome);
    window.messageBox(told.text, told.title, told.icon);
}

enum class Filling { Complete, WriteFailed, WindowGone };

// The entries go in as EntryCuts says, each path asked for when its turn comes so that the list's
// changes made during the pumps are seen. The output itself, which a second run in the same
// folder lists and which often sorts first, adds nothing. The window gets its events before and
// after each later entry, never in the middle of a copy. A failed open of the output leaves
// nothing to write to; the run then ends on the size test like any empty output.
Filling fillOutput(WindowOps& window, OutputFile* output, int count) {
    EntryCuts cuts;
    const std::string first = window.entryPath(0);
    if (output) {
        const int64_t added = output->writeFrom(first, cuts.cut());
        if (added == kWriteFailed) return Filling::WriteFailed;
        cuts.took(added);
    }

    for (int index = 1; index < count; ++index) {
        const std::string path = window.entryPath(index);
        if (!window.pumpPendingEvents()) return Filling::WindowGone;
        if (output) {
            // Seek every time: the output is shared for writing, so its end may have moved.
            output->seekToEnd();
            const int64_t added = output->writeFrom(path, cuts.cut());
            if (added == kWriteFailed) return Filling::WriteFailed;
            cuts.took(added);
        }
        if (!window.pumpPendingEvents()) return Filling::WindowGone;
    }
    return Filling::Complete;
}

MergeOutcome reportFailure(WindowOps& window, FileSystem& files, MergeOutcome outcome) {
    tell(window, texts::Outcome::Failed);
    files.deleteFile(outcome.output);
    outcome.result = MergeResult::Failed;
    return outcome;
}

}  // namespace

MergeOutcome segmentMerge(WindowOps& window, FileSystem& files) {
    // The count comes first and fixes the later entries; the output path is fixed for the run.
    const int count = window.entryCount();
    MergeOutcome outcome;
    outcome.output = outputPath(window.folderPath());

    if (count <= 0) {
        tell(window, texts::Outcome::EmptyList);
        outcome.result = MergeResult::EmptyList;
        return outcome;
    }
    if (!files.createEmpty(outcome.output)) {
        tell(window, texts::Outcome::CannotCreate);
        outcome.result = MergeResult::CannotCreate;
        return outcome;
    }

    std::unique_ptr<OutputFile> file = files.openOutput(outcome.output);
    window.setStatusText(texts::kStatusMerging);
    const Filling filling = fillOutput(window, file.get(), count);
    file.reset();

    switch (filling) {
    case Filling::WindowGone:
        // The program is ending: no control is left to report to, and a half-made output
        // must not stay behind looking like a result.
        files.deleteFile(outcome.output);
        outcome.result = MergeResult::WindowGone;
        return outcome;
    case Filling::WriteFailed:
        // Whatever its size, an output that lost bytes to a failed write is no result.
        return reportFailure(window, files, outcome);
    case Filling::Complete:
        break;
    }

    outcome.size = files.fileSize(outcome.output);
    if (outcome.size < kSuccessSize) return reportFailure(window, files, outcome);
    window.setStatusText(texts::kStatusMerged);
    files.startFileManager(fileManagerCommandLine(outcome.output));
    tell(window, texts::Outcome::Joined);
    outcome.result = MergeResult::Joined;
    return outcome;
}

}  // namespace merge
