// What the window's timeline join tells the user, as text: the status while it writes, and the
// lines under the box that ends it. Pure, free of Windows headers, so it is tested anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

// The most lines a box shows under its text; past them one line says how many more there are.
inline constexpr size_t kMostBoxLines = 8;

// The lines a box shows under its text, in the order they were added.
class BoxLines {
public:
    void add(std::string line);
    size_t count() const { return count_; }
    // The text, then each line on its own; past kMostBoxLines, one line that counts the rest and
    // names flvjoin --timeline, which lists them all.
    std::string under(const char* text) const;

private:
    std::vector<std::string> shown_;
    size_t count_ = 0;
};

// "正在合并... 37%": the share of `planned` bytes that `written` is, rounded down.
std::string mergingShareText(int64_t written, int64_t planned);

// What the join did to one input, as the success box says it: its notes in the order the join
// told them (the engine names a few of each kind and counts the rest).
class InputNotes {
public:
    // How its timeline was made to follow the file before.
    void offsetApplied(int64_t ms);
    void gapClosed(int64_t ms);
    void jumpInside(int64_t offset, int64_t fromMs, int64_t toMs);
    void moreJumpsInside(int64_t count);
    void overlapDropped(int64_t ms, int64_t tags, int64_t bytes);
    // What was mended in it or left out of it.
    void emptyInput(int64_t size);
    void damageSkipped(int64_t from, int64_t to);  // `to` is the first byte kept again
    void moreDamageSkipped(int64_t count);
    void backPointerHabit(int64_t offset);
    void emptyTagsDropped(int64_t count);
    void streamIdsZeroed(int64_t count);
    void grew(int64_t joined, int64_t size);
    void damagedTail(int64_t offset);
    void codecChange(bool video);
    void outputItself();

    bool empty() const { return notes_.empty(); }
    // "b.flv：note；note": the name of the file in `path`, then its notes.
    std::string line(const std::string& path) const;

private:
    std::vector<std::string> notes_;
};

// The one line of the failure box: the file's name, what went wrong (one of the kFailure texts)
// and, where the system gave one, its reason.
std::string failureLine(const std::string& path, const char* what, const std::string& reason = std::string());

}  // namespace ui
