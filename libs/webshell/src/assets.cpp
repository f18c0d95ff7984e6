/*
 * Serves web assets built into the program. Each file is found through a perfect-hash table keyed
 * by a 128-bit SipHash-style digest, and its bytes are Brotli-decompressed on request. serve maps
 * a request path to a short list of candidate keys and returns the first file that exists.
 * content_security_policy adds a page's script hashes to a configured policy, and mime_type picks
 * a Content-Type from the file extension.
 */
#include "webshell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace webshell {
namespace {

// Used here only with shifts from 13 to 32.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct Sip {
    std::uint64_t v0, v1, v2, v3;
    // One mixing round over the four state words, shared by compression and finalization.
    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
    // The message word goes into v3 before the round and into v0 after it.
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

std::uint64_t read_le64(const unsigned char* p) {
    std::uint64_t v = 0;
    // Little-endian: p[0] becomes the lowest byte, so the bytes 01 00 00 00 00 00 00 00 read as 1.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each "%" followed by two hex digits becomes one byte. A "%" without two valid hex digits after
// it is kept literally, so "%zz" and a final "%4" pass through unchanged.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
    // The two keys are folded into the four fixed start words, and 0xee on v1 selects the 128-bit
    // output.
    Sip s{0x736f6d6570736575ULL ^ k0, 0x646f72616e646f6dULL ^ k1, 0x6c7967656e657261ULL ^ k0, 0x7465646279746573ULL ^ k1};
    s.v1 ^= 0xee;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    std::size_t whole = n - n % 8;
    for (std::size_t i = 0; i < whole; i += 8) s.compress(read_le64(p + i));
    // The last word holds the length modulo 256 in its top byte and the trailing 0 to 7 bytes
    // below it. Even an empty input is compressed once.
    std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
    for (std::size_t i = 0; i < n % 8; ++i) last |= static_cast<std::uint64_t>(p[whole + i]) << (8 * i);
    s.compress(last);
    // Three finalization rounds give the low half; 0xdd then flips v1, and three more rounds give
    // the high half.
    s.v2 ^= 0xee;
    for (int i = 0; i < 3; ++i) s.round();
    std::uint64_t low = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    s.v1 ^= 0xdd;
    for (int i = 0; i < 3; ++i) s.round();
    std::uint64_t high = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    return {low, high};
}

PhfHashes phf_hash(std::uint64_t key, std::string_view path) {
    // The path is hashed once with key (0, key), and three 32-bit values are taken from it: both
    // halves of the low word and the lower half of the high word.
    auto h = siphash13_128(0, key, path);
    return {static_cast<std::uint32_t>(h.low >> 32), static_cast<std::uint32_t>(h.low), static_cast<std::uint32_t>(h.high)};
}

// One value picks a displacement pair, and the other two are mixed with it into a slot. The
// displacement list must not be empty, and the entry count must not be zero, because both are used
// as divisors.
std::size_t phf_index(const PhfHashes& h, std::span<const Displacement> displacements, std::size_t entries) {
    const auto& [d1, d2] = displacements[h.g % displacements.size()];
    std::uint32_t mixed = d1 * h.f1 + d2 + h.f2;  // wraps modulo 2^32 by design
    return mixed % entries;
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::nullopt;
    std::vector<std::uint8_t> out;
    // The compressed size is only a first guess at capacity; the output grows as decoding needs.
    out.reserve(compressed.size());
    const std::uint8_t* next_in = compressed.data();
    std::size_t avail_in = compressed.size();
    std::array<std::uint8_t, 4096> buffer;
    BrotliDecoderResult result;
    do {
        std::uint8_t* next_out = buffer.data();
        std::size_t avail_out = buffer.size();
        // Each pass fills at most 4096 bytes, and whatever was written is appended before the
        // result is looked at.
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), buffer.data(), next_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    // A stream that ends early leaves the decoder asking for more input, which ends the loop and
    // counts as failure, as does corrupt data.
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view path) const {
    const FileEntry* entry = phf_find(files, path);
    if (entry == nullptr) return std::nullopt;
    return brotli_decompress(entry->data);
}

std::vector<HashEntry> EmbeddedAssets::csp_hashes(std::string_view page_path) const {
    // Hashes shared by all pages come first, then the page's own, if the page has any.
    std::vector<HashEntry> out(script_hashes.begin(), script_hashes.end());
    if (const PageHashes* page = phf_find(page_hashes, page_path)) out.insert(out.end(), page->hashes.begin(), page->hashes.end());
    return out;
}

// Candidate keys, in the order they are tried. Example: "/docs/?x=1" loses its query and trailing
// slash, then yields "/docs", "/docs.html", "/docs/index.html" and finally "/index.html". Empty
// segments are dropped, so "/a//b" becomes "/a/b". Because decoding comes before splitting, an
// encoded "%2F" also splits the path.
std::vector<std::string> request_keys(std::string_view url_path) {
    url_path = url_path.substr(0, url_path.find_first_of("?#"));
    if (!url_path.empty() && url_path.back() == '/') url_path.remove_suffix(1);
    std::string decoded = percent_decode(url_path);
    std::string key;
    std::size_t start = 0;
    while (start <= decoded.size()) {
        std::size_t end = decoded.find('/', start);
        if (end == std::string::npos) end = decoded.size();
        if (end > start) key += "/" + decoded.substr(start, end - start);
        start = end + 1;
    }
    // The root path and the empty path both map to "/index.html".
    if (key.empty()) key = "/index.html";
    return {key, key + ".html", key + "/index.html", "/index.html"};
}

std::optional<ServedFile> serve(const EmbeddedAssets& assets, std::string_view url_path) {
    for (auto& key : request_keys(url_path)) {
        // The first key that exists wins and is returned with the file, so a caller can derive the
        // MIME type from the key actually served.
        if (auto bytes = assets.get(key)) return ServedFile{std::move(key), std::move(*bytes)};
    }
    return std::nullopt;
}

// Example: "default-src 'self'" for a page with hashes becomes "default-src 'self'; script-src
// 'self' <hashes>". The default sources are copied so that adding script-src does not narrow them.
// An empty policy, or a page with no hashes, is returned unchanged.
std::string content_security_policy(std::string_view policy, const EmbeddedAssets& assets, std::string_view key) {
    const PageHashes* page = phf_find(assets.page_hashes, key);
    if (policy.empty() || page == nullptr || page->hashes.empty()) return std::string(policy);
    std::string hashes;
    for (const auto& h : page->hashes) (hashes += ' ') += h.text;
    // Directives as "name sources", without the separating ";" and blanks.
    std::vector<std::string> directives;
    for (std::size_t start = 0; start <= policy.size();) {
        std::size_t end = std::min(policy.find(';', start), policy.size());
        std::string_view d = policy.substr(start, end - start);
        // Blanks and tabs are trimmed from both ends of each directive, so the output is re-joined
        // with one uniform "; ".
        d.remove_prefix(std::min(d.size(), d.find_first_not_of(" \t")));
        d = d.substr(0, d.find_last_not_of(" \t") + 1);
        if (!d.empty()) directives.emplace_back(d);
        start = end + 1;
    }
    auto named = [&](std::string_view name) {
        return std::find_if(directives.begin(), directives.end(), [&](const std::string& d) {
            // The name must be followed by a space or the end of the directive, so
            // "script-src-elem" is not taken for "script-src".
            return d.starts_with(name) && (d.size() == name.size() || d[name.size()] == ' ');
        });
    };
    if (auto script = named("script-src"); script != directives.end()) {
        *script += hashes;
    } else if (auto fallback = named("default-src"); fallback != directives.end()) {
        directives.push_back("script-src" + fallback->substr(std::string_view("default-src").size()) + hashes);
    }
    std::string out;
    for (const auto& d : directives) out += (out.empty() ? "" : "; ") + d;
    return out;
}

// Compares the text after the last dot, but only when that dot lies in the final path segment, so
// "/a.b/file" gets the binary default.
std::string_view mime_type(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html"},         {".htm", "text/html"},          {".js", "text/javascript"},
        {".mjs", "text/javascript"},    {".css", "text/css"},           {".json", "application/json"},
        {".map", "application/json"},   {".svg", "image/svg+xml"},      {".png", "image/png"},
        {".jpg", "image/jpeg"},         {".jpeg", "image/jpeg"},        {".gif", "image/gif"},
        {".webp", "image/webp"},        {".ico", "image/vnd.microsoft.icon"}, {".ttf", "font/ttf"},
        {".otf", "font/otf"},           {".woff", "font/woff"},         {".woff2", "font/woff2"},
        {".wasm", "application/wasm"},  {".txt", "text/plain"},         {".xml", "application/xml"},
    };
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string_view ext = path.substr(dot);
        for (const auto& [suffix, type] : kTypes) {
            if (ext.size() == suffix.size() &&
                std::equal(ext.begin(), ext.end(), suffix.begin(), [](char a, char b) { return (a | 0x20) == b; })) {
                return type;
            }
        }
    }
    return "application/octet-stream";
}

}  // namespace webshell
