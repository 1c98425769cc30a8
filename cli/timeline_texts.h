// The timeline join's own lines on the console (flvjoin --timeline), after "flvjoin: path: ".
#pragma once

namespace texts {

inline constexpr char kTimelineNotFlv[] = "not an FLV file: nothing was written";
// Ends with a space, and kTimelineDamagedRest opens with one, so a byte offset goes between the
// two on one line.
inline constexpr char kTimelineDamagedAt[] = "damaged from byte ";
inline constexpr char kTimelineDamagedRest[] = " on: the whole tags before it are joined, the rest is left out";
// Opens with a space and ends with "byte ", so a count goes before it and a byte offset after it,
// and kTimelineSizeFieldsRest closes the line.
inline constexpr char kTimelineSizeFields[] = " previous-tag-size field(s) disagree with their tag, the first at byte ";
inline constexpr char kTimelineSizeFieldsRest[] = ": each tag is taken as its own header says";
inline constexpr char kTimelineVideoCodec[] = "the video codec differs from the one before: players may stop here";
inline constexpr char kTimelineAudioCodec[] = "the audio codec differs from the one before: players may stop here";
inline constexpr char kTimelineChanged[] = "changed while it was being joined";
inline constexpr char kTimelineNothing[] = "no audio or video tag to join: nothing was written";

}  // namespace texts
