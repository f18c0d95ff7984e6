// Helpers shared by the library's sources; not part of its interface.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "tarnbridge/error.hpp"

namespace tarnbridge::detail {

// Text of bytes that must be valid UTF-8: a fault fails with `kind` (Utf8 for
// checked slices, FromUtf8 for owned byte strings).
std::string strict_utf8(std::span<const std::uint8_t> bytes, AdbErrorKind kind);

// An unsigned hexadecimal number: digits 0-9, a-f, A-F, one leading "+" allowed.
std::uint32_t parse_hex_u32(std::string_view text);

// The logger whose name is the record's target, sharing the default logger's sinks.
std::shared_ptr<spdlog::logger> target_logger(const std::string& target);

// The longest name or failure message a peer may announce; a longer one fails the
// exchange before anything is allocated for it.
inline constexpr std::uint32_t kMaxPeerLength = 65536;

void check_peer_length(std::uint32_t length, std::string_view what);

inline std::uint32_t load_u32_le(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

}  // namespace tarnbridge::detail
