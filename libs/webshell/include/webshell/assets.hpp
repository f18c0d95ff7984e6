// The page's files, compiled into the program compressed, and how a request of the
// page finds one of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webshell {

struct FileEntry {
    std::string_view path;                // "/" + path inside the page folder
    std::span<const std::uint8_t> data;   // one brotli stream
};

// Content-security hash of one script: kind 0 = script, text "'sha256-<base64>'".
struct HashEntry {
    std::uint64_t kind;
    std::string_view text;
};

struct PageHashes {
    std::string_view path;
    std::span<const HashEntry> hashes;
};

using Displacement = std::pair<std::uint32_t, std::uint32_t>;

// A perfect-hash map: every listed key lands on its own entry, so a lookup hashes once
// and compares once.
template <class Entry>
struct PhfMap {
    std::uint64_t key = 0;
    std::span<const Displacement> displacements;
    std::span<const Entry> entries;
};

struct EmbeddedAssets {
    PhfMap<FileEntry> files;
    std::span<const HashEntry> script_hashes;
    PhfMap<PageHashes> page_hashes;

    void prepare() const {}
    // The decompressed file, or nothing for an unknown path or a damaged stream.
    std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;
    std::span<const FileEntry> list() const { return files.entries; }
    // The script hashes plus the page's own entries (there are none).
    std::vector<HashEntry> csp_hashes(std::string_view page_path) const;
};

struct SipHash128 {
    std::uint64_t low;
    std::uint64_t high;
};

// SipHash-1-3, 128-bit output, keys k0 and k1.
SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

struct PhfHashes {
    std::uint32_t g, f1, f2;
};
PhfHashes phf_hash(std::uint64_t key, std::string_view path);
std::size_t phf_index(const PhfHashes& h, std::span<const Displacement> displacements, std::size_t entries);

template <class Entry>
const Entry* phf_find(const PhfMap<Entry>& map, std::string_view path) {
    if (map.displacements.empty() || map.entries.empty()) return nullptr;
    const auto& entry = map.entries[phf_index(phf_hash(map.key, path), map.displacements, map.entries.size())];
    return entry.path == path ? &entry : nullptr;
}

// Decompresses one brotli stream; nothing when it is damaged or incomplete.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

// The keys to try, in order, for a request path of the page (the part of the URL after
// the host): the path itself, then "<path>.html", "<path>/index.html", "/index.html".
std::vector<std::string> request_keys(std::string_view url_path);

struct ServedFile {
    std::string key;  // the entry that answered
    std::vector<std::uint8_t> bytes;
};

// The file that answers a request path, after the fall-backs; nothing when even
// "/index.html" is missing.
std::optional<ServedFile> serve(const EmbeddedAssets& assets, std::string_view url_path);

// The content security policy sent with the served file `key`: `policy` with the hashes
// of that page's own inline scripts added to its script sources (taken from "default-src"
// when it names none), so that they run and no other inline script does.
std::string content_security_policy(std::string_view policy, const EmbeddedAssets& assets, std::string_view key);

// Content type of a file by its extension.
std::string_view mime_type(std::string_view path);

}  // namespace webshell
