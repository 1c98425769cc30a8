// flvjoin on real folders: the program itself is run, as a user or a script runs it, and judged by
// its exit code, its output streams and the files it leaves.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "merge/merge.h"
#include "platform/posix_file_system.h"
#include "tests/common/expected_bytes.h"
#include "tests/merge/fakes.h"

namespace {

namespace fs = std::filesystem;

using expected::pattern;

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Equal bytes; else their lengths and where they first differ, instead of both in full.
testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size() << " were expected; "
                                       << "they differ from byte " << (differ.first - actual.begin()) << " on";
}

// The joined bytes by the rules: the first file whole, every later one from its byte 32 on.
using expected::join;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "flvjoin-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct Result {
    int status = -1;  // as waitpid gives it
    std::string out;
    std::string err;
    int exitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
    // For failure messages: how the run ended, and what it said.
    std::string ending() const {
        std::string how = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) +
                                                    (WTERMSIG(status) == SIGALRM ? " (it hung)" : "")
                                              : "exit code " + std::to_string(exitCode());
        return how + "; stderr:\n" + err;
    }
};

// The user with no rights of its own: permission bits count for it, where root passes over them.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNobodyGroup = 65534;
// A run that has not ended by then hangs: the alarm outlives the exec and ends it.
constexpr unsigned kHangSeconds = 120;

struct RunOptions {
    rlim_t fileSizeLimit = RLIM_INFINITY;
    bool errorOnTerminal = false;
    std::string program = FLVJOIN_PROGRAM;
    bool asNobody = false;         // drops root's rights before the exec
    int workingDirectory = -1;     // a folder descriptor to start in; -1 keeps the test's
};

[[noreturn]] void execFlvjoin(const std::vector<std::string>& arguments, const std::string& program = FLVJOIN_PROGRAM) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// The child's set-up between fork and exec; a step that fails ends it with 126, as a shell does
// for a program it cannot start.
void prepareChild(const RunOptions& options) {
    const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    if (options.workingDirectory >= 0 && fchdir(options.workingDirectory) != 0) _exit(126);
    if (options.asNobody && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobodyGroup) != 0 || setuid(kNobody) != 0)) {
        _exit(126);
    }
    alarm(kHangSeconds);
}

void redirect(const fs::path& file, int fd) {
    int opened = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(opened, fd);
    close(opened);
}

// Runs flvjoin to its end; stdout and stderr go to files beside the test's folders.
Result runFlvjoin(const std::vector<std::string>& arguments, const RunOptions& options = {}) {
    TempFolder streams;
    const fs::path out = streams.path() / "out", err = streams.path() / "err";
    int terminal = -1;
    const pid_t child = options.errorOnTerminal ? forkpty(&terminal, nullptr, nullptr, nullptr) : fork();
    if (child == 0) {
        redirect(out, STDOUT_FILENO);
        if (!options.errorOnTerminal) redirect(err, STDERR_FILENO);
        prepareChild(options);
        execFlvjoin(arguments, options.program);
    }
    Result run;
    if (terminal >= 0) {
        char buffer[4096];
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) run.err.append(buffer, static_cast<size_t>(got));
        close(terminal);
    }
    waitpid(child, &run.status, 0);
    run.out = readFile(out);
    if (terminal < 0) run.err = readFile(err);
    return run;
}

// A folder of segments named so that the NTFS order (upper-cased, ordinal) differs from the byte
// order, the natural order and the order of creation.
struct Segments {
    TempFolder folder;
    std::vector<std::string> names{".b.flv", "ab.flv", "a_b.flv", "Seg1.FLV", "SEG10.flv", "seg2.Flv"};
    Segments() {
        const std::vector<std::string> created{"seg2.Flv", "a_b.flv", "SEG10.flv", ".b.flv", "Seg1.FLV", "ab.flv"};
        for (size_t i = 0; i < created.size(); ++i) writeFile(folder.path() / created[i], pattern(300 + 97 * i, static_cast<int>(i)));
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> paths;
        for (const std::string& name : names) paths.push_back((folder.path() / name).string());
        return paths;
    }
    std::vector<std::string> contents() const {
        std::vector<std::string> bytes;
        for (const std::string& name : names) bytes.push_back(readFile(folder.path() / name));
        return bytes;
    }
};

TEST(FlvjoinList, ListsTheFolderFilesMatchingFlvInNtfsOrderAndWritesNothing) {
    Segments segments;
    const fs::path& folder = segments.folder.path();
    fs::create_directory(folder / "d.flv");            // a folder whose name matches
    writeFile(folder / "d.flv" / "inner.flv", "x");     // subfolders are not searched
    writeFile(folder / "e.txt", pattern(2000, 9));
    writeFile(folder / "a.flvx", pattern(2000, 9));
    fs::create_directory_symlink(folder / "d.flv", folder / "link.flv");  // counts as the folder it leads to

    const Result run = runFlvjoin({"--list", folder.string()});

    EXPECT_EQ(run.exitCode(), 0) << run.err;
    EXPECT_EQ(lines(run.out), segments.listed());
    EXPECT_FALSE(fs::exists(folder / "all.flv"));
}

TEST(FlvjoinJoin, JoinsTheListedFilesByTheRulesAndPrintsTheResultsPath) {
    Segments segments;
    const Result run = runFlvjoin({segments.folder.path().string()});

    EXPECT_EQ(run.exitCode(), 0) << run.err;
    EXPECT_EQ(run.out, (segments.folder.path() / "all.flv").string() + "\n");
    EXPECT_EQ(readFile(segments.folder.path() / "all.flv"), join(segments.contents()));
    EXPECT_NE(run.err.find(u8"[恭喜！] 合并完成！"), std::string::npos) << run.err;
}

// As a user does: the same folder joined twice. Names that sort after "all" put the first run's
// all.flv first in the second run's list; it adds nothing and the result is the first one again.
TEST(FlvjoinJoin, SecondJoinInTheSameFolderGivesTheSameFile) {
    TempFolder folder;
    const std::string a = pattern(1500, 1), b = pattern(700, 2);
    writeFile(folder.path() / "seg01.flv", a);
    writeFile(folder.path() / "seg02.flv", b);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const Result run = runFlvjoin({folder.path().string()});
        EXPECT_EQ(run.exitCode(), 0) << run.err;
        EXPECT_EQ(readFile(folder.path() / "all.flv"), a + b.substr(32));
    }
}

// The window program runs the same engine over its own seam; the fake of that seam, given the same
// files in the same list, must write what flvjoin wrote.
TEST(FlvjoinJoin, WritesTheSameBytesAsTheWindowProgramsEngineForTheSameList) {
    Segments segments;
    const Result list = runFlvjoin({"--list", segments.folder.path().string()});
    const Result join = runFlvjoin({segments.folder.path().string()});
    ASSERT_EQ(join.exitCode(), 0) << join.err;

    fakes::FakeWindow window;
    fakes::FakeFileSystem files;
    window.pathBox = "C:\\clips";
    for (const std::string& path : lines(list.out)) {
        const std::string windowsPath = "C:\\clips\\" + fs::path(path).filename().string();
        files.files[windowsPath].bytes = readFile(path);
        window.entries.push_back(windowsPath);
    }
    merge::segmentMerge(window, files);

    ASSERT_EQ(files.files.count("C:\\clips\\all.flv"), 1u);
    EXPECT_EQ(readFile(segments.folder.path() / "all.flv"), files.files["C:\\clips\\all.flv"].bytes);
}

