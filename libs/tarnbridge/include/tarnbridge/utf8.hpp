// UTF-8 checks with the error texts the client reports, and lossy decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnbridge {

struct Utf8Fault {
    std::size_t valid_up_to = 0;
    std::optional<std::size_t> error_len;  // absent: the input ends inside a sequence
};

std::optional<Utf8Fault> find_utf8_fault(std::span<const std::uint8_t> bytes);

// "invalid utf-8 sequence of {} bytes from index {}" or
// "incomplete utf-8 byte sequence from index {}".
std::string utf8_fault_text(const Utf8Fault& fault);

// The bytes as text, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::span<const std::uint8_t> bytes);

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace tarnbridge
