// The timeline join's POSIX back end on a real folder: small writes and copies of any size come
// out in order, whichever way each is made (the buffer, the kernel's copy); the output is refused
// where the byte join refuses it; one file under two names is one file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/posix_file_system.h"
#include "platform/posix_stream_files.h"

namespace {

namespace fs = std::filesystem;

class StreamFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/stream-files-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        folder_ = templ;
    }
    void TearDown() override { fs::remove_all(folder_); }

    void put(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_ / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string get(const std::string& name) {
        std::ifstream in(folder_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path folder_;
};

std::string pattern(size_t length, int seed) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 13 + static_cast<size_t>(seed) * 7 + i / 509) & 0xff);
    return bytes;
}

TEST_F(StreamFilesTest, WritesAndCopiesOfEverySizeComeOutInOrder) {
    const std::string input = pattern(size_t{20} << 20, 1);
    put("in.flv", input);
    platform::PosixFileSystem names(folder_.string());
    platform::PosixStreamFiles files(names);
    auto source = files.openInput("\\in.flv");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->size(), static_cast<int64_t>(input.size()));

    auto output = files.createOutput("\\all.flv", "\\all.flv");
    ASSERT_TRUE(output);
    std::string expected;
    // Small pieces between copies below, near and far above the buffer and the kernel copy's
    // thresholds, from offsets that are not aligned.
    const int64_t copies[][2] = {{3, 11}, {1000, 300000}, {7, 1 << 20}, {12345, 9 << 20}, {5, 262143}, {99, 2 << 20}};
    int piece = 0;
    for (const auto& span : copies) {
        const std::string small = "piece" + std::to_string(piece++);
        ASSERT_TRUE(output->write(small.data(), small.size()));
        expected += small;
        ASSERT_TRUE(output->copy(*source, span[0], span[1]));
        expected += input.substr(static_cast<size_t>(span[0]), static_cast<size_t>(span[1]));
    }
    const std::string big = pattern(size_t{3} << 20, 2);
    ASSERT_TRUE(output->write(big.data(), big.size()));
    expected += big;
    ASSERT_TRUE(output->finish());
    EXPECT_TRUE(get("all.flv") == expected);

    char tail[8];
    EXPECT_EQ(source->readAt(static_cast<int64_t>(input.size()) - 3, tail, 8), 3);
    EXPECT_EQ(source->readAt(static_cast<int64_t>(input.size()), tail, 8), 0);
}

TEST_F(StreamFilesTest, RefusesWhatTheByteJoinRefusesAndKnowsOneFileByTwoNames) {
    platform::PosixFileSystem names(folder_.string());
    platform::PosixStreamFiles files(names);
    put("all.flv", "older");
    ASSERT_EQ(link((folder_ / "all.flv").c_str(), (folder_ / "second.flv").c_str()), 0);
    EXPECT_TRUE(files.sameFile("\\second.flv", "\\all.flv"));
    put("other.flv", "older");
    EXPECT_FALSE(files.sameFile("\\other.flv", "\\all.flv"));
    EXPECT_FALSE(files.sameFile("\\missing.flv", "\\missing.flv"));

    chmod((folder_ / "all.flv").c_str(), 0444);
    EXPECT_FALSE(files.createOutput("\\all.flv.joining", "\\all.flv"));  // read-only: kept, even for root
    EXPECT_EQ(get("all.flv"), "older");
    EXPECT_FALSE(fs::exists(folder_ / "all.flv.joining"));
    fs::create_directory(folder_ / "dir.flv");
    EXPECT_FALSE(files.createOutput("\\dir.flv.joining", "\\dir.flv"));
    EXPECT_FALSE(files.openInput("\\dir.flv"));
    EXPECT_FALSE(files.openInput("\\missing.flv"));
}

// The result takes the old one's place in one step, and only when it is put there; removing a
// file says whether it is gone.
TEST_F(StreamFilesTest, AResultReplacesTheOldOneOnlyWhenPutInPlace) {
    platform::PosixFileSystem names(folder_.string());
    platform::PosixStreamFiles files(names);
    put("all.flv", "older");
    auto output = files.createOutput("\\all.flv.joining", "\\all.flv");
    ASSERT_TRUE(output);
    ASSERT_TRUE(output->write("newer", 5));
    ASSERT_TRUE(output->finish());
    EXPECT_EQ(get("all.flv"), "older");
    ASSERT_TRUE(files.replaceFile("\\all.flv.joining", "\\all.flv"));
    EXPECT_EQ(get("all.flv"), "newer");
    EXPECT_FALSE(fs::exists(folder_ / "all.flv.joining"));

    EXPECT_TRUE(files.deleteFile("\\missing.flv"));
    put("kept.flv", "kept");
    chmod(folder_.c_str(), 0555);
    const bool deleted = files.deleteFile("\\kept.flv");
    const int error = errno;
    chmod(folder_.c_str(), 0755);
    if (geteuid() != 0) {  // root removes it all the same
        EXPECT_FALSE(deleted);
        EXPECT_EQ(error, EACCES);
        EXPECT_EQ(get("kept.flv"), "kept");
    }
}

}  // namespace
