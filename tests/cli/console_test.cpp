// The console's pure texts: byte counts and the progress line, as a user reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/console.h"

namespace {

TEST(ByteCount, BytesBelowAKibibyteThenTwoDecimalsOfTheLargestUnit) {
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KiB"},
        {1536, "1.50 KiB"},
        {int64_t{3} << 20, "3.00 MiB"},
        {(int64_t{3} << 30) / 2, "1.50 GiB"},
        {int64_t{5} << 40, "5.00 TiB"},
        {int64_t{2048} << 40, "2048.00 TiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::byteCount(c.bytes), c.text) << c.bytes;
}

TEST(ProgressLine, DoneOfTotalPercentAndRateNeverPastAll) {
    const struct {
        int64_t done, total;
        double seconds;
        const char* line;
    } cases[] = {
        {0, int64_t{3} << 20, 0.0, "  0 B / 3.00 MiB    0%  0 B/s"},
        {int64_t{3} << 19, int64_t{3} << 20, 0.5, "  1.50 MiB / 3.00 MiB   50%  3.00 MiB/s"},
        {int64_t{3} << 20, int64_t{3} << 20, 2.0, "  3.00 MiB / 3.00 MiB  100%  1.50 MiB/s"},
        // An input that grew meanwhile overshoots the total: the line stays at all of it.
        {int64_t{4} << 20, int64_t{3} << 20, 1.0, "  3.00 MiB / 3.00 MiB  100%  3.00 MiB/s"},
        // Nothing to copy is all done.
        {0, 0, 1.0, "  0 B / 0 B  100%  0 B/s"},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::progressLine(c.done, c.total, c.seconds), c.line) << c.done;
}

}  // namespace
