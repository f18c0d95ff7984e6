// The MBR reader: the first sector's four slots and the chain of extended boot
// records behind the first extended slot.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "bridge/records/diskpart.hpp"
#include "diskpart/source.hpp"

namespace quorvane::diskpart::mbr {

struct MbrEntry {
    std::uint64_t number = 0;  // 1-4 for the slots, 5 + k for the k-th record of the chain
    std::uint8_t boot_flag = 0;
    std::uint8_t type = 0;
    std::uint64_t start_lba = 0;  // absolute, also for logical partitions
    std::uint32_t sectors = 0;
};

struct MbrTable {
    std::uint32_t disk_signature = 0;
    std::vector<MbrEntry> entries;  // every slot and every chain record, in walk order
};

// Fails with the reader's text: "invalid MBR signature", "partition has invalid
// boot flag", "inconsistent extended boot record", "deserialization failed" or
// "generic I/O error".
std::variant<MbrTable, std::string> read_mbr(const ByteSource& source, std::uint32_t sector_size);

// The command's answer: the used entries of the table read with `sector_size`,
// with the failures in-band.
bridge::MbrParseResult read_mbr_result(const ByteSource& source, std::uint64_t sector_size);

std::string mbr_type_name(std::uint8_t type);
std::string unknown_mbr_type_name(std::uint8_t type);

}  // namespace quorvane::diskpart::mbr
