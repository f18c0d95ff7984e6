// Ed25519 signatures in the minisign file format: the updater checks a downloaded
// release against the application's public key before anything is installed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace webshell {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// The key as configured: base64 of the whole public-key file text (comment line and
// key line), or the key line alone. Nothing when it is not a minisign Ed25519 key.
std::optional<MinisignKey> parse_minisign_key(std::string_view configured);

// Checks `data` against a signature given as base64 of the whole signature file text.
// Answers nothing when the signature and its trusted comment are good, else why not.
std::optional<std::string> minisign_verify(const MinisignKey& key, std::span<const std::uint8_t> data,
                                           std::string_view signature_base64);

}  // namespace webshell
