// The engine's MP4 join over the POSIX back end, for the benchmark while flvjoin has no --mp4:
//   mp4_join FOLDER OUTPUT_NAME INPUT_NAME...
// joins FOLDER/INPUT_NAME... into FOLDER/OUTPUT_NAME (all.mp4 or all.flv: the container follows
// the name) as flvjoin --timeline does, and prints how long the join took and its outcome. Exit 0
// when joined.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "merge/timeline.h"
#include "platform/posix_file_system.h"
#include "platform/posix_stream_files.h"

namespace {

// Tells nothing: the benchmark measures the join, not its report.
class QuietReport : public merge::TimelineReport {
public:
    void notFlv(size_t index) override { std::fprintf(stderr, "not FLV: %zu\n", index); }
    void unreadable(size_t index) override { std::fprintf(stderr, "unreadable: %zu\n", index); }
    void outputItself(size_t) override {}
    void damagedTail(size_t, int64_t) override {}
    void codecChange(size_t, flv::Stream) override {}
    void unsupportedCodec(size_t index, flv::Stream stream, uint32_t codec) override {
        std::fprintf(stderr, "input %zu: %s\n", index, flv::codecName(stream, codec).c_str());
    }
    void changedMeanwhile(size_t index) override { std::fprintf(stderr, "changed: %zu\n", index); }
    void outputFailed() override { std::perror("output failed"); }
    void startWriting(int64_t) override {}
    bool proceed(int64_t) override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: mp4_join FOLDER OUTPUT_NAME INPUT_NAME...\n");
        return 2;
    }
    platform::PosixFileSystem names(argv[1]);
    platform::PosixStreamFiles files(names);
    const std::string output = "\\" + std::string(argv[2]);
    std::vector<std::string> inputs;
    for (int i = 3; i < argc; ++i) inputs.push_back("\\" + std::string(argv[i]));
    merge::TimelineOptions options;
    if (output.size() > 4 && output.compare(output.size() - 4, 4, ".mp4") == 0) options.container = merge::Container::Mp4;
    QuietReport report;
    const auto start = std::chrono::steady_clock::now();
    const merge::TimelineOutcome outcome = merge::joinTimeline(files, inputs, output, report, options);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("joined_in %.3f\noutcome %d\n", seconds.count(), static_cast<int>(outcome));
    return outcome == merge::TimelineOutcome::Joined ? 0 : 1;
}