// A socket's file: bound, then left behind when its descriptor closes.
void makeSocketFile(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    close(fd);
}

// What each kind of input adds, where the POSIX back end has to do Windows' work itself. Inputs
// that are no files at all (a FIFO, a device, a socket) would keep a plain read waiting or running
// for ever; they add nothing, and the run ends.
TEST(FlvjoinJoin, EachKindOfInputAddsWhatWindowsWouldLetItAdd) {
    const std::string first = pattern(1200, 1), last = pattern(400, 2);
    const std::string onOtherFileSystem = pattern(3 << 20, 3);
    const std::string procVersion = readFile("/proc/version");
    // tmpfs, while the test folders are on the disk.
    const fs::path elsewhere = "/dev/shm/flvjoin-test-" + std::to_string(getpid());
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> add;  // adds "m.flv" and whatever it needs
        std::string adds;
        const char* said = "";  // a piece of stderr, naming the input that adds nothing
    };
    const std::vector<Case> cases{
        {"an all.flv left by an earlier run is emptied and adds nothing",
         [](const fs::path& folder) { writeFile(folder / "all.flv", pattern(5000, 7)); }, "",
         "all.flv: it is the output being written"},
        {"a second name of the output (a hard link) adds nothing",
         [](const fs::path& folder) {
             writeFile(folder / "all.flv", pattern(5000, 7));
             fs::create_hard_link(folder / "all.flv", folder / "m.flv");
         },
         "", "m.flv: it is the output being written"},
        {"a file on another file system is copied without the kernel's help",
         [&](const fs::path& folder) {
             writeFile(elsewhere, onOtherFileSystem);
             fs::create_symlink(elsewhere, folder / "m.flv");
         },
         onOtherFileSystem.substr(32)},
        {"a file that reports no size is read to its end",
         [](const fs::path& folder) { fs::create_symlink("/proc/version", folder / "m.flv"); }, procVersion.substr(32)},
        {"a dangling link adds nothing",
         [](const fs::path& folder) { fs::create_symlink(folder / "missing", folder / "m.flv"); }, "",
         "m.flv: No such file or directory"},
        {"a FIFO that nobody writes adds nothing and is not waited on",
         [](const fs::path& folder) { ASSERT_EQ(mkfifo((folder / "m.flv").c_str(), 0644), 0); }, "", "m.flv: "},
        {"a link to /dev/zero adds nothing instead of running on for ever",
         [](const fs::path& folder) { fs::create_symlink("/dev/zero", folder / "m.flv"); }, "", "m.flv: "},
        {"a socket adds nothing", [](const fs::path& folder) { makeSocketFile(folder / "m.flv"); }, "", "m.flv: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        writeFile(folder.path() / "a.flv", first);
        writeFile(folder.path() / "z.flv", last);
        c.add(folder.path());

        // Should an input without end get through, the limit fails its write long before the
        // disk is full.
        RunOptions options;
        options.fileSizeLimit = rlim_t{64} << 20;
        const Result run = runFlvjoin({folder.path().string()}, options);
        fs::remove(elsewhere);

        EXPECT_EQ(run.exitCode(), 0) << run.ending();
        EXPECT_TRUE(sameBytes(readFile(folder.path() / "all.flv"), first + c.adds + last.substr(32)));
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

TEST(FlvjoinExit, CodeMessageAndLeftoverForEachWayOut) {
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(const fs::path& folder)> setUp;  // gives the arguments
        int exitCode;
        const char* message;  // a piece of stderr, UTF-8
        bool allFlvLeft;
        rlim_t fileSizeLimit = RLIM_INFINITY;
        std::vector<const char*> printed = {};  // pieces of stdout, UTF-8
    };
    const auto folderOnly = [](const fs::path& folder) { return std::vector<std::string>{folder.string()}; };
    const std::vector<Case> cases{
        {"no argument", [](const fs::path&) { return std::vector<std::string>{}; }, 2, "usage: flvjoin", false},
        {"two folders", [](const fs::path& folder) { return std::vector<std::string>{folder.string(), folder.string()}; },
         2, "usage: flvjoin", false},
        {"an unknown option", [](const fs::path& folder) { return std::vector<std::string>{"--fast", folder.string()}; },
         2, "unknown option --fast", false},
        {"--keep-repeats without --timeline",
         [](const fs::path& folder) { return std::vector<std::string>{"--keep-repeats", folder.string()}; }, 2,
         "--keep-repeats goes with --timeline", false},
        {"--report=json without --timeline or --mp4",
         [](const fs::path& folder) { return std::vector<std::string>{"--report=json", folder.string()}; }, 2,
         "--report=json goes with --timeline or --mp4", false},
        {"a missing folder", [](const fs::path& folder) { return std::vector<std::string>{(folder / "gone").string()}; },
         2, "gone: No such file or directory", false},
        {"a file in place of the folder",
         [](const fs::path& folder) {
             writeFile(folder / "a.flv", pattern(2000, 1));
             return std::vector<std::string>{(folder / "a.flv").string()};
         },
         2, "a.flv: Not a directory", false},
        {"no *.flv file",
         [](const fs::path& folder) {
             writeFile(folder / "a.txt", pattern(2000, 1));
             return std::vector<std::string>{folder.string()};
         },
         2, u8"请选择正确的文件路径！", false},
        {"no *.flv file to list",
         [](const fs::path& folder) { return std::vector<std::string>{"--list", folder.string()}; }, 2,
         "no file matches *.flv", false},
        {"the output's name is taken by a folder",
         [](const fs::path& folder) {
             writeFile(folder / "a.flv", pattern(2000, 1));
             fs::create_directory(folder / "all.flv");
             return std::vector<std::string>{folder.string()};
         },
         2, "all.flv: Is a directory", true},
        {"the output's name is taken by a FIFO that nobody reads (opening it to write would wait for ever)",
         [](const fs::path& folder) {
             writeFile(folder / "a.flv", pattern(2000, 1));
             mkfifo((folder / "all.flv").c_str(), 0644);
             return std::vector<std::string>{folder.string()};
         },
         2, "all.flv: No such device or address", true},
        {"a result of 999 bytes",
         [&](const fs::path& folder) {
             writeFile(folder / "a.flv", pattern(999, 1));
             return folderOnly(folder);
         },
         1, "999 bytes, fewer than 1000 (deleted)", false},
        {"a result of 1000 bytes",
         [&](const fs::path& folder) {
             writeFile(folder / "a.flv", pattern(500, 1));
             writeFile(folder / "b.flv", pattern(532, 2));
             return folderOnly(folder);
         },
         0, u8"合并完成！", true},
        {"a write that fails part-way",
         [&](const fs::path& folder) {
             writeFile(folder / "a.flv", pattern(3000, 1));
             writeFile(folder / "b.flv", pattern(3000, 2));
             return folderOnly(folder);
         },
         1, "all.flv: File too large (deleted)", false, 4000},
        {"--help", [](const fs::path&) { return std::vector<std::string>{"--help"}; }, 0, "", false, RLIM_INFINITY,
         {"usage: flvjoin", "FOLDER/all.flv", "--list", "--keep-repeats", "--version", "Exit status: 0 joined; 1 the join failed",
          "flvjoin --mp4 [--report=json] [--keep-repeats] [--natural] FOLDER", "FOLDER/all.mp4"}},
        {"--version", [](const fs::path&) { return std::vector<std::string>{"--version"}; }, 0, "", false, RLIM_INFINITY,
         {"flvjoin 1.1", u8"Qorvela视频合并器 V1.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        RunOptions options;
        options.fileSizeLimit = c.fileSizeLimit;
        const Result run = runFlvjoin(c.setUp(folder.path()), options);

        EXPECT_EQ(run.exitCode(), c.exitCode) << run.ending();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(fs::exists(folder.path() / "all.flv"), c.allFlvLeft);
        for (const char* piece : c.printed) EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\n" << run.out;
        if (!c.printed.empty()) {
            EXPECT_EQ(run.err, "");
        }
    }
}

TEST(FlvjoinProgress, ShowsOnATerminalOnly) {
    TempFolder folder;
    writeFile(folder.path() / "a.flv", pattern(3 << 20, 1));
    writeFile(folder.path() / "b.flv", pattern(3 << 20, 2));
    RunOptions onTerminal;
    onTerminal.errorOnTerminal = true;

    const Result terminal = runFlvjoin({folder.path().string()}, onTerminal);
    const Result piped = runFlvjoin({folder.path().string()});

    ASSERT_EQ(terminal.exitCode(), 0) << terminal.err;
    EXPECT_NE(terminal.err.find("6.00 MiB / 6.00 MiB  100%"), std::string::npos) << terminal.err;
    ASSERT_EQ(piped.exitCode(), 0) << piped.err;
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find("MiB"), std::string::npos) << piped.err;
}

// Interrupted in the middle of a large input, flvjoin deletes its unfinished output and dies by
// the signal. A sparse input of 4 GiB keeps the copy busy for seconds at no cost of disk space;
// as entry 0 it is copied with no pump before or after it, so only the copy loop can stop it.
TEST(FlvjoinInterrupt, LeavesNoPartialOutput) {
    struct Case {
        int signal;
        bool largeFirst;  // the large input is entry 0, else it follows a small one
    };
    const Case cases[] = {{SIGINT, true}, {SIGTERM, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.signal << (c.largeFirst ? ", entry 0" : ", a later entry"));
        TempFolder folder;
        const fs::path large = folder.path() / (c.largeFirst ? "a.flv" : "b.flv");
        writeFile(large, "");
        fs::resize_file(large, uintmax_t{4} << 30);
        if (!c.largeFirst) writeFile(folder.path() / "a.flv", pattern(4096, 1));
        const fs::path output = folder.path() / "all.flv";

        const pid_t child = fork();
        if (child == 0) {
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
            execFlvjoin({folder.path().string()});
        }
        // Interrupt once the copy of the large input is under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code error;
        while (fs::file_size(output, error) < (uintmax_t{16} << 20) || error) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the copy never got under way";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(child, c.signal);
        int status = 0;
        waitpid(child, &status, 0);

        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
        EXPECT_FALSE(fs::exists(output));
    }
}

// stderr with every occurrence of the folder's path written FOLDER, so a case can say which file
// a message names.
std::string folderNamed(std::string text, const fs::path& folder) {
    const std::string path = folder.string();
    for (size_t at = 0; (at = text.find(path, at)) != std::string::npos; at += std::strlen("FOLDER")) {
        text.replace(at, path.size(), "FOLDER");
    }
    return text;
}

// --- Folders the user may not write ---

// A copy of flvjoin that the user nobody may run, wherever the build tree lies. Without root the
// test already runs as a user whom permission bits bind, and the program is run as it is.
class NobodysFlvjoin {
public:
    NobodysFlvjoin() {
        if (geteuid() != 0) return;
        fs::permissions(bin_.path(), fs::perms(0755));
        program_ = (bin_.path() / "flvjoin").string();
        fs::copy_file(FLVJOIN_PROGRAM, program_);
        fs::permissions(program_, fs::perms(0755));

        // The temporary folder, where the cases' folders are made, must be open to it as well.
        TempFolder probe;
        fs::permissions(probe.path(), fs::perms(0755));
        writeFile(probe.path() / "a.flv", "x");
        fs::permissions(probe.path() / "a.flv", fs::perms(0644));
        const Result run = runFlvjoin({"--list", probe.path().string()}, options());
        if (run.exitCode() != 0) unavailable_ = "flvjoin could not run as uid 65534: " + run.ending();
    }
    // Empty when flvjoin can run as nobody; else why not.
    const std::string& unavailable() const { return unavailable_; }
    RunOptions options() const {
        RunOptions options;
        options.program = program_;
        options.asNobody = true;
        return options;
    }

private:
    TempFolder bin_;
    std::string program_ = FLVJOIN_PROGRAM;
    std::string unavailable_;
};

// The creation of all.flv is the one step that needs the right to write: the folder's, for a new
// name, or the file's, for an all.flv already there (emptying it needs no right on the folder).
// Without it the run stops before any copy and an existing all.flv keeps its bytes. A failed
// output that cannot be deleted stays, and flvjoin must not say that it was deleted.
TEST(FlvjoinPermissions, CodeMessageAndLeftoverWhereTheUserMayNotWrite) {
    const NobodysFlvjoin nobody;
    if (!nobody.unavailable().empty()) GTEST_SKIP() << nobody.unavailable();
    const std::string old = pattern(3000, 9), small = pattern(500, 1), a = pattern(600, 2), b = pattern(600, 3);
    const std::string cannotCreate = u8"flvjoin: [友情提示] 请以管理员身份运行！\n";
    const std::string refused = "flvjoin: FOLDER/all.flv: Permission denied\n";
    const auto file = [](const fs::path& path, const std::string& bytes, unsigned mode) {
        writeFile(path, bytes);
        fs::permissions(path, fs::perms(mode));
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> setUp;  // sets the folder's mode too
        int exitCode;
        std::vector<std::string> said;      // pieces of stderr, the folder written FOLDER
        std::optional<std::string> allFlv;  // all.flv's bytes afterwards; none: no all.flv is left
        const char* notSaid = nullptr;
    };
    const std::vector<Case> cases{
        {"a folder it may not write",
         [&](const fs::path& folder) {
             file(folder / "a.flv", pattern(2000, 1), 0644);
             fs::permissions(folder, fs::perms(0555));
         },
         2, {cannotCreate, refused}, std::nullopt},
        {"a folder it may enter but not list",
         [&](const fs::path& folder) {
             file(folder / "a.flv", pattern(2000, 1), 0644);
             fs::permissions(folder, fs::perms(0111));
         },
         2, {"flvjoin: FOLDER: Permission denied\n"}, std::nullopt},
        {"a read-only all.flv left by an earlier run",
         [&](const fs::path& folder) {
             file(folder / "a.flv", pattern(2000, 1), 0644);
             file(folder / "all.flv", old, 0444);
             fs::permissions(folder, fs::perms(0777));
         },
         2, {cannotCreate, refused}, old},
        {"a folder it may not write, holding an all.flv that it may",
         [&](const fs::path& folder) {
             file(folder / "a.flv", a, 0644);
             file(folder / "all.flv", old, 0666);
             file(folder / "b.flv", b, 0644);
             fs::permissions(folder, fs::perms(0555));
         },
         0, {u8"[恭喜！] 合并完成！"}, join({a, b})},
        {"the same with a result below 1000 bytes, which it cannot delete",
         [&](const fs::path& folder) {
             file(folder / "a.flv", small, 0644);
             file(folder / "all.flv", old, 0666);
             fs::permissions(folder, fs::perms(0555));
         },
         1, {u8"[提示！] 合并失败！", "FOLDER/all.flv: 500 bytes, fewer than 1000", "Permission denied"}, small,
         "(deleted)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        c.setUp(folder.path());

        const Result run = runFlvjoin({folder.path().string()}, nobody.options());
        fs::permissions(folder.path(), fs::perms(0700));

        EXPECT_EQ(run.exitCode(), c.exitCode) << run.ending();
        const std::string said = folderNamed(run.err, folder.path());
        for (const std::string& piece : c.said) EXPECT_NE(said.find(piece), std::string::npos) << piece << "\n" << said;
        if (c.notSaid) {
            EXPECT_EQ(said.find(c.notSaid), std::string::npos) << said;
        }
        const fs::path output = folder.path() / "all.flv";
        ASSERT_EQ(fs::exists(output), c.allFlv.has_value());
        if (c.allFlv) {
            EXPECT_TRUE(sameBytes(readFile(output), *c.allFlv));
        }
    }
}

// Windows keeps a read-only all.flv from an administrator too; flvjoin keeps one that nobody may
// write from root, who passes over the mode.
TEST(FlvjoinPermissions, AnAllFlvThatNobodyMayWriteKeepsItsBytesWhoeverRuns) {
    TempFolder folder;
    const std::string old = pattern(3000, 9);
    writeFile(folder.path() / "a.flv", pattern(2000, 1));
    writeFile(folder.path() / "all.flv", old);
    fs::permissions(folder.path() / "all.flv", fs::perms(0444));

    const Result run = runFlvjoin({folder.path().string()});

    EXPECT_EQ(run.exitCode(), 2) << run.ending();
    EXPECT_NE(run.err.find("all.flv: Permission denied"), std::string::npos) << run.err;
    EXPECT_TRUE(sameBytes(readFile(folder.path() / "all.flv"), old));
}

// --- Small drives: full, without a free name, read-only ---

// A tmpfs of a few pages, mounted on a temporary folder for one case. The test's own mount
// namespace keeps a mount that a crashed run leaves from showing outside it.
class SmallDrive {
public:
    explicit SmallDrive(std::string options) : options_(std::move(options)) {
        static const bool privateMounts = unshare(CLONE_NEWNS) == 0 &&
                                          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        (void)privateMounts;
        if (mount("tmpfs", path().c_str(), "tmpfs", 0, options_.c_str()) == 0) {
            mounted_ = true;
        } else {
            error_ = std::strerror(errno);
        }
    }
    SmallDrive(const SmallDrive&) = delete;
    SmallDrive& operator=(const SmallDrive&) = delete;
    ~SmallDrive() {
        if (mounted_) umount2(path().c_str(), MNT_DETACH);
    }
    // Empty when the drive is there; else why not.
    const std::string& error() const { return error_; }
    const fs::path& path() const { return folder_.path(); }
    bool remountReadOnly() {
        return mount(nullptr, path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options_.c_str()) == 0;
    }
    uint64_t freeBlocks() const {
        struct statvfs info {};
        statvfs(path().c_str(), &info);
        return info.f_bfree;
    }

private:
    TempFolder folder_;
    std::string options_;
    bool mounted_ = false;
    std::string error_;
};

// Segments bigger than the room left, or an input that never runs dry, fill the drive: the write
// fails, the output is deleted and the drive has its space back. A drive with no name left, or
// mounted read-only, refuses the output before any copy.
TEST(FlvjoinDrive, CodeMessageAndLeftoverOnASmallDrive) {
    const std::string old = pattern(3000, 9);
    const bool havePageMap = fs::exists("/proc/self/pagemap");
    struct Case {
        const char* what;
        const char* options;
        std::function<void(const fs::path& folder)> setUp;
        bool readOnly;
        int exitCode;
        std::vector<std::string> said;      // pieces of stderr, the folder written FOLDER
        std::optional<std::string> allFlv;  // all.flv's bytes afterwards; none: no all.flv is left
        bool skip = false;
    };
    const std::vector<Case> cases{
        {"segments bigger than the room left", "size=256k",
         [](const fs::path& folder) {
             writeFile(folder / "a.flv", pattern(100000, 1));
             writeFile(folder / "b.flv", pattern(100000, 2));
         },
         false, 1, {u8"[提示！] 合并失败！", "FOLDER/all.flv: No space left on device (deleted)"}, std::nullopt},
        // Reads of the page map run on through the whole address space of the process, hundreds
        // of GiB; it passes as a regular file, so only the full drive stops it.
        {"an input that never runs dry (the process's page map)", "size=256k",
         [](const fs::path& folder) {
             writeFile(folder / "a.flv", pattern(2000, 1));
             fs::create_symlink("/proc/self/pagemap", folder / "p.flv");
         },
         false, 1, {u8"[提示！] 合并失败！", "FOLDER/all.flv: No space left on device (deleted)"}, std::nullopt,
         !havePageMap},
        {"no free name for the output", "size=256k,nr_inodes=2",
         [](const fs::path& folder) { writeFile(folder / "a.flv", pattern(2000, 1)); }, false, 2,
         {u8"[友情提示] 请以管理员身份运行！", "FOLDER/all.flv: No space left on device"}, std::nullopt},
        {"a drive mounted read-only, with an all.flv of an earlier run", "size=256k",
         [&](const fs::path& folder) {
             writeFile(folder / "a.flv", pattern(2000, 1));
             writeFile(folder / "all.flv", old);
         },
         true, 2, {u8"[友情提示] 请以管理员身份运行！", "FOLDER/all.flv: Read-only file system"}, old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.skip) continue;
        SmallDrive drive(c.options);
        if (!drive.error().empty()) GTEST_SKIP() << "no tmpfs could be mounted: " << drive.error();
        c.setUp(drive.path());
        if (c.readOnly) {
            ASSERT_TRUE(drive.remountReadOnly()) << std::strerror(errno);
        }
        const uint64_t freeBefore = drive.freeBlocks();

        const Result run = runFlvjoin({drive.path().string()});

        EXPECT_EQ(run.exitCode(), c.exitCode) << run.ending();
        const std::string said = folderNamed(run.err, drive.path());
        for (const std::string& piece : c.said) EXPECT_NE(said.find(piece), std::string::npos) << piece << "\n" << said;
        const fs::path output = drive.path() / "all.flv";
        ASSERT_EQ(fs::exists(output), c.allFlv.has_value());
        if (c.allFlv) {
            EXPECT_TRUE(sameBytes(readFile(output), *c.allFlv));
        }
        EXPECT_EQ(drive.freeBlocks(), freeBefore);
    }
}

// --- Names ---

// The folder's path and the files' names are bytes: a blank, a backslash (an ordinary byte in a
// Linux name, a separator to the engine) and bytes that are not UTF-8 (a GBK name copied from
// Windows, a lead byte followed by a backslash) are taken, listed, printed and joined as they are.
TEST(FlvjoinNames, TakesFolderAndFileNamesByteForByte) {
    // Their first bytes give their order.
    const std::vector<std::string> names{"1 part one.flv", "2 back\\slash.flv", "3 \xca\xd3\xc6\xb5.flv",
                                         "4 \x81\\.flv", "5 \xff\xfe.flv", "6\\.flv"};
    const std::vector<std::string> folders{"my clips", "back\\slash\\", "\xca\xd3\xc6\xb5\x81\\", "\xc3\x28 \xff"};
    for (const std::string& name : folders) {
        SCOPED_TRACE(testing::Message() << "folder " << testing::PrintToString(name));
        TempFolder base;
        const fs::path folder = base.path() / name;
        fs::create_directory(folder);
        std::vector<std::string> paths, contents;
        for (size_t i = 0; i < names.size(); ++i) {
            contents.push_back(pattern(300, static_cast<int>(i)));
            writeFile(folder / names[i], contents.back());
            paths.push_back((folder / names[i]).string());
        }

        const Result list = runFlvjoin({"--list", folder.string()});
        const Result join = runFlvjoin({folder.string()});

        EXPECT_EQ(list.exitCode(), 0) << list.ending();
        EXPECT_EQ(lines(list.out), paths);
        EXPECT_EQ(join.exitCode(), 0) << join.ending();
        EXPECT_EQ(join.out, (folder / "all.flv").string() + "\n");
        EXPECT_TRUE(sameBytes(readFile(folder / "all.flv"), expected::join(contents)));
    }
}

// --- Order and the list ---

TEST(FlvjoinOrder, NaturalOrdersNumbersByValueForTheListAndTheJoin) {
    TempFolder folder;
    const std::vector<std::string> natural{"Part1.flv", "part2.flv", "part9.flv", "PART10.flv", "part10b.flv", "part_1.flv"};
    const std::vector<std::string> ntfs{"Part1.flv", "PART10.flv", "part10b.flv", "part2.flv", "part9.flv", "part_1.flv"};
    for (size_t i = 0; i < natural.size(); ++i) writeFile(folder.path() / natural[i], pattern(300 + i, static_cast<int>(i)));
    const auto paths = [&](const std::vector<std::string>& names) {
        std::vector<std::string> result;
        for (const std::string& name : names) result.push_back((folder.path() / name).string());
        return result;
    };
    const auto contents = [&](const std::vector<std::string>& names) {
        std::vector<std::string> result;
        for (const std::string& name : names) result.push_back(readFile(folder.path() / name));
        return result;
    };

    EXPECT_EQ(lines(runFlvjoin({"--list", folder.path().string()}).out), paths(ntfs));
    EXPECT_EQ(lines(runFlvjoin({"--natural", "--list", folder.path().string()}).out), paths(natural));
    const Result join = runFlvjoin({folder.path().string(), "--natural"});
    ASSERT_EQ(join.exitCode(), 0) << join.ending();
    EXPECT_TRUE(sameBytes(readFile(folder.path() / "all.flv"), expected::join(contents(natural))));
}

// The all.flv of an earlier join is listed where its name falls, marked, and the join leaves it
// out: it is emptied before anything is copied.
TEST(FlvjoinList, MarksTheOldOutputThatAddsNothing) {
    TempFolder folder;
    const std::vector<std::string> names{"a1.flv", "a2.flv", "b.flv"};
    for (size_t i = 0; i < names.size(); ++i) writeFile(folder.path() / names[i], pattern(400, static_cast<int>(i)));
    ASSERT_EQ(runFlvjoin({folder.path().string()}).exitCode(), 0);
    const std::string mark = "  [output: adds nothing]";

    for (const std::vector<std::string>& options : {std::vector<std::string>{"--list"}, {"--list", "--natural"}}) {
        std::vector<std::string> arguments = options;
        arguments.push_back(folder.path().string());
        const Result list = runFlvjoin(arguments);
        EXPECT_EQ(list.exitCode(), 0) << list.ending();
        EXPECT_EQ(lines(list.out), (std::vector<std::string>{(folder.path() / "a1.flv").string(), (folder.path() / "a2.flv").string(),
                                                              (folder.path() / "all.flv").string() + mark,
                                                              (folder.path() / "b.flv").string()}));
    }
}

// The H.264 decoder configuration of a 64x64 picture, as x264 writes it.
const std::string kAvcConfig("\x01\x42\xc0\x0a\xff\xe1\x00\x16\x67\x42\xc0\x0a\xda\x10\x9b\x01\x10\x00\x00\x03\x00\x10\x00"
                             "\x00\x03\x03\x20\xf1\x22\x6a\x01\x00\x04\x68\xce\x0f\xc8",
                             37);

// --- The byte join's hint ---

// `value` in its last `bytes` bytes, most significant first.
std::string be(uint32_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

// One FLV tag of `type` with its previous-tag-size after it.
std::string tag(uint8_t type, const std::string& data, uint32_t timestamp) {
    return std::string(1, static_cast<char>(type)) + be(static_cast<uint32_t>(data.size()), 3) + be(timestamp & 0xffffff, 3) +
           be(timestamp >> 24, 1) + be(0, 3) + data + be(static_cast<uint32_t>(11 + data.size()), 4);
}

// An FLV file whose first tag carries `firstTagData` bytes, then video tags up to about `size`
// bytes. With 4 bytes of data the first tag and its size field end at byte 32, where the next tag
// starts: the byte join's cut then lands on a tag. With the few hundred bytes of an ordinary
// onMetaData, byte 32 lies inside it.
std::string flvFile(size_t firstTagData, size_t size, int seed) {
    std::string bytes = std::string("FLV\x01\x01", 5) + be(9, 4) + be(0, 4);
    bytes += tag(18, std::string(firstTagData, '\x05'), 0);
    for (uint32_t t = 0; bytes.size() < size; t += 40) bytes += tag(9, std::string(1, '\x22') + pattern(99, seed), t);
    return bytes;
}

TEST(FlvjoinHint, OneLineNamesTheFirstLaterFileCutInsideATag) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // the later files' bytes, "clean" or "cut" at byte 32
        const char* hinted;              // the file the hint names, or none
    };
    const std::vector<Case> cases{
        {"every seam on a tag", {"clean", "clean"}, nullptr},
        {"the second file cut in its onMetaData", {"cut", "cut"}, "b.flv"},
        {"the third", {"clean", "cut"}, "c.flv"},
        {"one file", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        writeFile(folder.path() / "a.flv", flvFile(300, 1500, 0));
        for (size_t i = 0; i < c.files.size(); ++i) {
            const std::string name = std::string(1, static_cast<char>('b' + i)) + ".flv";
            writeFile(folder.path() / name, flvFile(c.files[i] == "clean" ? 4 : 300, 1500, static_cast<int>(i + 1)));
        }
        const Result join = runFlvjoin({folder.path().string()});
        EXPECT_EQ(join.exitCode(), 0) << join.ending();
        std::vector<std::string> hints;
        for (const std::string& line : lines(join.err)) {
            if (line.find("--timeline") != std::string::npos) hints.push_back(line);
        }
        if (c.hinted) {
            ASSERT_EQ(hints.size(), 1u) << join.err;
            EXPECT_EQ(hints[0].rfind("flvjoin: " + (folder.path() / c.hinted).string() + ": ", 0), 0u) << hints[0];
            EXPECT_NE(hints[0].find("stops playing"), std::string::npos) << hints[0];
        } else {
            EXPECT_TRUE(hints.empty()) << join.err;
        }
    }
}

// --- The timeline join's ways out ---

// Whatever stops a --timeline join, no all.flv is left behind half written, and one that an
// earlier join left is kept as it was when nothing is written.
TEST(FlvjoinTimeline, CodeMessageAndLeftoverForEachWayOut) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> setUp;
        int exitCode;
        const char* message;  // a piece of stderr
        const char* allFlv;   // "none", "kept" (the bytes an earlier join left) or "new"
        rlim_t fileSizeLimit = RLIM_INFINITY;
    };
    const std::string earlier = pattern(1500, 7);
    const std::vector<Case> cases{
        {"joined", [](const fs::path&) {}, 0, u8"[恭喜！] 合并完成！", "new"},
        {"a file that is not FLV",
         [](const fs::path& folder) { writeFile(folder / "c.flv", pattern(3000, 3)); }, 2, "c.flv: not an FLV file", "none"},
        {"a file that is not FLV, after an earlier join",
         [&](const fs::path& folder) {
             writeFile(folder / "all.flv", earlier);
             writeFile(folder / "c.flv", pattern(3000, 3));
         },
         2, "c.flv: not an FLV file", "kept"},
        {"the output's name taken by a folder", [](const fs::path& folder) { fs::create_directory(folder / "all.flv"); }, 2,
         "all.flv", "none"},
        {"a write that fails part-way", [](const fs::path&) {}, 1, "all.flv: File too large", "none", 2000},
        {"a write that fails part-way, after an earlier join",
         [&](const fs::path& folder) { writeFile(folder / "all.flv", earlier); }, 1, "all.flv: File too large", "kept",
         2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        writeFile(folder.path() / "a.flv", flvFile(300, 1500, 1));
        writeFile(folder.path() / "b.flv", flvFile(300, 1500, 2));
        c.setUp(folder.path());
        RunOptions options;
        options.fileSizeLimit = c.fileSizeLimit;
        const Result run = runFlvjoin({"--timeline", folder.path().string()}, options);

        EXPECT_EQ(run.exitCode(), c.exitCode) << run.ending();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        const fs::path output = folder.path() / "all.flv";
        if (std::string(c.allFlv) == "none") {
            EXPECT_FALSE(fs::is_regular_file(output));
        } else if (std::string(c.allFlv) == "kept") {
            EXPECT_TRUE(sameBytes(readFile(output), earlier));
        } else {
            EXPECT_EQ(run.out, output.string() + "\n");
            EXPECT_GT(fs::file_size(output), 2000u);
        }
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "a.flv" || name == "b.flv" || name == "c.flv" || name == "all.flv") << name << " is left";
        }
    }
}

