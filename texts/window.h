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
inline constexpr char kMp4CheckBox[] = "合并为 MP4";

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
// What "合并" writes while "合并为 MP4" is checked.
inline constexpr char kMp4OutputName[] = "all.mp4";
// The file manager's command line begins with this text; the program itself is started by its
// full path in the Windows folder.
inline constexpr char kFileManagerCommand[] = "explorer /n,/select,";
inline constexpr char kFileManagerProgram[] = "explorer.exe";

inline constexpr char kFatalTitle[] = "致命错误";
inline constexpr char kFatalNoWindow[] = "程序遇到致命错误：无法创建主窗口。";
inline constexpr char kFatalControlGone[] = "程序遇到致命错误：所访问的窗口或控件已不存在。";

// --- The question before a byte join that would break the file, and the timeline join ---

inline constexpr char kJoinQuestionTitle[] = "合并方式";
inline constexpr char kJoinQuestion[] =
    "列表中的文件各自带有 FLV 文件头，按原样拼接后通常只能播放第一段。\n\n"
    "是：按时间轴合并（推荐）：完整播放，时长正确，可以拖动进度\n"
    "否：按原样拼接（每个文件去掉前 32 字节）\n"
    "取消：不合并";
// While the timeline join writes: kStatusMerging, this separator, the share of the output written
// in percent and kPercent ("正在合并... 37%").
inline constexpr char kStatusShareSeparator[] = " ";
inline constexpr char kPercent[] = "%";

// The lines under "合并完成！" and "合并失败！": each begins with the file's name. Under
// "合并完成！", one line for each file the join did anything to: kNoteNameEnd, then its notes
// in the order the join told them (their words are the catalogue's, texts/events.h),
// kNoteSeparator between two. A line follows its box's text after kBoxLineBreak.
inline constexpr char kBoxLineBreak[] = "\n";
inline constexpr char kNoteNameEnd[] = "：";
inline constexpr char kNoteSeparator[] = "；";
// Past the first few notes of a file's line: kNoteMoreInLine, the number of notes left out,
// kNoteMoreInLineRest.
inline constexpr char kNoteMoreInLine[] = "另有 ";
inline constexpr char kNoteMoreInLineRest[] = " 条提示未列出";
// Past the most lines a box shows: kNoteMore, the number of lines left out, kNoteMoreRest.
inline constexpr char kNoteMore[] = "另有 ";
inline constexpr char kNoteMoreRest[] = " 条提示未列出，flvjoin --timeline 会列出全部";
// The same after a join into MP4.
inline constexpr char kNoteMoreRestMp4[] = " 条提示未列出，flvjoin --mp4 会列出全部";
// What stopped a join, after the file's name and kNoteNameEnd, when it is no event of the
// catalogue.
inline constexpr char kFailureWrite[] = "无法写入";
inline constexpr char kFailureMemory[] = "内存不足，未能写完";
inline constexpr char kFailureUnexpected[] = "合并意外中止";
// The unfinished file of a join that did not end, when it cannot be removed.
inline constexpr char kFailureNotDeleted[] = "未能删除";
inline constexpr char kFailureNothing[] = "列表中的文件都没有可合并的音频或视频";
inline constexpr char kFailureSomeChanged[] = "列表中的文件在合并过程中被修改";
// The system's own reason for an unreadable file or a failed write follows its line in these
// brackets.
inline constexpr char kReasonOpen[] = "（";
inline constexpr char kReasonClose[] = "）";
// A system error without a text of its own: this, then its number.
inline constexpr char kSystemError[] = "系统错误 ";

}  // namespace texts
