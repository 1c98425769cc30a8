#include <windows.h>

#include <string>

#include "texts/flvjoin.h"
#include "cli/host.h"
#include "merge/ansi.h"
#include "platform/win32_file_system.h"
#include "platform/win32_stream_files.h"

namespace cli {

namespace {

// The program's texts are compiled as GBK whatever the system's ANSI code page is.
constexpr UINT kProgramCodePage = 936;

HANDLE handleOf(Stream stream) { return GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

std::wstring toWide(std::string_view text, UINT codePage) {
    if (text.empty()) return std::wstring();
    const int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string toNarrow(std::wstring_view text, UINT codePage) {
    if (text.empty()) return std::string();
    const int length =
        WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
    return narrow;
}

// The folder less the backslashes at its end. The engine's paths are then alike for the scan and
// the output ("d\a.flv", "d\all.flv"): the window's rule, the folder and "\all.flv" with no test,
// gives a folder typed as "d\" (as PowerShell completes it) the output "d\\all.flv", one file to
// the file system but another text than the listed d\all.flv, which would then not be known as
// the output. A drive root "C:\" becomes "C:", which the engine only ever follows with "\name".
std::string withoutEndingBackslashes(std::string folder) {
    while (merge::endsWithBackslash(folder)) folder.pop_back();
    return folder;
}

// The Win32 back end copies each input in one call of its own: progress moves from input to
// input, and an interruption takes effect at the pump after the input being copied.
class Win32FolderAccess : public FolderAccess {
public:
    explicit Win32FolderAccess(std::string folder)
        : given_(std::move(folder)), folder_(withoutEndingBackslashes(given_)) {}

    merge::FileSystem& files() override { return files_; }
    merge::StreamFiles& streamFiles() override { return streamFiles_; }
    // Windows paths work as the window program's do: the folder's path joined with backslashes.
    std::string engineFolder() const override { return folder_; }
    // The folder itself as the user gave it ("C:\", not "C:").
    std::string displayPath(const std::string& enginePath) const override {
        return systemText(enginePath == folder_ ? given_ : enginePath);
    }
    void watchCopies(platform::CopyObserver&) override {}

private:
    std::string given_;
    std::string folder_;
    platform::Win32FileSystem files_;
    platform::Win32StreamFiles streamFiles_;
};

volatile LONG interruptEvent = 0;

// Runs on a thread of its own that the system starts: it only records the event, and returning
// TRUE keeps the process alive until the merge has deleted its unfinished output.
BOOL WINAPI recordInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    InterlockedExchange(&interruptEvent, 1);
    return TRUE;
}

}  // namespace

void write(Stream stream, std::string_view utf8) {
    HANDLE handle = handleOf(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    const std::wstring wide = toWide(utf8, CP_UTF8);
    if (isConsole(handle)) {
        // The console shows every character this way, whatever its code page.
        std::wstring_view rest = wide;
        while (!rest.empty()) {
            DWORD written = 0;
            if (!WriteConsoleW(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) || written == 0) {
                return;
            }
            rest.remove_prefix(written);
        }
        return;
    }
    // Redirected: the bytes of the console's code page, as other console programs write them.
    UINT codePage = GetConsoleOutputCP();
    if (codePage == 0) codePage = GetACP();
    const std::string bytes = toNarrow(wide, codePage);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) || written == 0) return;
        rest.remove_prefix(written);
    }
}

bool isTerminal(Stream stream) { return isConsole(handleOf(stream)); }

std::string programText(std::string_view gbk) { return toNarrow(toWide(gbk, kProgramCodePage), CP_UTF8); }

std::string systemText(std::string_view text) { return toNarrow(toWide(text, CP_ACP), CP_UTF8); }

// Names in the ANSI code page, and NTFS ignores letter case: ALL.FLV is the output too.
NameRules nameRules() { return NameRules{true, true}; }

std::string lastErrorReason() { return errorReason(static_cast<int>(GetLastError())); }

std::string errorReason(int systemError) {
    const DWORD error = static_cast<DWORD>(systemError);
    const std::wstring text = platform::systemText(error);
    if (text.empty()) return "error " + std::to_string(error);
    return toNarrow(text, CP_UTF8);
}

std::string folderProblem(const std::string& folder) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return lastErrorReason();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return programText(texts::kCliNotAFolder);
    return std::string();
}

std::unique_ptr<FolderAccess> openFolder(const std::string& folder) { return std::make_unique<Win32FolderAccess>(folder); }

void watchInterrupts() { SetConsoleCtrlHandler(recordInterrupt, TRUE); }

bool interruptRequested() { return InterlockedCompareExchange(&interruptEvent, 0, 0) != 0; }

void endInterrupted() { ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT)); }

}  // namespace cli
