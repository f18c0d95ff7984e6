/*
 * Reads a GUID partition table from a byte source. The header comes from sector 1, with the last
 * sector as a fallback, and then the entry array is read. Both are checked by CRC32. read_gpt does
 * this for one sector size, and read_gpt_detecting_sector_size retries with 4096 when 512 finds no
 * signature. read_gpt_result turns the table into the bridge record, with GUID text, UTF-8 names
 * and sizes in bytes. Only entries with a nonzero type GUID are kept, and only their first 128
 * bytes are parsed.
 */
#include "diskpart/gpt/reader.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace quorvane::diskpart::gpt {
namespace {

// The header fields used here end at byte 92, and the header must also declare exactly this size.
constexpr std::size_t kHeaderSize = 92;
constexpr std::uint32_t kRevision = 0x00010000;
// 128 bytes covers every field parse_entry reads: two 16-byte GUIDs, three 64-bit values and 36
// UTF-16 units (32 + 24 + 72).
constexpr std::uint32_t kMinEntrySize = 128;
constexpr std::size_t kNameUnits = 36;

// Little-endian reads; p needs 4 readable bytes, and 8 for le64.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint64_t le64(const std::uint8_t* p) { return std::uint64_t{le32(p)} | (std::uint64_t{le32(p + 4)} << 32); }

// Also returned when the header points outside the source.
const char* const kIoError = "generic I/O error";
const char* const kInvalidSignature = "invalid signature";

struct Header {
    std::uint64_t first_usable_lba;
    std::uint64_t last_usable_lba;
    Guid disk_guid;
    std::uint64_t entries_lba;
    std::uint32_t entry_count;
    std::uint32_t entry_size;
    std::uint32_t entries_crc;
};

// invalid_signature is set only for a wrong signature, so read_gpt can tell a missing table from a
// damaged one.
std::variant<Header, GptError> read_header(const ByteSource& source, std::uint64_t position) {
    std::uint8_t raw[kHeaderSize];
    if (source.read(position, raw) != ReadStatus::Ok) return GptError{false, kIoError};
    if (std::memcmp(raw, "EFI PART", 8) != 0) return GptError{true, kInvalidSignature};
    if (le32(raw + 8) != kRevision) return GptError{false, "invalid revision"};
    if (le32(raw + 12) != kHeaderSize) return GptError{false, "invalid header size"};
    const std::uint32_t stored = le32(raw + 16);
    // The stored CRC was computed with its own field zeroed, so the field is cleared before
    // hashing.
    std::memset(raw + 16, 0, 4);
    const std::uint32_t computed = crc32(raw, kHeaderSize);
    if (stored != computed) return GptError{false, fmt::format("corrupted CRC32 checksum ({} != {})", stored, computed)};
    Header h{};
    h.first_usable_lba = le64(raw + 40);
    h.last_usable_lba = le64(raw + 48);
    std::memcpy(h.disk_guid.data(), raw + 56, 16);
    h.entries_lba = le64(raw + 72);
    h.entry_count = le32(raw + 80);
    h.entry_size = le32(raw + 84);
    h.entries_crc = le32(raw + 88);
    return h;
}

// e must point to at least 128 bytes; the name takes the 72 bytes starting at offset 56.
GptEntry parse_entry(const std::uint8_t* e) {
    GptEntry out;
    std::memcpy(out.type_guid.data(), e, 16);
    std::memcpy(out.partition_guid.data(), e + 16, 16);
    out.start_lba = le64(e + 32);
    out.end_lba = le64(e + 40);
    out.attributes = le64(e + 48);
    out.name = decode_partition_name(e + 56, kNameUnits);
    return out;
}

// Encodes one code point, up to 0x10FFFF, in 1 to 4 bytes; for example 0xE9 becomes 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}


bridge::GptParseResult failure(std::string message) { return {false, std::move(message), std::nullopt}; }

// (end - start + 1) sectors in bytes, 0 for an end below the start; nothing when the
// product does not fit in 64 bits.
std::optional<std::uint64_t> partition_bytes(const GptEntry& e, std::uint64_t sector_size) {
    // Example: start 0, end 99, 512-byte sectors gives 100 × 512 = 51200.
    if (e.end_lba < e.start_lba) return 0;
    const std::uint64_t span = e.end_lba - e.start_lba;
    // span == UINT64_MAX would make span + 1 wrap to 0, and the division test keeps the product
    // from overflowing.
    if (span == UINT64_MAX || span + 1 > UINT64_MAX / sector_size) return std::nullopt;
    return (span + 1) * sector_size;
}

}  // namespace

// Table-driven reflected CRC-32 with polynomial 0xEDB88320; the table is built once. Passing the
// previous result as crc continues a running checksum, so hashing in pieces matches one call over
// the whole buffer.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Inverting on entry undoes the final inversion of the previous call, which is what lets calls
    // chain.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The first three groups are printed byte-reversed and the last two in stored order, all in
// lowercase hex.
std::string guid_text(const Guid& g) {
    return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}", g[3], g[2], g[1],
                       g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
}

