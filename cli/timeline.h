// The timeline join: the listed FLV files become one playable FLV, with one header, one rewritten
// onMetaData and one continuous timeline, read and written through the folder's back end.
#pragma once

#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/host.h"
#include "merge/timeline.h"

namespace cli {

// Joins `entries` (engine paths, in list order, at least one: an empty list is told before any
// join) into the folder's all.flv, or all.mp4 as `options.container` asks, along one timeline and
// reports on the console: one line per input that needed anything, and with `asJson` the same as
// JSON on stdout in place of the output's path. Into MP4, the folder's all.flv adds nothing when
// other files to join are listed with it. Returns the exit code: 0 joined, 1 the join failed (no
// new result is left; one already there is kept), 2 an input that is not FLV, cannot be read or
// holds a codec the container does not, or an output that cannot be created (nothing is written).
int timelineJoin(FolderAccess& folder, Console& console, const std::vector<std::string>& entries, bool asJson,
                 const merge::TimelineOptions& options = merge::TimelineOptions());

// For the byte join's hint: the index of the first later entry whose byte 32 is not the start of
// an FLV tag (the byte join then stops playing at that seam), or -1 when every seam is clean.
int firstBrokenSeam(FolderAccess& folder, const std::vector<std::string>& entries);

}  // namespace cli
