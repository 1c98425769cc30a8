#include "tests/merge/fakes.h"

#include <algorithm>
#include <cctype>

namespace fakes {

namespace {

bool endsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    if (suffix.size() > text.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

class FakeFileSystem::Search : public merge::DirectorySearch {
public:
    Search(FakeFileSystem& owner, std::vector<merge::DirEntry> matches) : owner_(owner), matches_(std::move(matches)) {
        ++owner_.openSearches;
    }
    ~Search() override { --owner_.openSearches; }
    bool next(merge::DirEntry& entry) override {
        if (++position_ >= matches_.size()) return false;
        entry = matches_[position_];
        return true;
    }

private:
    FakeFileSystem& owner_;
    std::vector<merge::DirEntry> matches_;
    size_t position_ = 0;
};

std::unique_ptr<merge::DirectorySearch> FakeFileSystem::startSearch(const std::string& searchText, merge::DirEntry& first) {
    searches.push_back(searchText);
    size_t cut = searchText.rfind('\\');
    if (cut == std::string::npos) return nullptr;
    auto folder = folders.find(searchText.substr(0, cut + 1));
    if (folder == folders.end()) return nullptr;
    std::string suffix = searchText.substr(cut + 1);
    if (suffix.rfind('*', 0) == 0) suffix.erase(0, 1);
    std::vector<merge::DirEntry> matches;
    for (const merge::DirEntry& entry : folder->second) {
        if (endsWithIgnoringCase(entry.name, suffix)) matches.push_back(entry);
    }
    if (matches.empty()) return nullptr;
    first = matches.front();
    return std::make_unique<Search>(*this, std::move(matches));
}

}  // namespace fakes
