// The program's own texts, in one place. The sources are UTF-8; the compiler encodes every narrow
// literal as GBK (-fexec-charset=GBK), the program's ANSI code page 936, so these are the exact
// bytes that reach the -A calls.
#pragma once

namespace texts {

inline constexpr char kCaption[] = "Qorvela视频合并器 V1.1 by Tulmo";

inline constexpr char kPathLabel[] = "路径：";
inline constexpr char kChooseButton[] = "选择";
inline constexpr char kMergeButton[] = "合并";

inline constexpr char kHelpMenu[] = "帮助";
inline constexpr char kAboutItem[] = "关于";
inline constexpr char kRemoveItem[] = "移除";
inline constexpr char kRemoveAllItem[] = "全部移除";

inline constexpr char kStatusStart[] = "就绪！请先选择欲操作的文件夹或将文件夹拖动到此处";
inline constexpr char kStatusReady[] = "就绪！";
inline constexpr char kStatusListed[] = "文件路径已就绪！等待合并...";
inline constexpr char kStatusMerging[] = "正在合并...";
inline constexpr char kStatusMerged[] = "合并完成！";

inline constexpr char kBoxFriendlyTitle[] = "友情提示";
inline constexpr char kBoxEmptyList[] = "请选择正确的文件路径！";
inline constexpr char kBoxCannotCreate[] = "请以管理员身份运行！";
inline constexpr char kBoxFailedTitle[] = "提示！";
inline constexpr char kBoxFailed[] = "合并失败！";
inline constexpr char kBoxMergedTitle[] = "恭喜！";
inline constexpr char kBoxMerged[] = "合并完成！";

inline constexpr char kBrowseTitle[] = "请选择需要操作的文件夹";
inline constexpr char kAboutTitle[] = "关于";
inline constexpr char kAboutText[] = "Qorvela视频合并器 V1.1 by Tulmo\r\nQQ:10000";

inline constexpr char kFlvPattern[] = "*.flv";
inline constexpr char kOutputName[] = "all.flv";
// The file manager's command line begins with this text; the program itself is started by its
// full path in the Windows folder.
inline constexpr char kFileManagerCommand[] = "explorer /n,/select,";
inline constexpr char kFileManagerProgram[] = "explorer.exe";

inline constexpr char kFatalTitle[] = "致命错误";
inline constexpr char kFatalNoWindow[] = "程序遇到致命错误：无法创建主窗口。";
inline constexpr char kFatalControlGone[] = "程序遇到致命错误：所访问的窗口或控件已不存在。";

// The console front end, flvjoin. Its own texts are English, like the system's error reasons that
// follow them; the window's texts above are its messages.
inline constexpr char kCliName[] = "flvjoin";
inline constexpr char kCliVersion[] = "flvjoin 1.1 (Qorvela视频合并器 V1.1)\n";
inline constexpr char kCliUsage[] =
    "usage: flvjoin [--timeline] [--natural] FOLDER\n"
    "       flvjoin --list [--natural] FOLDER\n"
    "       flvjoin --help | --version\n";
inline constexpr char kCliHelp[] =
    "usage: flvjoin [--timeline] [--natural] FOLDER\n"
    "       flvjoin --list [--natural] FOLDER\n"
    "       flvjoin --help | --version\n"
    "Joins the *.flv files of FOLDER into FOLDER/all.flv, in the order of the folder's names (as a\n"
    "Windows NTFS folder lists them: part10.flv before part2.flv). By default the join is the window\n"
    "program's: the first file whole, every later one without its first 32 bytes. A result below\n"
    "1000 bytes is a failure and is deleted. On success the path of all.flv is printed on stdout.\n"
    "\n"
    "  --timeline  join FLV segments into one FLV that plays whole: one header, one onMetaData with\n"
    "              the real duration and a keyframe index for seeking, timestamps that run on from\n"
    "              segment to segment. Every file must be FLV; nothing is written otherwise\n"
    "  --natural   order names with runs of digits compared by value: part2.flv before part10.flv\n"
    "  --list      print the files in the order they would be joined, and write nothing; a file that\n"
    "              adds nothing (the all.flv of an earlier join) is followed by \"  [output: adds nothing]\"\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: 0 joined; 1 the join failed (no all.flv is left); 2 a usage error, no *.flv\n"
    "file, a folder that cannot be written, or with --timeline a file that is not FLV (nothing is\n"
    "written). An interruption (Ctrl+C) deletes the unfinished all.flv.\n";
inline constexpr char kCliUnknownOption[] = "unknown option";
inline constexpr char kCliOneFolder[] = "exactly one FOLDER is needed";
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

}  // namespace texts