// --- The join into MP4 ---

// An FLV file as a recorder writes H.264 and AAC: the decoder configurations of a 64x64 picture
// (x264's own) and of AAC-LC, then `frames` pictures 40 ms apart, every tenth a keyframe, each
// with the sound frames of its time. The pictures' data is made up: the join copies it, no one
// here decodes it.
std::string h264AacFlv(int frames, int seed) {
    std::string bytes = std::string("FLV\x01\x05", 5) + be(9, 4) + be(0, 4);
    bytes += tag(9, std::string("\x17\x00\x00\x00\x00", 5) + kAvcConfig, 0);
    bytes += tag(8, std::string("\xaf\x00\x12\x10", 4), 0);
    uint32_t sound = 0;  // ms of sound written, 1024 samples at 44.1 kHz a frame
    for (int n = 0; n < frames; ++n) {
        const uint32_t time = static_cast<uint32_t>(n) * 40;
        const bool key = n % 10 == 0;
        const std::string nal = std::string(1, key ? '\x65' : '\x41') + pattern(60, seed + n);
        bytes += tag(9, std::string(key ? "\x17" : "\x27", 1) + std::string("\x01\x00\x00\x00", 4) + be(static_cast<uint32_t>(nal.size()), 4) + nal,
                     time);
        for (; sound <= time; sound += 23) bytes += tag(8, std::string("\xaf\x01", 2) + pattern(20, seed + static_cast<int>(sound)), sound);
    }
    return bytes;
}

