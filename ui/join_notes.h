// What the window's timeline join tells the user, as text: the status while it writes, and the
// lines under the box that ends it. Pure, free of Windows headers, so it is tested anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "texts/events.h"
#include "texts/window.h"

namespace ui {

// The most lines a box shows under its text; past them one line says how many more there are.
inline constexpr size_t kMostBoxLines = 8;
// The most notes a file's line names; past them it says how many more there are.
inline constexpr size_t kMostNotesInLine = 5;

// The lines a box shows under its text, in the order they were added.
class BoxLines {
public:
    // `listsAll` ends the line that counts the lines left out: it names the flvjoin command that
    // lists them all.
    explicit BoxLines(const char* listsAll = texts::kNoteMoreRest) : listsAll_(listsAll) {}
    void add(std::string line);
    size_t count() const { return count_; }
    // The text, then each line on its own; past kMostBoxLines, one line that counts the rest.
    std::string under(const char* text) const;

private:
    const char* listsAll_;
    std::vector<std::string> shown_;
    size_t count_ = 0;
};

// "正在合并... 37%": the share of `planned` bytes that `written` is, rounded down.
std::string mergingShareText(int64_t written, int64_t planned);

// What the join did to one input, as the success box says it: its notes in the order the join
// told them (the join itself names a few events of each kind that can repeat and counts the rest).
class InputNotes {
public:
    // An event of the catalogue (texts/events.h), its numbers in the catalogue's order.
    void add(texts::Event event, std::initializer_list<int64_t> numbers = {});

    bool empty() const { return notes_.empty(); }
    // "b.flv：note；note": the name of the file in `path`, then its first kMostNotesInLine notes
    // and how many more.
    std::string line(const std::string& path) const;

private:
    std::vector<std::string> notes_;
};

// The one line of the failure box: the file's name, what went wrong and, where the system gave
// one, its reason in brackets.
std::string failureLine(const std::string& path, const std::string& what, const std::string& reason = std::string());
// The same for an event of the catalogue that stops the join.
std::string failureLine(const std::string& path, texts::Event event, const std::string& reason = std::string());

}  // namespace ui
