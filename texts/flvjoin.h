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
    "       flvjoin --mp4 [--report=json] [--keep-repeats] [--natural] FOLDER\n"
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
    "  --mp4       the timeline join into FOLDER/all.mp4 in place of all.flv: one MP4 with its index\n"
    "              before the media, for phones, browsers and editors. H.264, HEVC, AV1, AAC and MP3\n"
    "              only: a file in another codec is named and nothing is written. An all.flv of an\n"
    "              earlier join adds nothing beside the files it was joined from; alone, it is\n"
    "              joined\n"
    "  --report=json  with --timeline or --mp4: what was done to each file, as JSON on stdout in\n"
    "              place of the path of the result\n"
    "  --keep-repeats  with --timeline or --mp4: keep every frame, also where a file begins with\n"
    "              the last seconds of the one before again (a reconnect's repeat, left out by\n"
    "              default)\n"
    "  --natural   order names with runs of digits compared by value: part2.flv before part10.flv\n"
    "  --list      print the files in the order they would be joined, and write nothing; a file that\n"
    "              adds nothing (the all.flv of an earlier join) is followed by \"  [output: adds nothing]\"\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: 0 joined; 1 the join failed (no all.flv is left; with --timeline an all.flv, with\n"
    "--mp4 an all.mp4 already there is kept); 2 a usage error, no *.flv file, a folder that cannot be\n"
    "written, or with --timeline or --mp4 a file that is not FLV or cannot be read, or with --mp4 a\n"
    "file in a codec MP4 does not hold (nothing is written). An interruption (Ctrl+C) deletes the\n"
    "unfinished file.\n";
inline constexpr char kCliUnknownOption[] = "unknown option";
inline constexpr char kCliOneFolder[] = "exactly one FOLDER is needed";
inline constexpr char kCliReportWithoutTimeline[] = "--report=json goes with --timeline or --mp4";
inline constexpr char kCliKeepRepeatsWithoutTimeline[] = "--keep-repeats goes with --timeline or --mp4";
inline constexpr char kCliNotAFolder[] = "not a folder";
inline constexpr char kCliNoFlvFile[] = "no file matches *.flv";
inline constexpr char kCliBytesBelowThreshold[] = " bytes, fewer than 1000";
inline constexpr char kCliDeleted[] = " (deleted)";
// After a failed timeline join: its result was never put in place.
inline constexpr char kCliNothingReplaced[] = " (nothing written: an all.flv already there is kept)";
inline constexpr char kCliNothingReplacedMp4[] = " (nothing written: an all.mp4 already there is kept)";
inline constexpr char kCliOutOfMemory[] = "out of memory";
inline constexpr char kCliNotDeleted[] = " (not deleted: ";
inline constexpr char kCliInterrupted[] = "interrupted";

// Follows the path on the --list line of the entry that adds nothing.
inline constexpr char kCliListOutputMark[] = "  [output: adds nothing]";
// After the byte join, about the first later file that the cut at byte 32 splits inside a tag.
inline constexpr char kCliSeamHint[] =
    "byte 32 is not the start of an FLV tag, so all.flv stops playing at this file; "
    "flvjoin --timeline joins FLV segments into one file that plays whole";

// The timeline join's own lines (flvjoin --timeline and --mp4), after "flvjoin: path: ": the events' words
// are the catalogue's (texts/events.h), kTimelineSeparator between two on one file's line.
inline constexpr char kTimelineSeparator[] = "; ";
inline constexpr char kTimelineNothing[] = "no audio or video tag to join: nothing was written";

}  // namespace texts