// Sound alone, in `codecByte` (the audio tag's first byte: 0x62 Nellymoser, 0xb2 Speex).
std::string soundOnlyFlv(char codecByte) {
    std::string bytes = std::string("FLV\x01\x04", 5) + be(9, 4) + be(0, 4);
    for (uint32_t time = 0; time < 400; time += 20) bytes += tag(8, std::string(1, codecByte) + pattern(40, static_cast<int>(time)), time);
    return bytes;
}

// flvjoin --mp4 has the timeline join's ways out, with all.mp4 for all.flv: whatever stops it, no
// all.mp4 is left half written and one an earlier join left keeps its bytes; an input in a codec
// that MP4 does not hold is named with its codec and nothing is written.
TEST(FlvjoinMp4, CodeMessageAndLeftoverForEachWayOut) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> setUp;
        int exitCode;
        const char* message;  // a piece of stderr, on the line of the file it names if any
        const char* allMp4;   // "none", "kept" (the bytes an earlier join left) or "new"
        rlim_t fileSizeLimit = RLIM_INFINITY;
    };
    const std::string earlier = pattern(1500, 7);
    const auto earlierJoin = [&](const fs::path& folder) { writeFile(folder / "all.mp4", earlier); };
    const std::vector<Case> cases{
        {"joined", [](const fs::path&) {}, 0, u8"[恭喜！] 合并完成！", "new"},
        {"joined again", earlierJoin, 0, u8"[恭喜！] 合并完成！", "new"},
        {"a video codec MP4 does not hold",
         [](const fs::path& folder) { writeFile(folder / "c.flv", flvFile(300, 1500, 3)); }, 2,
         "its video codec Sorenson H.263 cannot go into MP4: nothing was written", "none"},
        {"a video codec MP4 does not hold, after an earlier join",
         [&](const fs::path& folder) {
             earlierJoin(folder);
             writeFile(folder / "c.flv", flvFile(300, 1500, 3));
         },
         2, "its video codec Sorenson H.263 cannot go into MP4", "kept"},
        {"an audio codec MP4 does not hold, after an earlier join",
         [&](const fs::path& folder) {
             earlierJoin(folder);
             writeFile(folder / "c.flv", soundOnlyFlv('\x62'));
         },
         2, "its audio codec Nellymoser cannot go into MP4", "kept"},
        {"a file that is not FLV, after an earlier join",
         [&](const fs::path& folder) {
             earlierJoin(folder);
             writeFile(folder / "c.flv", pattern(3000, 3));
         },
         2, "c.flv: not an FLV file", "kept"},
        {"the output's name taken by a folder", [](const fs::path& folder) { fs::create_directory(folder / "all.mp4"); }, 2,
         "all.mp4", "none"},
        {"a write that fails part-way", [](const fs::path&) {}, 1, "all.mp4: File too large", "none", 3000},
        {"a write that fails part-way, after an earlier join", earlierJoin, 1,
         "all.mp4: File too large (nothing written: an all.mp4 already there is kept)", "kept", 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        writeFile(folder.path() / "a.flv", h264AacFlv(30, 1));
        writeFile(folder.path() / "b.flv", h264AacFlv(30, 2));
        c.setUp(folder.path());
        RunOptions options;
        options.fileSizeLimit = c.fileSizeLimit;
        const Result run = runFlvjoin({"--mp4", folder.path().string()}, options);

        EXPECT_EQ(run.exitCode(), c.exitCode) << run.ending();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The file in a codec MP4 does not hold is the one named.
        for (const std::string& line : lines(run.err)) {
            if (line.find("cannot go into MP4") != std::string::npos) {
                EXPECT_EQ(line.rfind("flvjoin: " + (folder.path() / "c.flv").string() + ": ", 0), 0u) << line;
            }
        }
        const fs::path output = folder.path() / "all.mp4";
        if (std::string(c.allMp4) == "none") {
            EXPECT_FALSE(fs::is_regular_file(output));
        } else if (std::string(c.allMp4) == "kept") {
            EXPECT_TRUE(sameBytes(readFile(output), earlier));
        } else {
            EXPECT_EQ(run.out, output.string() + "\n");
            const std::string written = readFile(output);
            EXPECT_TRUE(written.size() > 8 && written.compare(4, 4, "ftyp") == 0) << written.size() << " bytes";
        }
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "a.flv" || name == "b.flv" || name == "c.flv" || name == "all.mp4") << name << " is left";
        }
    }
}