// Reads up to count little-endian UTF-16 units and stops at the first zero. It joins surrogate
// pairs and turns any unpaired surrogate into U+FFFD.
std::string decode_partition_name(const std::uint8_t* units, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t u = units[2 * i] | (units[2 * i + 1] << 8);
        if (u == 0) break;
        // A high surrogate in the last unit has no partner to read, so it falls through to the
        // replacement.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
            const std::uint32_t low = units[2 * i + 2] | (units[2 * i + 3] << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

// sector_size must be nonzero. A source smaller than one sector reports a wrong signature, so
// detection can still try the next size.
std::variant<GptTable, GptError> read_gpt(const ByteSource& source, std::uint64_t sector_size) {
    const std::uint64_t sectors = source.size() / sector_size;
    if (sectors == 0) return GptError{true, kInvalidSignature};
    auto header = read_header(source, sector_size);
    if (auto* primary = std::get_if<GptError>(&header)) {
        // The backup is read from the last whole sector. If only one header has a bad signature,
        // the error is reported as damage rather than as a missing table.
        auto backup = read_header(source, (sectors - 1) * sector_size);
        if (auto* backup_error = std::get_if<GptError>(&backup)) {
            if (primary->invalid_signature && backup_error->invalid_signature) return GptError{true, kInvalidSignature};
            return GptError{false, fmt::format("could not read primary header ({}) nor backup header ({})", primary->text, backup_error->text)};
        }
        // From here on the backup header also supplies entries_lba and the entry checksum.
        header = std::move(backup);
    }
    const Header& h = std::get<Header>(header);

    // Entries shorter than the fields they must hold are refused, and the array must
    // lie inside the source, so a header cannot make the reader read or keep more
    // than the source holds.
    if (h.entry_size < kMinEntrySize) return GptError{false, fmt::format("invalid partition entry size ({} < {})", h.entry_size, kMinEntrySize)};
    // Guards the multiplication below against wrapping.
    if (h.entries_lba > UINT64_MAX / sector_size) return GptError{false, kIoError};
    const std::uint64_t array_start = h.entries_lba * sector_size;
    // At most (2^32 - 1)², which fits in 64 bits.
    const std::uint64_t array_size = std::uint64_t{h.entry_count} * h.entry_size;
    // The test compares the room left after array_start, so neither side can overflow.
    if (array_start > source.size() || source.size() - array_start < array_size) return GptError{false, kIoError};

    GptTable table;
    table.sector_size = sector_size;
    table.disk_guid = h.disk_guid;
    table.first_usable_lba = h.first_usable_lba;
    table.last_usable_lba = h.last_usable_lba;
    table.entry_size = h.entry_size;

    // The array is read in pieces through one buffer: its checksum covers every byte,
    // but only the first 128 bytes of each entry are kept.
    std::vector<std::uint8_t> piece(std::min<std::uint64_t>(array_size, 64 * 1024));
    std::uint8_t entry[kMinEntrySize];
    std::uint64_t entry_pos = 0;  // bytes of the current entry seen so far
    std::uint32_t crc = 0;
    for (std::uint64_t done = 0; done < array_size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), array_size - done));
        if (source.read(array_start + done, std::span(piece.data(), n)) != ReadStatus::Ok) return GptError{false, kIoError};
        crc = crc32(piece.data(), n, crc);
        // One entry can span two pieces: its first 128 bytes collect in entry across reads, and
        // the rest up to entry_size is skipped.
        for (std::size_t i = 0; i < n;) {
            if (entry_pos < kMinEntrySize) {
                const auto take = std::min<std::size_t>(n - i, kMinEntrySize - entry_pos);
                std::memcpy(entry + entry_pos, piece.data() + i, take);
                entry_pos += take;
                i += take;
                if (entry_pos == kMinEntrySize) {
                    GptEntry parsed = parse_entry(entry);
                    // An all-zero type GUID marks an unused slot.
                    if (parsed.type_guid != Guid{}) table.used_entries.push_back(std::move(parsed));
                }
            } else {
                const auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(n - i, h.entry_size - entry_pos));
                entry_pos += skip;
                i += skip;
            }
            // With entry_size exactly 128, the position wraps right after the entry is parsed.
            if (entry_pos == h.entry_size) entry_pos = 0;
        }
        done += n;
    }
    if (crc != h.entries_crc) {
        return GptError{false, fmt::format("corrupted partition entry array CRC32 checksum ({} != {})", h.entries_crc, crc)};
    }
    return table;
}

// Retries once at 4096 only when the 512 attempt found a wrong signature in both headers; any
// other error, or the second result, is returned as it is.
std::variant<GptTable, GptError> read_gpt_detecting_sector_size(const ByteSource& source) {
    auto table = read_gpt(source, 512);
    if (auto* error = std::get_if<GptError>(&table); error && error->invalid_signature) return read_gpt(source, 4096);
    return table;
}

bridge::GptParseResult read_gpt_result(const ByteSource& source) {
    auto read = read_gpt_detecting_sector_size(source);
    if (auto* error = std::get_if<GptError>(&read)) return failure(fmt::format("Failed to parse GPT: {}", error->text));
    const auto& table = std::get<GptTable>(read);

    bridge::GptInfo info;
    for (const auto& entry : table.used_entries) {
        const auto size = partition_bytes(entry, table.sector_size);
        // A single oversized partition fails the whole answer.
        if (!size) return failure(fmt::format("Failed to parse GPT: partition \"{}\" is larger than 2^64 bytes", entry.name));
        info.partitions.push_back({entry.name, entry.start_lba, entry.end_lba, *size, guid_text(entry.type_guid),
                                   guid_text(entry.partition_guid), entry.attributes});
    }
    info.header.disk_guid = guid_text(table.disk_guid);
    info.header.first_usable_lba = table.first_usable_lba;
    info.header.last_usable_lba = table.last_usable_lba;
    // Counts only the used entries, not the header's entry_count.
    info.header.partition_count = static_cast<std::uint32_t>(info.partitions.size());
    info.header.partition_entry_size = table.entry_size;
    info.sector_size = table.sector_size;
    // total_size is the whole source in bytes, whatever sector size was detected.
    info.total_size = source.size();
    auto message = fmt::format("Successfully parsed {} partitions", info.partitions.size());
    return {true, std::move(message), std::move(info)};
}

}  // namespace quorvane::diskpart::gpt
