// What the window's timeline join shows: the share in the status bar and the lines under its
// boxes, byte for byte (GBK, as the program hands them to the system).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/join_notes.h"

namespace {

using texts::Event;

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

TEST(JoinNotes, EachFileTheJoinDidAnythingToIsOneLineOfItsNotesInTheOrderTold) {
    struct Case {
        const char* what;
        std::function<void(ui::InputNotes&)> told;
        const char* line;
    };
    const Case cases[] = {
        {"a restart", [](ui::InputNotes& n) { n.add(Event::Offset, {2400}); }, "b.flv：时间戳调整 2400 毫秒，接在前一个文件之后"},
        {"timestamps that ran ahead", [](ui::InputNotes& n) { n.add(Event::Offset, {-3600000}); },
         "b.flv：时间戳调整 -3600000 毫秒，接在前一个文件之后"},
        {"a pause", [](ui::InputNotes& n) { n.add(Event::GapClosed, {24000}); }, "b.flv：之前 24000 毫秒的停顿已去掉"},
        {"a reconnect", [](ui::InputNotes& n) { n.add(Event::Overlap, {2040, 98, 61234}); },
         "b.flv：开头重复了前一个文件的最后 2040 毫秒（98 个标签，61234 字节），重复部分未合并"},
        {"a jump and a damaged end, in that order",
         [](ui::InputNotes& n) {
             n.add(Event::Jump, {5000, 1960, 0});
             n.add(Event::Truncated, {123456});
         },
         "b.flv：时间戳在第 5000 字节处从 1960 毫秒跳到 0 毫秒，已在此处接续；从第 123456 字节起不完整，其后未合并"},
        {"an empty file", [](ui::InputNotes& n) { n.add(Event::Empty, {13}); }, "b.flv：不含任何标签（13 字节），未合并"},
        {"a writer's habit", [](ui::InputNotes& n) { n.add(Event::BackPointers, {13}); },
         "b.flv：从第 13 字节起每个标签后的长度都偏差相同（写入程序的习惯），标签均已保留"},
        {"tags that stop readers",
         [](ui::InputNotes& n) {
             n.add(Event::EmptyTags, {2});
             n.add(Event::StreamIds, {7});
         },
         "b.flv：2 个没有数据的音视频标签未合并（它们会使部分播放器停止）；7 个 StreamID 不为 0 的标签已按 0 写入"},
        {"a recording still written", [](ui::InputNotes& n) { n.add(Event::Grew, {100000, 180000}); },
         "b.flv：合并时仍在增长：合并了其前 100000 字节，现有 180000 字节"},
        {"codecs", [](ui::InputNotes& n) {
             n.add(Event::VideoCodec);
             n.add(Event::AudioCodec);
         },
         "b.flv：视频编码与前面的文件不同，播放器可能在此处停止；音频编码与前面的文件不同，播放器可能在此处停止"},
        {"the output", [](ui::InputNotes& n) { n.add(Event::OutputItself); }, "b.flv：是合并结果本身，未合并"},
        {"an earlier result", [](ui::InputNotes& n) { n.add(Event::EarlierFlv); }, "b.flv：是之前合并的结果 all.flv，未合并"},
        // The note names the last byte left out; the join counts the stretches and jumps past
        // the few it names.
        {"one damaged stretch", [](ui::InputNotes& n) { n.add(Event::DamageSkipped, {1000, 1500}); }, "b.flv：第 1000 至 1499 字节已损坏，已跳过"},
        {"damaged stretches and jumps past the named ones",
         [](ui::InputNotes& n) {
             n.add(Event::DamageMore, {2, 20});
             n.add(Event::JumpsMore, {4});
         },
         "b.flv：另有 2 处损坏已跳过（共 20 字节）；另有 4 处时间戳跳变，均已接续"},
    };
    for (const Case& c : cases) {
        ui::InputNotes notes;
        EXPECT_TRUE(notes.empty());
        c.told(notes);
        EXPECT_FALSE(notes.empty()) << c.what;
        EXPECT_EQ(notes.line("D:\\v\\b.flv"), c.line) << c.what;
    }
    // A name whose last byte pairs with a lead byte into one character is no folder's end.
    ui::InputNotes output;
    output.add(Event::OutputItself);
    EXPECT_EQ(output.line("D:\\\x95\\x\\\x95\\.flv"), "\x95\\.flv：是合并结果本身，未合并");
}

// A file of many jumps (a recorder that lost its clock 300 times) still makes a line a box can
// show: the first few notes, then how many more.
TEST(JoinNotes, AFilesLineNamesAFewNotesThenCountsTheRest) {
    const std::string jump = "时间戳在第 5000 字节处从 1960 毫秒跳到 0 毫秒，已在此处接续";
    struct Case {
        int jumps;
        int damaged;
        std::string line;
    };
    const Case cases[] = {
        {5, 0, "b.flv：" + jump + "；" + jump + "；" + jump + "；" + jump + "；" + jump},
        {6, 0, "b.flv：" + jump + "；" + jump + "；" + jump + "；" + jump + "；" + jump + "；另有 1 条提示未列出"},
        {300, 0, "b.flv：" + jump + "；" + jump + "；" + jump + "；" + jump + "；" + jump + "；另有 295 条提示未列出"},
        {4, 3,
         "b.flv：" + jump + "；" + jump + "；" + jump + "；" + jump + "；第 1000 至 1009 字节已损坏，已跳过；另有 2 条提示未列出"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jumps);
        ui::InputNotes notes;
        for (int k = 0; k < c.jumps; ++k) notes.add(Event::Jump, {5000, 1960, 0});
        for (int k = 1; k <= c.damaged; ++k) notes.add(Event::DamageSkipped, {k * 1000, k * 1000 + 10});
        EXPECT_EQ(notes.line("D:\\v\\b.flv"), c.line);
    }
}

TEST(JoinNotes, TheFailureLineNamesTheFileAndTheSystemsReason) {
    EXPECT_EQ(ui::failureLine("D:\\v\\e.flv", Event::NotFlv), "e.flv：不是 FLV 文件，未写入任何内容");
    EXPECT_EQ(ui::failureLine("D:\\v\\e.flv", Event::Unreadable, "拒绝访问"), "e.flv：无法读取（拒绝访问）");
    EXPECT_EQ(ui::failureLine("D:\\v\\e.flv", Event::VideoNotForMp4, "On2 VP6"), "e.flv：视频编码 On2 VP6 无法写入 MP4，未写入任何内容");
    EXPECT_EQ(ui::failureLine("D:\\v\\e.flv", Event::AudioNotForMp4, "Speex"), "e.flv：音频编码 Speex 无法写入 MP4，未写入任何内容");
    EXPECT_EQ(ui::failureLine("D:\\v\\all.flv", "无法写入", "磁盘空间不足"), "all.flv：无法写入（磁盘空间不足）");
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
    // After a join into MP4, the command that lists them all is flvjoin --mp4.
    ui::BoxLines mp4(texts::kNoteMoreRestMp4);
    for (int n = 0; n < 9; ++n) mp4.add(line(n));
    const std::string box = mp4.under("合并完成！");
    EXPECT_EQ(box.substr(box.rfind('\n') + 1), "另有 1 条提示未列出，flvjoin --mp4 会列出全部");
}

}  // namespace
