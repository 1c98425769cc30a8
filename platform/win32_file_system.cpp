#include "platform/win32_file_system.h"

#include "platform/win32_handles.h"

namespace platform {

namespace {

merge::DirEntry toEntry(const WIN32_FIND_DATAA& data) {
    return merge::DirEntry{data.cFileName, data.dwFileAttributes};
}

class Win32DirectorySearch : public merge::DirectorySearch {
public:
    explicit Win32DirectorySearch(FindHandle handle) : handle_(std::move(handle)) {}

    bool next(merge::DirEntry& entry) override {
        if (!handle_) return false;
        WIN32_FIND_DATAA data;
        if (!FindNextFileA(handle_.get(), &data)) {
            // Ran out: let the search go at once rather than when its owner ends.
            handle_.reset();
            return false;
        }
        entry = toEntry(data);
        return true;
    }

private:
    FindHandle handle_;
};

}  // namespace

std::unique_ptr<merge::DirectorySearch> Win32FileSystem::startSearch(const std::string& searchText,
                                                                     merge::DirEntry& first) {
    WIN32_FIND_DATAA data;
    FindHandle handle(FindFirstFileA(searchText.c_str(), &data));
    if (!handle) return nullptr;
    first = toEntry(data);
    return std::make_unique<Win32DirectorySearch>(std::move(handle));
}

}  // namespace platform
