/*
 * Checks minisign signatures with libsodium: a configured public key becomes a key id plus Ed25519
 * key, and a signature file is checked against data. Keys and signatures arrive as base64 text
 * that decodes to minisign's line-based files, which the helpers decode, split into non-empty
 * lines and trim. Verification needs both the data signature and the global signature over that
 * signature plus the trusted comment to pass.
 */
#include "webshell/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace webshell {
namespace {

// sodium_init runs once and its result is cached; it returns 1 when already initialised, so any
// non-negative value counts as ready.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // Room for the largest result plus slack, e.g. 56 characters give 45 bytes; the real length
    // comes back in len.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    // Whitespace is skipped, and decoding must reach the end of the text, so trailing characters
    // that are not base64 make the whole text invalid.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ')) s.remove_prefix(1);
    return s;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // Blank lines are dropped, so the line counts callers check count only lines with text.
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        if (!line.empty()) lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

}  // namespace

std::optional<MinisignKey> parse_minisign_key(std::string_view configured) {
    if (!sodium_ready()) return std::nullopt;
    std::string_view key_line = trim(configured);
    std::string file_text;
    // A 42-byte result is already a bare key; any other decodable text is taken as a whole key
    // file whose second line holds the key.
    if (auto whole = base64_decode(key_line); whole && whole->size() != 42) {
        file_text.assign(whole->begin(), whole->end());
        auto lines = lines_of(file_text);
        if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:")) return std::nullopt;
        key_line = lines[1];
    }
    auto raw = base64_decode(key_line);
    // 42 bytes are the 2 algorithm bytes "Ed", an 8-byte key id and a 32-byte public key.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
    MinisignKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

// Returns no value when the signature is good, and otherwise a message saying why it was refused.
std::optional<std::string> minisign_verify(const MinisignKey& key, std::span<const std::uint8_t> data,
                                           std::string_view signature_base64) {
    if (!sodium_ready()) return "the signature library failed to start";
    auto file = base64_decode(trim(signature_base64));
    if (!file) return "the signature is not base64 text";
    std::string text(file->begin(), file->end());
    auto lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: ")) {
        return "the signature is not a minisign signature";
    }
    auto sig = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    // 74 bytes are 2 algorithm bytes, an 8-byte key id and a 64-byte signature; the fourth line
    // holds the global signature.
    if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) return "the signature is malformed";
    bool prehashed;
    // "ED" signs the BLAKE2b hash of the data, "Ed" signs the data itself.
    if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
        prehashed = true;
    } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
        prehashed = false;
    } else {
        return "the signature uses an unknown algorithm";
    }
    if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) return "the signature was made with another key";

    const std::uint8_t* signature = sig->data() + 10;
    int bad;
    if (prehashed) {
        std::uint8_t digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
        bad = crypto_sign_verify_detached(signature, digest, sizeof digest, key.key.data());
    } else {
        bad = crypto_sign_verify_detached(signature, data.data(), data.size(), key.key.data());
    }
    if (bad != 0) return "the signature does not match the file";

    // The trusted comment is signed together with the signature, so it cannot be swapped.
    std::string_view comment = lines[2].substr(std::strlen("trusted comment: "));
    // The global signature covers the 64 signature bytes followed by the trusted comment text
    // without its prefix.
    std::vector<std::uint8_t> signed_comment(signature, signature + crypto_sign_BYTES);
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0) {
        return "the signature's trusted comment does not match";
    }
    return std::nullopt;
}

}  // namespace webshell
