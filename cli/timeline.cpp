#include "cli/timeline.h"

namespace cli {

int timelineJoin(FolderAccess&, Console& console, const std::vector<std::string>&) {
    console.message("--timeline is not available in this build");
    return kExitUsage;
}

int firstBrokenSeam(FolderAccess&, const std::vector<std::string>&) { return -1; }

}  // namespace cli
