#include "tarnbridge/utf8.hpp"

#include <fmt/format.h>

namespace tarnbridge {
namespace {

bool continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Width of the sequence a lead byte starts; 0 for a byte that starts none.
std::size_t sequence_width(std::uint8_t b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Whether the second byte is allowed after this lead byte (no overlong forms,
// no surrogates, nothing above U+10FFFF).
bool second_allowed(std::uint8_t lead, std::uint8_t second) {
    switch (lead) {
        case 0xE0: return second >= 0xA0 && second <= 0xBF;
        case 0xED: return second >= 0x80 && second <= 0x9F;
        case 0xF0: return second >= 0x90 && second <= 0xBF;
        case 0xF4: return second >= 0x80 && second <= 0x8F;
        default: return continuation(second);
    }
}

// The fault of the sequence at `i`, or nothing when it is well formed; `width` gets
// the length of a well-formed sequence.
std::optional<Utf8Fault> fault_at(std::span<const std::uint8_t> bytes, std::size_t i, std::size_t& width) {
    width = sequence_width(bytes[i]);
    if (width == 1) return std::nullopt;
    if (width == 0) return Utf8Fault{i, 1};
    for (std::size_t k = 1; k < width; ++k) {
        if (i + k >= bytes.size()) return Utf8Fault{i, std::nullopt};
        bool ok = k == 1 ? second_allowed(bytes[i], bytes[i + 1]) : continuation(bytes[i + k]);
        if (!ok) return Utf8Fault{i, k};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::span<const std::uint8_t> bytes) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < bytes.size(); i += width) {
        if (auto fault = fault_at(bytes, i, width)) return fault;
    }
    return std::nullopt;
}

std::string utf8_fault_text(const Utf8Fault& fault) {
    if (fault.error_len) {
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *fault.error_len, fault.valid_up_to);
    }
    return fmt::format("incomplete utf-8 byte sequence from index {}", fault.valid_up_to);
}

std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t width = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        if (auto fault = fault_at(bytes, i, width)) {
            text += "\xEF\xBF\xBD";
            if (!fault->error_len) break;
            i += *fault->error_len;
        } else {
            text.append(reinterpret_cast<const char*>(bytes.data() + i), width);
            i += width;
        }
    }
    return text;
}

}  // namespace tarnbridge
