#include "merge/scan.h"

#include "texts/window.h"
#include "merge/ansi.h"

namespace merge {

std::string folderPrefix(std::string_view folder) {
    std::string prefix(folder);
    if (!endsWithBackslash(prefix)) prefix += '\\';
    return prefix;
}

bool acceptedEntry(uint32_t attributes) { return (attributes & kAttributeDirectory) == 0; }

namespace {

// Between entries the scan lets the window react only when the user is doing something, so an
// idle scan runs through the folder without dispatching anything.
bool pumpOnPendingInput(WindowOps& window) {
    if (!window.inputWaiting()) return true;
    return window.pumpPendingEvents();
}

}  // namespace

bool folderScan(WindowOps& window, FileSystem& files, std::string_view folder, std::string_view pattern,
                std::vector<std::string>& found) {
    const std::string prefix = folderPrefix(folder);
    DirEntry entry;
    std::unique_ptr<DirectorySearch> search = files.startSearch(prefix + std::string(pattern), entry);
    if (!search) return true;
    do {
        if (!acceptedEntry(entry.attributes)) continue;
        found.push_back(prefix + entry.name);
        if (!pumpOnPendingInput(window)) return false;
    } while (search->next(entry));
    return true;
}

void pathChangeHandler(WindowOps& window, FileSystem& files) {
    window.setStatusText(texts::kStatusReady);
    const std::string folder = window.folderPath();
    if (folder.empty()) return;

    // Each run owns its own result list and search, so a run nested inside one of the pumps
    // below cannot disturb this one.
    std::vector<std::string> found;
    if (!folderScan(window, files, folder, texts::kFlvPattern, found)) return;
    if (found.empty()) return;

    for (const std::string& path : found) {
        window.appendEntry(path);
        // Pump after every entry, input or not, so the list repaints while a long list fills.
        if (!window.pumpPendingEvents()) return;
    }
    window.setStatusText(texts::kStatusListed);
}

}  // namespace merge
