#include "ui/join_notes.h"

#include "merge/ansi.h"
#include "texts/window.h"

namespace ui {

namespace {

// Every listed file lies in the one folder the box is about: its name says which, and a line
// that begins with it stays a line in a box of ordinary width.
std::string nameOf(const std::string& path) {
    const size_t cut = merge::lastBackslash(path);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string withReason(std::string line, const std::string& reason) {
    if (reason.empty()) return line;
    return line + texts::kReasonOpen + reason + texts::kReasonClose;
}

}  // namespace

void BoxLines::add(std::string line) {
    ++count_;
    if (shown_.size() < kMostBoxLines) shown_.push_back(std::move(line));
}

std::string BoxLines::under(const char* text) const {
    std::string box = text;
    for (const std::string& line : shown_) box += texts::kBoxLineBreak + line;
    if (count_ > shown_.size()) {
        box += texts::kBoxLineBreak + std::string(texts::kNoteMore) + std::to_string(count_ - shown_.size()) +
               texts::kNoteMoreRest;
    }
    return box;
}

std::string mergingShareText(int64_t written, int64_t planned) {
    const int64_t share = planned > 0 ? written * 100 / planned : 100;
    return std::string(texts::kStatusMerging) + texts::kStatusShareSeparator + std::to_string(share) + texts::kPercent;
}

std::string damagedTailLine(const std::string& path, int64_t offset) {
    return nameOf(path) + texts::kNoteDamagedAt + std::to_string(offset) + texts::kNoteDamagedRest;
}

std::string codecChangeLine(const std::string& path, bool video) {
    return nameOf(path) + (video ? texts::kNoteVideoCodec : texts::kNoteAudioCodec);
}

std::string outputItselfLine(const std::string& path) { return nameOf(path) + texts::kNoteOutputItself; }

std::string unreadableLine(const std::string& path, const std::string& reason) {
    return withReason(nameOf(path) + texts::kNoteUnreadable, reason);
}

std::string failureLine(const std::string& path, const char* what, const std::string& reason) {
    return withReason(nameOf(path) + what, reason);
}

}  // namespace ui