// Beside a join into MP4, the all.flv of an earlier join is those same files joined once already:
// it adds nothing, its line and the JSON say why, and it keeps its bytes. Alone it is what the
// user has, and it is joined.
TEST(FlvjoinMp4, AnEarlierAllFlvAddsNothingAndIsKept) {
    TempFolder folder;
    writeFile(folder.path() / "a.flv", h264AacFlv(30, 1));
    writeFile(folder.path() / "b.flv", h264AacFlv(30, 2));
    ASSERT_EQ(runFlvjoin({"--timeline", folder.path().string()}).exitCode(), 0);
    const std::string allFlv = readFile(folder.path() / "all.flv");

    const Result run = runFlvjoin({"--mp4", folder.path().string()});
    EXPECT_EQ(run.exitCode(), 0) << run.ending();
    EXPECT_NE(run.err.find("flvjoin: " + (folder.path() / "all.flv").string() + ": the all.flv of an earlier join: adds nothing\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(sameBytes(readFile(folder.path() / "all.flv"), allFlv));
    const Result json = runFlvjoin({"--mp4", "--report=json", folder.path().string()});
    EXPECT_EQ(json.exitCode(), 0) << json.ending();
    EXPECT_NE(json.out.find("{\"path\": \"" + (folder.path() / "all.flv").string() +
                            "\", \"joined\": false, \"events\": [{\"kind\": \"earlier_flv_join\""),
              std::string::npos)
        << json.out;
    // The same join with the all.flv gone writes the same bytes: it added nothing.
    const std::string withAllFlv = readFile(folder.path() / "all.mp4");
    fs::remove(folder.path() / "all.flv");
    ASSERT_EQ(runFlvjoin({"--mp4", folder.path().string()}).exitCode(), 0);
    EXPECT_TRUE(sameBytes(readFile(folder.path() / "all.mp4"), withAllFlv));

    TempFolder alone;
    writeFile(alone.path() / "all.flv", allFlv);
    const Result converted = runFlvjoin({"--mp4", alone.path().string()});
    EXPECT_EQ(converted.exitCode(), 0) << converted.ending();
    EXPECT_EQ(converted.err.find("earlier join"), std::string::npos) << converted.err;
    EXPECT_GT(fs::file_size(alone.path() / "all.mp4"), 2000u);
}

// As a user who may not write the folder, over an all.flv that the user may write: the join has
// no place for its unfinished result, so the earlier result keeps its bytes, and nothing says that
// a file was deleted.
TEST(FlvjoinPermissions, TimelineJoinWhereTheFolderMayNotBeWrittenKeepsTheEarlierResult) {
    const NobodysFlvjoin nobody;
    if (!nobody.unavailable().empty()) GTEST_SKIP() << nobody.unavailable();
    TempFolder folder;
    const std::string earlier = pattern(1500, 7);
    writeFile(folder.path() / "a.flv", flvFile(300, 1500, 1));
    writeFile(folder.path() / "b.flv", flvFile(300, 1500, 2));
    writeFile(folder.path() / "all.flv", earlier);
    fs::permissions(folder.path() / "all.flv", fs::perms(0666));
    fs::permissions(folder.path(), fs::perms(0555));
    RunOptions options = nobody.options();
    options.fileSizeLimit = 2000;

    const Result run = runFlvjoin({"--timeline", folder.path().string()}, options);
    fs::permissions(folder.path(), fs::perms(0700));

    EXPECT_EQ(run.exitCode(), 2) << run.ending();
    EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("(deleted)"), std::string::npos) << run.err;
    EXPECT_TRUE(sameBytes(readFile(folder.path() / "all.flv"), earlier));
}

// An FLV file of `tags` video tags of 16 MiB of data each, nearly all of it holes: gigabytes that
// keep a join busy for seconds at no cost of disk space. Sorenson H.263, or with `avc` H.264 (its
// decoder configuration first, then pictures of one NAL unit each), which MP4 holds.
void writeSparseFlv(const fs::path& path, int tags, bool avc = false) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    constexpr uint32_t kData = (uint32_t{1} << 24) - 1;
    const auto put = [&](off_t at, const std::string& bytes) {
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    };
    put(0, std::string("FLV\x01\x01\x00\x00\x00\x09\x00\x00\x00\x00", 13));
    off_t at = 13;
    if (avc) {
        const std::string config = tag(9, std::string("\x17\x00\x00\x00\x00", 5) + kAvcConfig, 0);
        put(at, config);
        at += static_cast<off_t>(config.size());
    }
    for (int i = 0; i < tags; ++i) {
        const uint32_t stamp = static_cast<uint32_t>(i) * 40;
        const char header[12] = {9, static_cast<char>(kData >> 16), static_cast<char>(kData >> 8), static_cast<char>(kData),
                                 static_cast<char>(stamp >> 16), static_cast<char>(stamp >> 8), static_cast<char>(stamp), 0, 0, 0, 0,
                                 i == 0 ? '\x12' : '\x22'};  // FLV1 video: a keyframe, then inter frames
        put(at, std::string(header, sizeof header));
        if (avc) {
            // A keyframe, then inter frames, each one NAL unit that fills the tag.
            const uint32_t nal = kData - 9;
            put(at + 12, std::string("\x01\x00\x00\x00", 4) + be(nal, 4) + (i == 0 ? "\x65" : "\x41"));
            put(at + 11, std::string(i == 0 ? "\x17" : "\x27", 1));
        }
        at += 11 + kData;
        const uint32_t size = 11 + kData;
        put(at, std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                            static_cast<char>(size)});
        at += 4;
    }
    close(fd);
}

