// flvjoin on real folders: the program itself is run, as a user or a script runs it, and judged by
// its exit code, its output streams and the files it leaves.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "merge/merge.h"
#include "platform/posix_file_system.h"
#include "tests/merge/fakes.h"

namespace {

namespace fs = std::filesystem;

// Bytes that differ from position to position and from file to file, so a misplaced cut shows.
std::string pattern(size_t length, int seed) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed) * 31 + i / 251) & 0xff);
    return bytes;
}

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

// The joined bytes by the rules: the first file whole, every later one from its byte 32 on.
std::string joined(const std::vector<std::string>& inputs) {
    std::string bytes;
    for (size_t i = 0; i < inputs.size(); ++i) bytes += i == 0 ? inputs[i] : inputs[i].substr(std::min<size_t>(32, inputs[i].size()));
    return bytes;
}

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
};

struct RunOptions {
    rlim_t fileSizeLimit = RLIM_INFINITY;
    bool errorOnTerminal = false;
};

[[noreturn]] void execFlvjoin(const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(FLVJOIN_PROGRAM)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(FLVJOIN_PROGRAM, argv.data());
    _exit(127);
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
        const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        execFlvjoin(arguments);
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
    EXPECT_EQ(readFile(segments.folder.path() / "all.flv"), joined(segments.contents()));
    EXPECT_NE(run.err.find(u8"[恭喜！] 合并完成！"), std::string::npos) << run.err;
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

// What each kind of input adds, where the POSIX back end has to do Windows' work itself.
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
    };
    const std::vector<Case> cases{
        {"an all.flv left by an earlier run is emptied and adds nothing",
         [](const fs::path& folder) { writeFile(folder / "all.flv", pattern(5000, 7)); }, ""},
        {"a second name of the output (a hard link) adds nothing",
         [](const fs::path& folder) {
             writeFile(folder / "all.flv", pattern(5000, 7));
             fs::create_hard_link(folder / "all.flv", folder / "m.flv");
         },
         ""},
        {"a file on another file system is copied without the kernel's help",
         [&](const fs::path& folder) {
             writeFile(elsewhere, onOtherFileSystem);
             fs::create_symlink(elsewhere, folder / "m.flv");
         },
         onOtherFileSystem.substr(32)},
        {"a file that reports no size is read to its end",
         [](const fs::path& folder) { fs::create_symlink("/proc/version", folder / "m.flv"); }, procVersion.substr(32)},
        {"a dangling link adds nothing",
         [](const fs::path& folder) { fs::create_symlink(folder / "missing", folder / "m.flv"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        writeFile(folder.path() / "a.flv", first);
        writeFile(folder.path() / "z.flv", last);
        c.add(folder.path());

        const Result run = runFlvjoin({folder.path().string()});
        fs::remove(elsewhere);

        EXPECT_EQ(run.exitCode(), 0) << run.err;
        EXPECT_EQ(readFile(folder.path() / "all.flv"), first + c.adds + last.substr(32));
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
    };
    const auto folderOnly = [](const fs::path& folder) { return std::vector<std::string>{folder.string()}; };
    const std::vector<Case> cases{
        {"no argument", [](const fs::path&) { return std::vector<std::string>{}; }, 2, "usage: flvjoin", false},
        {"two folders", [](const fs::path& folder) { return std::vector<std::string>{folder.string(), folder.string()}; },
         2, "usage: flvjoin", false},
        {"an unknown option", [](const fs::path& folder) { return std::vector<std::string>{"--fast", folder.string()}; },
         2, "unknown option --fast", false},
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
        {"--help", [](const fs::path&) { return std::vector<std::string>{"--help"}; }, 0, "", false},
        {"--version", [](const fs::path&) { return std::vector<std::string>{"--version"}; }, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        RunOptions options;
        options.fileSizeLimit = c.fileSizeLimit;
        const Result run = runFlvjoin(c.setUp(folder.path()), options);

        EXPECT_EQ(run.exitCode(), c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(fs::exists(folder.path() / "all.flv"), c.allFlvLeft);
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
