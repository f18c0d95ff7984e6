#include "workers/add_sum.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quorvane::workers {
namespace {

std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The sum of the whole words of [p, p + words * 4). The host's verification of
// a multi-GiB partition runs this over every byte written, so it has to keep up
// with memcpy: four independent 4-lane accumulators keep the adds from waiting on
// each other, and unaligned loads go through memcpy, which compiles to plain loads.
std::uint32_t sum_words(const std::uint8_t* p, std::size_t words) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        using Lanes = std::uint32_t __attribute__((vector_size(16)));
        Lanes a{}, b{}, c{}, d{};
        for (; i + 16 <= words; i += 16) {
            Lanes w0, w1, w2, w3;
            std::memcpy(&w0, p + i * 4, 16);
            std::memcpy(&w1, p + i * 4 + 16, 16);
            std::memcpy(&w2, p + i * 4 + 32, 16);
            std::memcpy(&w3, p + i * 4 + 48, 16);
            a += w0;
            b += w1;
            c += w2;
            d += w3;
        }
        Lanes all = a + b + c + d;
        sum = all[0] + all[1] + all[2] + all[3];
    }
    for (; i < words; ++i) sum += load_le32(p + i * 4);
    return sum;
}

std::uint32_t tail_value(const std::uint8_t* p, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < n; ++k) v |= std::uint32_t(p[k]) << (8 * k);
    return v;
}

}  // namespace

std::uint32_t add_sum(std::span<const std::uint8_t> data, std::uint32_t seed) {
    const std::size_t words = data.size() / 4;
    return seed + sum_words(data.data(), words) + tail_value(data.data() + words * 4, data.size() % 4);
}

void add_sum_update(AddSumState& state, std::span<const std::uint8_t> data) {
    if (state.pending_count > 0) {
        const std::size_t take = std::min(4 - state.pending_count, data.size());
        std::memcpy(state.pending.data() + state.pending_count, data.data(), take);
        state.pending_count += take;
        data = data.subspan(take);
        if (state.pending_count < 4) return;
        state.sum += load_le32(state.pending.data());
        state.pending_count = 0;
    }
    const std::size_t words = data.size() / 4;
    state.sum += sum_words(data.data(), words);
    state.pending_count = data.size() % 4;
    std::memcpy(state.pending.data(), data.data() + words * 4, state.pending_count);
}

std::uint32_t add_sum_finish(AddSumState& state) {
    state.sum += tail_value(state.pending.data(), state.pending_count);
    state.pending_count = 0;
    return state.sum;
}

}  // namespace quorvane::workers