// Interrupted while it writes, the timeline join, into FLV or MP4, removes its unfinished file, a
// result of an earlier join keeps its bytes, and the process dies by the signal, as the byte
// join's does.
TEST(FlvjoinInterrupt, TimelineLeavesNoPartialOutput) {
    const std::string earlier = pattern(1500, 7);
    struct Join {
        const char* option;
        const char* output;
    };
    for (const Join join : {Join{"--timeline", "all.flv"}, Join{"--mp4", "all.mp4"}}) {
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(testing::Message() << join.option << ", signal " << signal);
            const bool mp4 = std::string(join.option) == "--mp4";
            TempFolder folder;
            if (mp4) {
                writeFile(folder.path() / "a.flv", h264AacFlv(30, 1));
            } else {
                writeFile(folder.path() / "a.flv", flvFile(300, 4096, 1));
            }
            writeSparseFlv(folder.path() / "b.flv", 256, mp4);  // 4 GiB
            writeFile(folder.path() / join.output, earlier);
            // The file the join writes, whatever its name, once it holds this much.
            const auto writing = [&] {
                for (const auto& entry : fs::directory_iterator(folder.path())) {
                    const std::string name = entry.path().filename().string();
                    std::error_code error;
                    if (name != "a.flv" && name != "b.flv" && fs::file_size(entry.path(), error) >= (uintmax_t{16} << 20) &&
                        !error) {
                        return true;
                    }
                }
                return false;
            };

            const pid_t child = fork();
            if (child == 0) {
                int devnull = open("/dev/null", O_WRONLY);
                dup2(devnull, STDOUT_FILENO);
                dup2(devnull, STDERR_FILENO);
                execFlvjoin({join.option, folder.path().string()});
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!writing()) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the join never got under way";
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            kill(child, signal);
            int status = 0;
            waitpid(child, &status, 0);

            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
            EXPECT_TRUE(sameBytes(readFile(folder.path() / join.output), earlier));
            for (const auto& entry : fs::directory_iterator(folder.path())) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == "a.flv" || name == "b.flv" || name == join.output) << name << " is left";
            }
        }
    }
}

