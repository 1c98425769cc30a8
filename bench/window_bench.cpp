// The window program's side of the benchmark, run under Wine: the program is worked from outside
// with the end-to-end driver, as a user works it, and timed from the user's action to the status
// text that reports its end.
//   window_bench scan FOLDER   writing the path box until "文件路径已就绪！等待合并..."
//   window_bench join FOLDER BYTES
//                              pressing "合并" until all.flv holds BYTES (the folder is listed
//                              first); the status "合并完成！" is read after the timing, since the
//                              program answers no message while it starts the file manager.
//                              Segments that each begin with their own header and onMetaData
//                              bring the question "合并方式" first: answered No, the byte join,
//                              timed from the answer (the time the question took to show is
//                              printed on its own)
//   window_bench timeline FOLDER BYTES
//                              the same, the question answered Yes: the timeline join
//   window_bench dir FOLDER    cmd /c dir /b FOLDER, and cmd /c rem for the start of cmd alone
// Prints "seconds S" (and "entries N", "start_seconds S"; for the joins "longest_answer_ms M", the
// longest a WM_NULL sent to the window waited for its answer while it joined, and after a question
// "question_seconds S", from the click to the question on screen); the program is
// QORVELA_EXE.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "texts/window.h"
#include "tests/e2e/driver.h"
#include "ui/layout.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kLong{30 * 60 * 1000};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int fail(const char* what) {
    std::fprintf(stderr, "window_bench: %s\n", what);
    return 1;
}

// A command's text written into the path box, as the window commands write it: the edit control
// raises its change event inside WM_SETTEXT, so the send returns once the scan and the filling
// of the list are done.
bool writePathBox(const e2e::Program& program, const std::string& folder) {
    DWORD_PTR answer = 0;
    return SendMessageTimeoutA(program.control(ui::编辑框1), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()),
                               SMTO_NORMAL, static_cast<UINT>(kLong.count()), &answer) != 0;
}

bool listFolder(const e2e::Program& program, const std::string& folder) {
    return writePathBox(program, folder) &&
           e2e::waitUntil([&] { return program.statusText() == texts::kStatusListed; }, kLong);
}

void endProgram(e2e::Program& program) {
    program.close();
    DWORD exitCode = 0;
    program.waitForExit(exitCode);
}

double runCommand(const std::string& commandLine) {
    std::string line = commandLine;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    const auto start = Clock::now();
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) return -1;
    platform::UniqueKernelHandle process(started.hProcess);
    platform::UniqueKernelHandle thread(started.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    return secondsSince(start);
}

// Sends WM_NULL to the window again and again from a thread of its own, as a system that asks
// whether a program hangs does, and keeps the longest wait for the answer.
class AnswerWatch {
public:
    explicit AnswerWatch(HWND window) : thread_([this, window] { watch(window); }) {}
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;
    ~AnswerWatch() { stop(); }

    double stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return longest_;
    }

private:
    void watch(HWND window) {
        while (!stop_) {
            const auto sent = Clock::now();
            DWORD_PTR answer = 0;
            if (!SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &answer)) break;
            longest_ = std::max(longest_, secondsSince(sent) * 1000);
            Sleep(5);
        }
    }

    std::atomic<bool> stop_{false};
    double longest_ = 0;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: window_bench scan|join|timeline|dir FOLDER [BYTES]");
    const std::string mode = argv[1];
    const std::string folder = e2e::windowsPath(argv[2]);

    if (mode == "dir") {
        const double start = runCommand("cmd /c rem");
        const double seconds = runCommand("cmd /c dir /b \"" + folder + "\" > NUL");
        std::printf("seconds %.3f\nstart_seconds %.3f\n", seconds, start);
        return 0;
    }

    e2e::Program program;
    if (!program.start()) return fail("the program did not start");
    if (mode == "scan") {
        const auto start = Clock::now();
        if (!listFolder(program, folder)) return fail("the folder was not listed");
        const double seconds = secondsSince(start);
        std::printf("seconds %.3f\nentries %d\n", seconds, program.entryCount());
    } else if (mode == "join" || mode == "timeline") {
        if (!listFolder(program, folder)) return fail("the folder was not listed");
        if (argc != 4) return fail("join needs the expected size of all.flv");
        const int64_t expected = std::strtoll(argv[3], nullptr, 10);
        const std::string output = folder + "\\all.flv";
        const auto start = Clock::now();
        program.clickButton(ui::按钮2);
        AnswerWatch watch(program.mainWindow());
        bool asked = false;
        Clock::time_point answered;
        for (;;) {
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (GetFileAttributesExA(output.c_str(), GetFileExInfoStandard, &data) &&
                ((static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) >= expected) {
                break;
            }
            if (!asked) {
                const e2e::MessageBoxView box = program.messageBox();
                if (box && box.title == texts::kJoinQuestionTitle) {
                    const int answer = mode == "timeline" ? IDYES : IDNO;
                    PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(GetDlgItem(box.window, answer)));
                    answered = Clock::now();
                    asked = true;
                }
            }
            if (Clock::now() - start > kLong) return fail("all.flv never reached its size");
            Sleep(asked ? 50 : 2);
        }
        const double seconds = secondsSince(asked ? answered : start);
        const double longest = watch.stop();
        if (mode == "timeline" && !asked) return fail("no question before the timeline join");
        if (!e2e::waitUntil([&] { return program.statusText() == texts::kStatusMerged; }, kLong)) {
            return fail("the merge did not finish");
        }
        program.pressOk(program.waitForMessageBox());
        std::printf("seconds %.3f\nlongest_answer_ms %.1f\n", seconds, longest);
        if (asked) std::printf("question_seconds %.3f\n", std::chrono::duration<double>(answered - start).count());
    } else {
        return fail("unknown mode");
    }
    endProgram(program);
    return 0;
}
