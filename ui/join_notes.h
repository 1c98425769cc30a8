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

// One line each, for the success box, beginning with the name of the file in `path`: an input
// whose tail is damaged from `offset` on, whose codec changed, that is the output itself, or that
// cannot be read (with the system's reason).
std::string damagedTailLine(const std::string& path, int64_t offset);
std::string codecChangeLine(const std::string& path, bool video);
std::string outputItselfLine(const std::string& path);
std::string unreadableLine(const std::string& path, const std::string& reason);

// The one line of the failure box: the file's name, what went wrong (one of the kFailure texts)
// and, where the system gave one, its reason.
std::string failureLine(const std::string& path, const char* what, const std::string& reason = std::string());

}  // namespace ui
