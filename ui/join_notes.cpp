/*
 * Builds the lines shown under a box's text. BoxLines keeps up to kMostBoxLines lines but counts
 * every one it gets, and under() adds a closing line with the number left out. InputNotes gathers
 * one file's event words in Chinese, in the order they were added, and line() writes up to
 * kMostNotesInLine of them after the file's name. failureLine writes the line for what stopped a
 * join.
 */
#include "ui/join_notes.h"

#include <algorithm>

#include "merge/ansi.h"
#include "merge/report_text.h"
#include "texts/window.h"

namespace ui {

namespace {

// Every listed file lies in the one folder the box is about: its name says which, and a line
// that begins with it stays a line in a box of ordinary width.
std::string nameOf(const std::string& path) {
    const size_t cut = merge::lastBackslash(path);
    // A path with no backslash is taken whole as its name.
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string number(int64_t value) { return std::to_string(value); }

std::string withReason(std::string line, const std::string& reason) {
    if (reason.empty()) return line;
    return line + texts::kReasonOpen + reason + texts::kReasonClose;
}

}  // namespace

void BoxLines::add(std::string line) {
    // Every line is counted, also one past the limit, so under() can report how many were dropped.
    ++count_;
    if (shown_.size() < kMostBoxLines) shown_.push_back(std::move(line));
}

std::string BoxLines::under(const char* text) const {
    std::string box = text;
    for (const std::string& line : shown_) box += texts::kBoxLineBreak + line;
    // With a limit of 10 and 12 lines added, the closing line reads kNoteMore, then 2, then
    // listsAll_.
    if (count_ > shown_.size()) {
        box += texts::kBoxLineBreak + std::string(texts::kNoteMore) + std::to_string(count_ - shown_.size()) + listsAll_;
    }
    return box;
}

std::string mergingShareText(int64_t written, int64_t planned) {
    return std::string(texts::kStatusMerging) + texts::kStatusShareSeparator +
           std::to_string(merge::percentDone(written, planned)) + texts::kPercent;
}

void InputNotes::add(texts::Event event, std::initializer_list<int64_t> numbers) {
    notes_.push_back(merge::eventWords(event, merge::Language::Chinese, numbers));
}

std::string InputNotes::line(const std::string& path) const {
    std::string line = nameOf(path) + texts::kNoteNameEnd;
    const size_t named = std::min(notes_.size(), kMostNotesInLine);
    // With 5 notes and a limit of 3, the line holds three notes, then kNoteSeparator and "另有 2
    // 条提示未列出".
    for (size_t index = 0; index < named; ++index) {
        if (index > 0) line += texts::kNoteSeparator;
        line += notes_[index];
    }
    if (notes_.size() > named) {
        line += texts::kNoteSeparator + std::string(texts::kNoteMoreInLine) +
                number(static_cast<int64_t>(notes_.size() - named)) + texts::kNoteMoreInLineRest;
    }
    return line;
}

std::string failureLine(const std::string& path, const std::string& what, const std::string& reason) {
    // Brackets around the reason are added only when it is not empty.
    return withReason(nameOf(path) + texts::kNoteNameEnd + what, reason);
}

std::string failureLine(const std::string& path, texts::Event event, const std::string& reason) {
    // The event's own words place the reason here, not withReason.
    return nameOf(path) + texts::kNoteNameEnd + merge::eventWords(event, merge::Language::Chinese, {}, reason);
}

}  // namespace ui
