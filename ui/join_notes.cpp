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

std::string number(int64_t value) { return std::to_string(value); }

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

void InputNotes::offsetApplied(int64_t ms) {
    notes_.push_back(texts::kNoteMoved + number(ms) + texts::kNoteMovedRest);
}

void InputNotes::gapClosed(int64_t ms) { notes_.push_back(texts::kNoteGapClosed + number(ms) + texts::kNoteGapClosedRest); }

void InputNotes::jumpInside(int64_t offset, int64_t fromMs, int64_t toMs) {
    notes_.push_back(texts::kNoteJumpAt + number(offset) + texts::kNoteJumpFrom + number(fromMs) + texts::kNoteJumpTo +
                     number(toMs) + texts::kNoteJumpRest);
}

void InputNotes::moreJumpsInside(int64_t count) {
    notes_.push_back(texts::kNoteJumpsMore + number(count) + texts::kNoteJumpsMoreRest);
}

void InputNotes::overlapDropped(int64_t ms, int64_t tags, int64_t bytes) {
    notes_.push_back(texts::kNoteOverlap + number(ms) + texts::kNoteOverlapTags + number(tags) + texts::kNoteOverlapBytes +
                     number(bytes) + texts::kNoteOverlapRest);
}

void InputNotes::emptyInput(int64_t size) { notes_.push_back(texts::kNoteEmpty + number(size) + texts::kNoteEmptyRest); }

void InputNotes::damageSkipped(int64_t from, int64_t to) {
    // The note names the last byte left out.
    notes_.push_back(texts::kNoteSkipped + number(from) + texts::kNoteSkippedTo + number(to - 1) + texts::kNoteSkippedRest);
}

void InputNotes::moreDamageSkipped(int64_t count) {
    notes_.push_back(texts::kNoteSkippedMore + number(count) + texts::kNoteSkippedMoreRest);
}

void InputNotes::backPointerHabit(int64_t offset) { notes_.push_back(texts::kNoteHabit + number(offset) + texts::kNoteHabitRest); }

void InputNotes::emptyTagsDropped(int64_t count) { notes_.push_back(number(count) + texts::kNoteEmptyTags); }

void InputNotes::streamIdsZeroed(int64_t count) { notes_.push_back(number(count) + texts::kNoteStreamIds); }

void InputNotes::grew(int64_t joined, int64_t size) {
    notes_.push_back(texts::kNoteGrew + number(joined) + texts::kNoteGrewHolds + number(size) + texts::kNoteGrewRest);
}

void InputNotes::damagedTail(int64_t offset) {
    notes_.push_back(texts::kNoteDamagedAt + number(offset) + texts::kNoteDamagedRest);
}

void InputNotes::codecChange(bool video) { notes_.push_back(video ? texts::kNoteVideoCodec : texts::kNoteAudioCodec); }

void InputNotes::outputItself() { notes_.push_back(texts::kNoteOutputItself); }

std::string InputNotes::line(const std::string& path) const {
    std::string line = nameOf(path) + texts::kNoteNameEnd;
    for (size_t index = 0; index < notes_.size(); ++index) {
        if (index > 0) line += texts::kNoteSeparator;
        line += notes_[index];
    }
    return line;
}

std::string failureLine(const std::string& path, const char* what, const std::string& reason) {
    return withReason(nameOf(path) + what, reason);
}

}  // namespace ui
