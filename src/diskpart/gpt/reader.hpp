// The GPT reader: primary header, else the backup header in the last sector, and
// the partition entry array that the header's checksum covers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "bridge/records/diskpart.hpp"
#include "diskpart/source.hpp"

namespace quorvane::diskpart::gpt {

using Guid = std::array<std::uint8_t, 16>;

struct GptEntry {
    Guid type_guid{};
    Guid partition_guid{};
    std::uint64_t start_lba = 0;
    std::uint64_t end_lba = 0;
    std::uint64_t attributes = 0;
    std::string name;
};

struct GptTable {
    std::uint64_t sector_size = 0;
    Guid disk_guid{};
    std::uint64_t first_usable_lba = 0;
    std::uint64_t last_usable_lba = 0;
    std::uint32_t entry_size = 0;
    std::vector<GptEntry> used_entries;  // entries with a non-zero type, in array order
};

struct GptError {
    bool invalid_signature = false;  // the one kind the sector-size detection looks at
    std::string text;
};

std::variant<GptTable, GptError> read_gpt(const ByteSource& source, std::uint64_t sector_size);
// 512-byte sectors, then 4096 when no header carried the signature.
std::variant<GptTable, GptError> read_gpt_detecting_sector_size(const ByteSource& source);

// The command's answer, with the failures in-band.
bridge::GptParseResult read_gpt_result(const ByteSource& source);

// Lower-case text; the first three groups read the stored little-endian fields.
std::string guid_text(const Guid& guid);
// UTF-16LE units up to the first zero unit; an unpaired surrogate becomes U+FFFD.
std::string decode_partition_name(const std::uint8_t* units, std::size_t count);
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace quorvane::diskpart::gpt
