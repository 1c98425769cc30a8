// The texts of the console front end, flvjoin. Its own texts are English, like the system's error
// reasons that follow them; the window program's texts (texts/window.h) are its messages. Compiled
// to GBK like every narrow literal, and turned into UTF-8 when printed. Includes only the version.
#pragma once

#include "texts/version.h"

namespace texts {

inline constexpr char kCliName[] = "flvjoin";
inline constexpr char kCliVersion[] = "flvjoin " QORVELA_VERSION " (Qorvela视频合并器 V" QORVELA_VERSION ")\n";
inline constexpr char kCliUsage[] =
    "usage: flvjoin [--timeline [--report=json] [--keep-repeats]] [--natural] FOLDER\n"
    "       flvjoin --list [--natural] FOLDER\n"
    "       flvjoin --help | --version\n";
// What --help prints after the usage.
inline constexpr char kCliHelp[] =
    "Joins the *.flv files of FOLDER into FOLDER/all.flv, in the order of the folder's names (as a\n"
    "Windows NTFS folder lists them: part10.flv before part2.flv). By default the join is the window\n"
    "program's: the first file whole, every later one without its first 32 bytes (an all.flv of an\n"
    "earlier join adds nothing). A result below 1000 bytes is a failure and is deleted. On success\n"
    "the path of all.flv is printed on stdout.\n"
    "\n"
    "  --timeline  join FLV segments into one FLV that plays whole: one header, one onMetaData with\n"
    "              the real duration and a keyframe index for seeking, timestamps that run on from\n"
    "              segment to segment, what recorders and downloads break mended on the way. Each\n"
    "              file that needed anything gets one line; every file must be FLV and readable,\n"
    "              nothing is written otherwise (an empty file adds nothing)\n"
    "  --report=json  with --timeline: what was done to each file, as JSON on stdout in place\n"
    "              of the path of all.flv\n"
    "  --keep-repeats  with --timeline: keep every frame, also where a file begins with the last\n"
    "              seconds of the one before again (a reconnect's repeat, left out by default)\n"
    "  --natural   order names with runs of digits compared by value: part2.flv before part10.flv\n"
    "  --list      print the files in the order they would be joined, and write nothing; a file that\n"
    "              adds nothing (the all.flv of an earlier join) is followed by \"  [output: adds nothing]\"\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: 0 joined; 1 the join failed (no all.flv is left); 2 a usage error, no *.flv\n"
    "file, a folder that cannot be written, or with --timeline a file that is not FLV or cannot be\n"
    "read (nothing is written). An interruption (Ctrl+C) deletes the unfinished all.flv.\n";
inline constexpr char kCliUnknownOption[] = "unknown option";
inline constexpr char kCliOneFolder[] = "exactly one FOLDER is needed";
inline constexpr char kCliReportWithoutTimeline[] = "--report=json goes with --timeline";
inline constexpr char kCliKeepRepeatsWithoutTimeline[] = "--keep-repeats goes with --timeline";
inline constexpr char kCliNotAFolder[] = "not a folder";
inline constexpr char kCliNoFlvFile[] = "no file matches *.flv";
inline constexpr char kCliBytesBelowThreshold[] = " bytes, fewer than 1000";
inline constexpr char kCliDeleted[] = " (deleted)";
inline constexpr char kCliNotDeleted[] = " (not deleted: ";
inline constexpr char kCliOutputItself[] = "it is the output being written";
inline constexpr char kCliInterrupted[] = "interrupted";

// Follows the path on the --list line of the entry that adds nothing.
inline constexpr char kCliListOutputMark[] = "  [output: adds nothing]";
// After the byte join, about the first later file that the cut at byte 32 splits inside a tag.
inline constexpr char kCliSeamHint[] =
    "byte 32 is not the start of an FLV tag, so all.flv stops playing at this file; "
    "flvjoin --timeline joins FLV segments into one file that plays whole";

// The timeline join's own lines (flvjoin --timeline), after "flvjoin: path: ".
inline constexpr char kTimelineNotFlv[] = "not an FLV file: nothing was written";
inline constexpr char kTimelineDamagedAt[] = "damaged from byte ";
inline constexpr char kTimelineDamagedRest[] = " on: the whole tags before it are joined, the rest is left out";
inline constexpr char kTimelineEmpty[] = "holds no tag (";
inline constexpr char kTimelineEmptyRest[] = " bytes): adds nothing";
inline constexpr char kTimelineSkipped[] = "damaged: bytes ";
inline constexpr char kTimelineSkippedTo[] = " to ";
inline constexpr char kTimelineSkippedRest[] = " left out, up to the next whole tag";
inline constexpr char kTimelineSkippedMore[] = " more damaged stretch(es) left out";
inline constexpr char kTimelineHabit[] = "every previous-tag-size from byte ";
inline constexpr char kTimelineHabitRest[] = " on is off the same way (a writer's habit): its tags are kept";
inline constexpr char kTimelineEmptyTags[] = " audio or video tag(s) without data left out: they stop some players";
inline constexpr char kTimelineStreamIds[] = " tag(s) with a StreamID other than 0 written with 0";
inline constexpr char kTimelineGrew[] = "grew while it was joined: its first ";
inline constexpr char kTimelineGrewHolds[] = " bytes are joined, it holds ";
inline constexpr char kTimelineGrewRest[] = " now";
inline constexpr char kTimelineVideoCodec[] = "the video codec differs from the one before: players may stop here";
inline constexpr char kTimelineAudioCodec[] = "the audio codec differs from the one before: players may stop here";
inline constexpr char kTimelineChanged[] = "changed while it was being joined";
inline constexpr char kTimelineNothing[] = "no audio or video tag to join: nothing was written";
// How an input's timeline was made to follow the file before; several for one file share its line.
inline constexpr char kTimelineSeparator[] = "; ";
inline constexpr char kTimelineMoved[] = "timestamps moved by ";
inline constexpr char kTimelineMovedRest[] = " ms to follow the file before";
inline constexpr char kTimelineGapClosed[] = "a pause of ";
inline constexpr char kTimelineGapClosedRest[] = " ms before it closed up";
inline constexpr char kTimelineJumpFrom[] = "timestamps jump from ";
inline constexpr char kTimelineJumpTo[] = " ms to ";
inline constexpr char kTimelineJumpAt[] = " ms at byte ";
inline constexpr char kTimelineJumpRest[] = ": joined there as between two files";
inline constexpr char kTimelineOverlap[] = "begins with the last ";
inline constexpr char kTimelineOverlapTags[] = " ms of the file before again: ";
inline constexpr char kTimelineOverlapBytes[] = " tags (";
inline constexpr char kTimelineOverlapRest[] = " bytes) left out";

}  // namespace texts
