// The window program's own texts, in one place; the engine's status and box texts are among them.
// The sources are UTF-8; the compiler encodes every narrow literal as GBK (-fexec-charset=GBK), the
// program's ANSI code page 936, so these are the exact bytes that reach the -A calls. This header
// includes only the version, itself a header that includes nothing, so any part of the tree may use
// it without depending on another.
#pragma once

#include "texts/version.h"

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

}  // namespace texts
