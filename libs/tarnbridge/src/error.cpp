/*
 * Builds AdbClientError values in three ways: of() fills the display template of an error kind
 * with text values, io() makes an Io error tagged with an IoKind, and os() turns an errno code
 * into an Io error with the system's message. kTemplates is indexed by the AdbErrorKind value, so
 * its entries must follow the enum's order.
 */
#include "tarnbridge/error.hpp"

#include <array>
#include <cstring>

#include <fmt/format.h>

namespace tarnbridge {
namespace {

// Display templates in variant order; "{}" marks each carried value. A variant that
// wraps another error shows that error's own text.
constexpr std::array<std::string_view, kAdbErrorKindCount> kTemplates = {
    "{}",
    "ADB shell v2 parsing error: {}",
    "ADB request failed - {}",
    "Unknown response type {}",
    "Wrong response command received: {}. Expected {}",
    "Unknown device state {}",
    "{}",
    "{}",
    "{}",
    "{}",
    "Regex parsing error: missing field",
    "{}",
    "Conversion error",
    "out of range integral type conversion attempted",
    "Remote ADB server does not support shell feature",
    "Device not found: {}",
    "Device not paired before attempting to connect",
    "Cannot remount filesystem: {}",
    "{}",
    "Cannot convert framebuffer into image",
    "Unimplemented framebuffer image version: {}",
    "Cannot get home directory",
    "USB Device not found: {} {}",
    "No USB descriptor found",
    "Invalid integrity. Expected CRC32 {}, got {}",
    "{}",
    "Output slice too small",
    "{}",
    "could not convert slice to array",
    "wrong file extension: {}",
    "error with pkcs8: {}",
    "{}",
    "{}",
    "{}",
    "error while locking data",
    "upgrade error: {}",
    "error sending data to channel",
    "unknown transport: {}",
    "Unknown file mode {}",
};

}  // namespace

// Each "{}" takes the next value in order. For "Wrong response command received: {}. Expected {}"
// with {"A", "B"}, the text is "Wrong response command received: A. Expected B". With only {"A"},
// the second "{}" is kept literally, and surplus values are ignored.
AdbClientError AdbClientError::of(AdbErrorKind kind, std::initializer_list<std::string_view> values) {
    std::string_view pattern = kTemplates[static_cast<std::size_t>(kind)];
    std::string text;
    auto value = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "{}") == 0 && value != values.end()) {
            text += *value++;
            // Skips the closing brace of the placeholder just consumed.
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return AdbClientError(kind, std::move(text));
}

AdbClientError AdbClientError::io(IoKind io_kind, std::string text) {
    return AdbClientError(AdbErrorKind::Io, std::move(text), io_kind);
}

AdbClientError AdbClientError::os(int code) {
    // Only EPIPE becomes BrokenPipe, which the stream readers treat as a normal end; every other
    // code stays Os and keeps the number.
    IoKind kind = code == EPIPE ? IoKind::BrokenPipe : IoKind::Os;
    return AdbClientError(AdbErrorKind::Io, os_error_text(code), kind, code);
}

// Formats as the strerror text followed by "(os error N)".
std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

}  // namespace tarnbridge
