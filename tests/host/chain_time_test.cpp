// SPDX-License-Identifier: Apache-2.0
// chain.txt line 16: the caller's seconds left, or no limit when the line says nothing usable.
#include "host/chain_time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// chain.txt with `line16` as its 16th line (and 31 lines, as the BBS writes it).
std::string chain_with(const std::string& line16) {
    std::string text;
    for (int i = 1; i <= 31; ++i) text += (i == 16 ? line16 : std::to_string(i)) + "\r\n";
    return text;
}

TEST(ChainTimeLeft, LineSixteenTable) {
    static const struct {
        const char* line;
        double seconds;
    } CASES[] = {
        {"     900.00", 900},       {"900", 900},
        {"3600.000", 3600},         {"0.00", 0},
        {"  12.50  ", 12.5},        {"\t60.", 60},
        {"", NO_TIME_LIMIT},        {"   ", NO_TIME_LIMIT},
        {"garbage", NO_TIME_LIMIT}, {"90 0", NO_TIME_LIMIT},
        {"900x", NO_TIME_LIMIT},    {"-300.00", NO_TIME_LIMIT},
        {".", NO_TIME_LIMIT},       {"99999999999999", NO_TIME_LIMIT},
    };
    for (const auto& c : CASES)
        EXPECT_DOUBLE_EQ(parse_chain_seconds_left(chain_with(c.line)), c.seconds) << c.line;
}

TEST(ChainTimeLeft, MissingLineMeansNoLimit) {
    std::string fifteen;
    for (int i = 1; i <= 15; ++i) fifteen += "1\r\n";
    EXPECT_EQ(parse_chain_seconds_left(fifteen), NO_TIME_LIMIT);
    EXPECT_EQ(parse_chain_seconds_left(""), NO_TIME_LIMIT);
    // The last line of a file without a final line end still counts.
    EXPECT_EQ(parse_chain_seconds_left(fifteen + "  900.00"), 900);
    EXPECT_EQ(read_chain_seconds_left("/nonexistent/chain.txt"), NO_TIME_LIMIT);
}

}  // namespace
