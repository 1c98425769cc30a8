// What the window's timeline join shows: the share in the status bar and the lines under its
// boxes, byte for byte (GBK, as the program hands them to the system).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/join_notes.h"

namespace {

TEST(JoinNotes, TheStatusShowsTheShareWrittenRoundedDown) {
    struct Case {
        int64_t written, planned;
        const char* text;
    };
    const Case cases[] = {
        {0, 1000, "正在合并... 0%"},
        {370, 1000, "正在合并... 37%"},
        {999, 1000, "正在合并... 99%"},
        {1000, 1000, "正在合并... 100%"},
        // Past 4 GiB on either side, no overflow in the share.
        {(int64_t{5} << 32) / 2, int64_t{5} << 32, "正在合并... 50%"},
        {0, 0, "正在合并... 100%"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::mergingShareText(c.written, c.planned), c.text) << c.written << "/" << c.planned;
}

TEST(JoinNotes, EachThingTheUserShouldKnowIsOneLineNamingTheFile) {
    EXPECT_EQ(ui::damagedTailLine("D:\\v\\b.flv", 123456), "b.flv：从第 123456 字节起不完整，其后未合并");
    EXPECT_EQ(ui::codecChangeLine("D:\\v\\c.flv", true), "c.flv：视频编码与前面的文件不同，播放器可能在此处停止");
    EXPECT_EQ(ui::codecChangeLine("D:\\v\\c.flv", false), "c.flv：音频编码与前面的文件不同，播放器可能在此处停止");
    EXPECT_EQ(ui::outputItselfLine("D:\\v\\all.flv"), "all.flv：是合并结果本身，未合并");
    EXPECT_EQ(ui::unreadableLine("D:\\v\\d.flv", "拒绝访问。"), "d.flv：无法读取，未合并（拒绝访问。）");
    EXPECT_EQ(ui::failureLine("D:\\v\\e.flv", "：不是 FLV 文件，未写入任何内容"), "e.flv：不是 FLV 文件，未写入任何内容");
    EXPECT_EQ(ui::failureLine("D:\\v\\all.flv", "：无法写入", "磁盘空间不足。"), "all.flv：无法写入（磁盘空间不足。）");
    // A name whose last byte pairs with a lead byte into one character is no folder's end.
    EXPECT_EQ(ui::outputItselfLine("D:\\\x95\\x\\\x95\\.flv"), "\x95\\.flv：是合并结果本身，未合并");
}

TEST(JoinNotes, ABoxShowsAtMostEightLinesThenCountsTheRest) {
    auto line = [](int n) { return "D:\\v\\" + std::to_string(n) + ".flv：是合并结果本身，未合并"; };
    struct Case {
        int lines;
        int shown;
        const char* more;  // the last line, when lines are left out
    };
    const Case cases[] = {
        {0, 0, nullptr},
        {1, 1, nullptr},
        {8, 8, nullptr},
        {9, 8, "另有 1 条提示未列出，flvjoin --timeline 会列出全部"},
        {250, 8, "另有 242 条提示未列出，flvjoin --timeline 会列出全部"},
    };
    for (const Case& c : cases) {
        ui::BoxLines lines;
        for (int n = 0; n < c.lines; ++n) lines.add(line(n));
        EXPECT_EQ(lines.count(), static_cast<size_t>(c.lines));
        std::string expected = "合并完成！";
        for (int n = 0; n < c.shown; ++n) expected += "\n" + line(n);
        if (c.more) expected += std::string("\n") + c.more;
        EXPECT_EQ(lines.under("合并完成！"), expected) << c.lines << " lines";
    }
}

}  // namespace
