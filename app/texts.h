// The program's own texts, in one place. The sources are UTF-8; the compiler encodes every narrow
// literal as GBK (-fexec-charset=GBK), the program's ANSI code page 936, so these are the exact
// bytes that reach the -A calls.
#pragma once

#include "app/version.h"

namespace texts {

inline constexpr char kCaption[] = "Qorvela视频合并器 V" QORVELA_VERSION " by Tulmo";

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
inline constexpr char kAboutText[] = "Qorvela视频合并器 V" QORVELA_VERSION " by Tulmo\r\nQQ:10000";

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

}  // namespace texts
