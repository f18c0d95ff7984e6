// The add-sum: the 32-bit wrapping sum of little-endian 32-bit words that the
// device reports as media_crc over what it stored. A tail of one to three bytes is
// added as one little-endian value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvane::workers {

// One pass over `data`, continuing from `seed`. Seeding continues a sum only at
// word boundaries: a block whose length is not a multiple of 4 adds its tail as a
// short value and the next block starts a new word.
std::uint32_t add_sum(std::span<const std::uint8_t> data, std::uint32_t seed = 0);

// The streaming form: any split of a byte sequence into successive updates
// finishes with the add-sum of the whole sequence.
struct AddSumState {
    std::array<std::uint8_t, 4> pending{};  // room for the word being completed
    std::size_t pending_count = 0;
    std::uint32_t sum = 0;
};

void add_sum_update(AddSumState& state, std::span<const std::uint8_t> data);
// Adds the pending bytes as one little-endian value and answers the sum.
std::uint32_t add_sum_finish(AddSumState& state);

}  // namespace quorvane::workers
