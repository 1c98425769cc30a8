// What the timeline join tells of an input, in one catalogue: each event's kind as the JSON report
// names it, the names of its numbers in the order the engine gives them, and its wording in
// Chinese (the window's boxes) and in English (flvjoin's lines and the JSON's messages) side by
// side. A wording puts a number where "{name}" stands and one less where "{name-1}" stands, and the
// system's reason for an error where "{reason}" stands (merge/report_text.h). Adding an event is
// one entry here. Includes only the check of the table's order.
#pragma once

#include "texts/table_order.h"

namespace texts {

enum class Event {
    // How its timeline was made to follow the file before.
    Offset,
    GapClosed,
    Jump,
    JumpsMore,
    Overlap,
    // What was mended in it or left out of it.
    Empty,
    DamageSkipped,
    DamageMore,
    Truncated,
    BackPointers,
    EmptyTags,
    StreamIds,
    Grew,
    VideoCodec,
    AudioCodec,
    OutputItself,
    EarlierFlv,
    VideoNotForMp4,
    AudioNotForMp4,
    VideoWithoutConfig,
    AudioWithoutConfig,
    // What stops the join before anything is written, or while it writes.
    NotFlv,
    Unreadable,
    Changed,
};

struct EventText {
    Event event;
    const char* kind;
    const char* numbers[3];
    const char* chinese;
    const char* english;
};

inline constexpr EventText kEvents[] = {
    {Event::Offset, "offset", {"ms"}, "时间戳调整 {ms} 毫秒，接在前一个文件之后",
     "timestamps moved by {ms} ms to follow the file before"},
    {Event::GapClosed, "gap_closed", {"ms"}, "之前 {ms} 毫秒的停顿已去掉", "a pause of {ms} ms before it closed up"},
    {Event::Jump, "jump", {"at", "from_ms", "to_ms"},
     "时间戳在第 {at} 字节处从 {from_ms} 毫秒跳到 {to_ms} 毫秒，已在此处接续",
     "timestamps jump from {from_ms} ms to {to_ms} ms at byte {at}: joined there as between two files"},
    // Past the few jumps of a file that the join names, the rest as one count.
    {Event::JumpsMore, "jumps_more", {"count"}, "另有 {count} 处时间戳跳变，均已接续",
     "{count} more jump(s) in its timestamps, each joined there as between two files"},
    {Event::Overlap, "overlap_dropped", {"ms", "tags", "bytes"},
     "开头重复了前一个文件的最后 {ms} 毫秒（{tags} 个标签，{bytes} 字节），重复部分未合并",
     "begins with the last {ms} ms of the file before again: {tags} tags ({bytes} bytes) left out"},
    {Event::Empty, "empty", {"size"}, "不含任何标签（{size} 字节），未合并", "holds no tag ({size} bytes): adds nothing"},
    // The words name the last byte left out; the JSON, the first byte after it.
    {Event::DamageSkipped, "damage_skipped", {"from", "to"}, "第 {from} 至 {to-1} 字节已损坏，已跳过",
     "damaged: bytes {from} to {to-1} left out, up to the next whole tag"},
    // Past the few damaged stretches of a file that the join names, the rest as one count.
    {Event::DamageMore, "damage_skipped_more", {"count", "bytes"}, "另有 {count} 处损坏已跳过（共 {bytes} 字节）",
     "{count} more damaged stretch(es) left out ({bytes} bytes)"},
    {Event::Truncated, "truncated", {"from"}, "从第 {from} 字节起不完整，其后未合并",
     "damaged from byte {from} on: the whole tags before it are joined, the rest is left out"},
    {Event::BackPointers, "back_pointers", {"from"},
     "从第 {from} 字节起每个标签后的长度都偏差相同（写入程序的习惯），标签均已保留",
     "every previous-tag-size from byte {from} on is off the same way (a writer's habit): its tags are kept"},
    {Event::EmptyTags, "tags_dropped", {"count"}, "{count} 个没有数据的音视频标签未合并（它们会使部分播放器停止）",
     "{count} audio or video tag(s) without data left out: they stop some players"},
    {Event::StreamIds, "stream_id_zeroed", {"count"}, "{count} 个 StreamID 不为 0 的标签已按 0 写入",
     "{count} tag(s) with a StreamID other than 0 written with 0"},
    {Event::Grew, "grew", {"joined", "size"}, "合并时仍在增长：合并了其前 {joined} 字节，现有 {size} 字节",
     "grew while it was joined: its first {joined} bytes are joined, it holds {size} now"},
    {Event::VideoCodec, "codec_change", {}, "视频编码与前面的文件不同，播放器可能在此处停止",
     "the video codec differs from the one before: players may stop here"},
    {Event::AudioCodec, "codec_change", {}, "音频编码与前面的文件不同，播放器可能在此处停止",
     "the audio codec differs from the one before: players may stop here"},
    {Event::OutputItself, "output_itself", {}, "是合并结果本身，未合并", "it is the output being written"},
    // Beside a join into MP4: the FLV result of an earlier join of the same pieces, which would
    // play them twice.
    {Event::EarlierFlv, "earlier_flv_join", {}, "是之前合并的结果 all.flv，未合并",
     "the all.flv of an earlier join: adds nothing"},
    // The reason is the codec's name.
    {Event::VideoNotForMp4, "codec_not_for_mp4", {}, "视频编码 {reason} 无法写入 MP4，未写入任何内容",
     "its video codec {reason} cannot go into MP4: nothing was written"},
    {Event::AudioNotForMp4, "codec_not_for_mp4", {}, "音频编码 {reason} 无法写入 MP4，未写入任何内容",
     "its audio codec {reason} cannot go into MP4: nothing was written"},
    {Event::VideoWithoutConfig, "no_decoder_config", {}, "视频（{reason}）没有可用的解码配置，无法写入 MP4，未写入任何内容",
     "its video ({reason}) brings no decoder configuration a player can start from: it cannot go into MP4, nothing was written"},
    {Event::AudioWithoutConfig, "no_decoder_config", {}, "音频（{reason}）没有可用的解码配置，无法写入 MP4，未写入任何内容",
     "its audio ({reason}) brings no decoder configuration a player can start from: it cannot go into MP4, nothing was written"},
    {Event::NotFlv, "not_flv", {}, "不是 FLV 文件，未写入任何内容", "not an FLV file: nothing was written"},
    {Event::Unreadable, "unreadable", {}, "无法读取（{reason}）", "{reason}"},
    {Event::Changed, "changed", {}, "在合并过程中被修改", "changed while it was being joined"},
};

static_assert(oneEntryPerValueInOrder(kEvents, &EventText::event, Event::Changed),
              "kEvents holds one entry per event, in the events' order");

constexpr const EventText& eventText(Event event) { return kEvents[static_cast<int>(event)]; }

}  // namespace texts
