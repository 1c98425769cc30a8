// The texts of the console front end, flvjoin. Its own texts are English, like the system's error
// reasons that follow them; the window program's texts (texts/program.h) are its messages. Compiled
// to GBK like every narrow literal, and turned into UTF-8 when printed. Includes only the version.
#pragma once

#include "app/version.h"

namespace texts {

inline constexpr char kCliName[] = "flvjoin";
inline constexpr char kCliVersion[] = "flvjoin " QORVELA_VERSION " (Qorvela视频合并器 V" QORVELA_VERSION ")\n";
inline constexpr char kCliUsage[] = "usage: flvjoin [--list] FOLDER\n";
inline constexpr char kCliHelp[] =
    "usage: flvjoin [--list] FOLDER\n"
    "Joins the *.flv files of FOLDER into FOLDER/all.flv: the first file whole, every later one\n"
    "without its first 32 bytes, in the order of the folder's names (as a Windows NTFS folder\n"
    "lists them). A result below 1000 bytes is a failure and is deleted. On success the path of\n"
    "all.flv is printed on stdout.\n"
    "\n"
    "  --list      print the files that would be joined, in order, and write nothing\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: 0 joined; 1 the join failed (no all.flv is left); 2 a usage error, no *.flv\n"
    "file, or a folder that cannot be written. An interruption (Ctrl+C) deletes the unfinished\n"
    "all.flv.\n";
inline constexpr char kCliUnknownOption[] = "unknown option";
inline constexpr char kCliOneFolder[] = "exactly one FOLDER is needed";
inline constexpr char kCliNotAFolder[] = "not a folder";
inline constexpr char kCliNoFlvFile[] = "no file matches *.flv";
inline constexpr char kCliBytesBelowThreshold[] = " bytes, fewer than 1000";
inline constexpr char kCliDeleted[] = " (deleted)";
inline constexpr char kCliNotDeleted[] = " (not deleted: ";
inline constexpr char kCliOutputItself[] = "it is the output being written";
inline constexpr char kCliInterrupted[] = "interrupted";

// The timeline join's own lines (flvjoin --timeline), after "flvjoin: path: ".
inline constexpr char kTimelineNotFlv[] = "not an FLV file: nothing was written";
inline constexpr char kTimelineDamagedAt[] = "damaged from byte ";
inline constexpr char kTimelineDamagedRest[] = " on: the whole tags before it are joined, the rest is left out";
inline constexpr char kTimelineSizeFields[] = " previous-tag-size field(s) disagree with their tag, the first at byte ";
inline constexpr char kTimelineSizeFieldsRest[] = ": each tag is taken as its own header says";
inline constexpr char kTimelineVideoCodec[] = "the video codec differs from the one before: players may stop here";
inline constexpr char kTimelineAudioCodec[] = "the audio codec differs from the one before: players may stop here";
inline constexpr char kTimelineChanged[] = "changed while it was being joined";
inline constexpr char kTimelineNothing[] = "no audio or video tag to join: nothing was written";

}  // namespace texts