// --- Paths longer than PATH_MAX ---

// Removes a tree whose paths may pass PATH_MAX, one name at a time below an open folder.
void removeTree(int parent, const std::string& name) {
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        DIR* dir = fdopendir(fd);
        std::vector<std::string> names;
        while (const dirent* entry = readdir(dir)) {
            const std::string found = entry->d_name;
            if (found != "." && found != "..") names.push_back(found);
        }
        for (const std::string& inner : names) {
            if (unlinkat(dirfd(dir), inner.c_str(), 0) != 0) removeTree(dirfd(dir), inner);
        }
        closedir(dir);
    }
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

TEST(FlvjoinLongPaths, RefusesAnArgumentLongerThanPathMax) {
    TempFolder folder;
    fs::create_directory(folder.path() / "x");
    writeFile(folder.path() / "x" / "a.flv", pattern(2000, 1));
    std::string argument = (folder.path() / "x").string();
    while (argument.size() <= PATH_MAX) argument += "/../x";

    const Result run = runFlvjoin({argument});

    EXPECT_EQ(run.exitCode(), 2) << run.ending();
    EXPECT_NE(run.err.find(": File name too long\n"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(folder.path() / "x" / "all.flv"));
}

// A folder whose full path passes PATH_MAX can still be named relative to the current folder:
// flvjoin never needs the full path.
TEST(FlvjoinLongPaths, JoinsAFolderDeeperThanPathMaxNamedFromTheCurrentFolder) {
    TempFolder base;
    const std::string level(250, 'd');
    constexpr int kLevels = 20, kStart = 10;  // 20 levels of 251 bytes; flvjoin starts in level 10
    int parent = open(base.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int start = -1;
    std::string argument;
    for (int i = 1; i <= kLevels; ++i) {
        ASSERT_EQ(mkdirat(parent, level.c_str(), 0755), 0) << std::strerror(errno);
        const int child = openat(parent, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(child, 0) << std::strerror(errno);
        if (i == kStart) {
            start = dup(child);
        } else if (i > kStart) {
            argument += (argument.empty() ? "" : "/") + level;
        }
        close(parent);
        parent = child;
    }
    // The deepest folder, reached through its descriptor.
    const fs::path deepest = "/proc/self/fd/" + std::to_string(parent);
    const std::string a = pattern(800, 1), b = pattern(800, 2);
    writeFile(deepest / "a.flv", a);
    writeFile(deepest / "b.flv", b);
    ASSERT_GT(base.path().string().size() + kLevels * (level.size() + 1), size_t{PATH_MAX});
    RunOptions options;
    options.workingDirectory = start;

    const Result run = runFlvjoin({argument}, options);

    EXPECT_EQ(run.exitCode(), 0) << run.ending();
    EXPECT_EQ(run.out, argument + "/all.flv\n");
    EXPECT_TRUE(sameBytes(readFile(deepest / "all.flv"), join({a, b})));
    close(parent);
    close(start);
    const int top = open(base.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    removeTree(top, level);
    close(top);
}

// A folder named by a path just short of PATH_MAX is found and listed; each of its files must be
// joined, though the folder's path and the file's name together pass PATH_MAX.
TEST(FlvjoinLongPaths, JoinsEveryFileOfAFolderWhosePathNearlyFillsPathMax) {
    TempFolder folder;
    fs::create_directory(folder.path() / "x");
    const std::string a = pattern(1200, 1), b = pattern(1200, 2);
    const std::string longName = "b-" + std::string(60, 'n') + ".flv";
    writeFile(folder.path() / "x" / "a.flv", a);
    writeFile(folder.path() / "x" / longName, b);
    std::string argument = (folder.path() / "x").string();
    while (argument.size() + 16 < PATH_MAX) argument += "/.";
    ASSERT_GE(argument.size() + 1 + longName.size(), size_t{PATH_MAX});

    const Result run = runFlvjoin({argument});

    EXPECT_EQ(run.exitCode(), 0) << run.ending();
    EXPECT_TRUE(sameBytes(readFile(folder.path() / "x" / "all.flv"), join({a, b}))) << folderNamed(run.err, argument);
}

TEST(PosixNameMatch, MatchesTheWholeNameWithoutLetterCase) {
    struct Case {
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"a.flv", true}, {"A.FLV", true}, {"x.Flv", true}, {".flv", true}, {"a.flv.flv", true},
        {"a.flvx", false}, {"a.flv.txt", false}, {"aflv", false}, {"flv", false}, {"a.fl", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::matchesPattern(c.name, "*.flv"), c.matches) << c.name;
}

}  // namespace
