/*
 * Tests add_sum, a wrapping 32-bit sum of the data read as little-endian 4-byte words, with a
 * zero-padded last word, added to a seed. Known values pin down padding and wraparound. A plain
 * word loop then serves as the oracle across lengths and misaligned starts. Random splits through
 * AddSumState check that streaming carries partial words across updates.
 */
#include "workers/add_sum.hpp"

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace quorvane::workers {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Word by word, the way the device adds.
std::uint32_t reference_sum(const Bytes& data) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        std::uint32_t word = 0;
        // Byte k of a word lands at bits 8k, and a short tail is zero-padded: {1,2,3,4,5} gives
        // 0x04030201 + 0x00000005 = 0x04030206.
        for (std::size_t k = 0; k < 4 && i + k < data.size(); ++k) word |= std::uint32_t(data[i + k]) << (8 * k);
        sum += word;
    }
    return sum;
}

Bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

TEST(AddSum, KnownValues) {
    struct Case {
        Bytes data;
        std::uint32_t seed;
        std::uint32_t sum;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{0x61, 0x62, 0x63}, 0, 0x00636261},
        {{1, 2, 3, 4, 5}, 0, 0x04030206},
        {{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, 0, 0},  // wraps
        {{1, 0, 0, 0}, 0xFFFFFFFF, 0},                 // the seed wraps too
        {{0x10, 0x20}, 5, 0x2015},
    };
    for (const auto& c : cases) EXPECT_EQ(add_sum(c.data, c.seed), c.sum) << c.data.size() << " bytes";
}

// Sizes around the vector loop's 64-byte stride and misaligned starts reach every
// path of the fast sum; the device's word-by-word sum is the oracle.
TEST(AddSum, MatchesWordByWordSumAtEveryLengthAndAlignment) {
    // The 67 extra bytes keep start up to 4 plus len up to 4096 inside the buffer.
    const Bytes data = random_bytes(4096 + 67, 1);
    for (std::size_t start = 0; start < 5; ++start) {
        for (std::size_t len : {0u, 1u, 3u, 63u, 64u, 65u, 127u, 255u, 1000u, 4096u}) {
            Bytes part(data.begin() + start, data.begin() + start + len);
            EXPECT_EQ(add_sum({data.data() + start, len}), reference_sum(part)) << start << "+" << len;
        }
    }
}

TEST(AddSum, StreamingGivesTheOnePassSumForAnySplit) {
    {
        AddSumState state;
        add_sum_update(state, Bytes{1, 2, 3});
        add_sum_update(state, Bytes{4, 5});
        EXPECT_EQ(add_sum_finish(state), 0x04030206u);
    }
    const Bytes data = random_bytes(1000, 2);
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        AddSumState state;
        std::size_t pos = 0;
        while (pos < data.size()) {
            // Chunks of 0 to 8 bytes often split a word across updates.
            std::size_t n = std::min<std::size_t>(rng() % 9, data.size() - pos);  // 0-byte updates included
            add_sum_update(state, {data.data() + pos, n});
            pos += n;
        }
        ASSERT_EQ(add_sum_finish(state), reference_sum(data)) << "round " << round;
    }
}

}  // namespace
}  // namespace quorvane::workers
