#include <dirent.h>
#include <iconv.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "cli/host.h"
#include "platform/posix_file_system.h"
#include "platform/posix_stream_files.h"

namespace cli {

namespace {

int descriptor(Stream stream) { return stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO; }

class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    ~IconvHandle() {
        if (valid()) iconv_close(handle_);
    }
    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

// The folder is the back end's root, and the engine gets an empty folder path: its paths are then
// "\name", which the back end resolves inside the folder whatever bytes the folder's own path holds.
// The process works in the folder, so the back end names its files relative to it: the folder's
// path and a name together may pass PATH_MAX. Where the folder cannot be entered, its path is used.
class PosixFolderAccess : public FolderAccess {
public:
    explicit PosixFolderAccess(const std::string& folder)
        : files_(chdir(folder.c_str()) == 0 ? std::string(".") : folder), names_(folder), streamFiles_(files_) {}

    merge::FileSystem& files() override { return files_; }
    merge::StreamFiles& streamFiles() override { return streamFiles_; }
    std::string engineFolder() const override { return std::string(); }
    // Linux paths are shown as they are: their bytes are what the user typed and sees.
    std::string displayPath(const std::string& enginePath) const override { return names_.nativePath(enginePath); }
    void watchCopies(platform::CopyObserver& observer) override { files_.setObserver(&observer); }

private:
    platform::PosixFileSystem files_;
    platform::PosixFileSystem names_;  // only names files: their paths as the user gave the folder
    platform::PosixStreamFiles streamFiles_;
};

volatile sig_atomic_t interruptSignal = 0;

extern "C" void recordInterrupt(int signal) { interruptSignal = signal; }

}  // namespace

void write(Stream stream, std::string_view utf8) {
    const int fd = descriptor(stream);
    while (!utf8.empty()) {
        const ssize_t written = ::write(fd, utf8.data(), utf8.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        utf8.remove_prefix(static_cast<size_t>(written));
    }
}

bool isTerminal(Stream stream) { return isatty(descriptor(stream)) == 1; }

std::string programText(std::string_view gbk) {
    static IconvHandle converter("UTF-8", "GBK");
    if (!converter.valid()) return std::string(gbk);
    std::string utf8(gbk.size() * 2 + 4, '\0');  // a GBK character never takes more than 3 bytes in UTF-8
    char* in = const_cast<char*>(gbk.data());
    size_t inLeft = gbk.size();
    char* out = utf8.data();
    size_t outLeft = utf8.size();
    iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter.get(), &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) return std::string(gbk);
    utf8.resize(utf8.size() - outLeft);
    return utf8;
}

std::string systemText(std::string_view text) { return std::string(text); }

NameRules nameRules() { return NameRules{false, false}; }

std::string lastErrorReason() { return errorReason(errno); }

std::string errorReason(int systemError) { return std::strerror(systemError); }

std::string folderProblem(const std::string& folder) {
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) return std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return std::strerror(errno);
    closedir(dir);
    return std::string();
}

std::unique_ptr<FolderAccess> openFolder(const std::string& folder) { return std::make_unique<PosixFolderAccess>(folder); }

void watchInterrupts() {
    struct sigaction action {};
    action.sa_handler = recordInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    // Past the file size limit a write then fails with EFBIG and the merge deletes its damaged
    // output, instead of the process dying with the output half written.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool interruptRequested() { return interruptSignal != 0; }

void endInterrupted() {
    // Dying by the signal itself tells the shell (and a script's loop) that the user stopped us.
    const int signal = interruptSignal != 0 ? interruptSignal : SIGINT;
    std::signal(signal, SIG_DFL);
    raise(signal);
    _exit(128 + signal);
}

}  // namespace cli
