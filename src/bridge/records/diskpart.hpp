// Answers of the GPT and MBR commands. Failures are answered in-band.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/json.hpp"

namespace quorvane::bridge {

// Header fields of a GUID partition table; disk_guid is carried as text, not as raw bytes.
struct GptHeader {
    std::string disk_guid;
    std::uint64_t first_usable_lba = 0;
    std::uint64_t last_usable_lba = 0;
    std::uint32_t partition_count = 0;
    std::uint32_t partition_entry_size = 0;
};

// Keys come out in declaration order because OrderedJson keeps insertion order, as with every
// to_json in this file.
inline void to_json(OrderedJson& j, const GptHeader& h) {
    j = OrderedJson{{"disk_guid", h.disk_guid},
                    {"first_usable_lba", h.first_usable_lba},
                    {"last_usable_lba", h.last_usable_lba},
                    {"partition_count", h.partition_count},
                    {"partition_entry_size", h.partition_entry_size}};
}

// One GPT entry; size is a separate field and is not computed here from start_lba and end_lba.
struct GptPartition {
    std::string name;
    std::uint64_t start_lba = 0;
    std::uint64_t end_lba = 0;
    std::uint64_t size = 0;
    std::string partition_type_guid;
    std::string partition_guid;
    std::uint64_t attributes = 0;
};

inline void to_json(OrderedJson& j, const GptPartition& p) {
    j = OrderedJson{{"name", p.name},
                    {"start_lba", p.start_lba},
                    {"end_lba", p.end_lba},
                    {"size", p.size},
                    {"partition_type_guid", p.partition_type_guid},
                    {"partition_guid", p.partition_guid},
                    {"attributes", p.attributes}};
}

struct GptInfo {
    GptHeader header;
    std::vector<GptPartition> partitions;
    std::uint64_t sector_size = 0;
    std::uint64_t total_size = 0;
};

// Nests the header object and an array of partition objects through the to_json functions above.
inline void to_json(OrderedJson& j, const GptInfo& i) {
    j = OrderedJson{{"header", i.header}, {"partitions", i.partitions}, {"sector_size", i.sector_size}, {"total_size", i.total_size}};
}

// Failures are answered in-band through success and message; an empty gpt_info is written as null,
// so the page always receives all three keys.
struct GptParseResult {
    bool success = false;
    std::string message;
    std::optional<GptInfo> gpt_info;
};

inline void to_json(OrderedJson& j, const GptParseResult& r) {
    j = OrderedJson{{"success", r.success}, {"message", r.message}, {"gpt_info", r.gpt_info}};
}

// partition_count is 64-bit here but 32-bit in GptHeader; both are written as plain JSON numbers.
struct MbrInfo {
    std::uint32_t disk_signature = 0;
    std::uint64_t partition_count = 0;
    std::uint64_t sector_size = 0;
    std::uint64_t total_size = 0;
};

inline void to_json(OrderedJson& j, const MbrInfo& i) {
    j = OrderedJson{{"disk_signature", i.disk_signature},
                    {"partition_count", i.partition_count},
                    {"sector_size", i.sector_size},
                    {"total_size", i.total_size}};
}

struct MbrPartition {
    std::uint8_t index = 0;  // 1-4 primary, 5 onward logical
    std::string name;
    std::uint64_t start_lba = 0;
    std::uint64_t end_lba = 0;
    std::uint64_t size = 0;
    // The raw type byte, written as a number from 0 to 255, with partition_type_name carried as
    // text beside it.
    std::uint8_t partition_type = 0;
    std::string partition_type_name;
    bool bootable = false;
};

inline void to_json(OrderedJson& j, const MbrPartition& p) {
    j = OrderedJson{{"index", p.index},
                    {"name", p.name},
                    {"start_lba", p.start_lba},
                    {"end_lba", p.end_lba},
                    {"size", p.size},
                    {"partition_type", p.partition_type},
                    {"partition_type_name", p.partition_type_name},
                    {"bootable", p.bootable}};
}

// Unlike GptParseResult, the partitions sit beside the info rather than inside it; an empty
// mbr_info writes null while partitions is always an array, possibly empty.
struct MbrParseResult {
    bool success = false;
    std::string message;
    std::optional<MbrInfo> mbr_info;
    std::vector<MbrPartition> partitions;
};

// Key order seen by the page: success, message, mbr_info, partitions.
inline void to_json(OrderedJson& j, const MbrParseResult& r) {
    j = OrderedJson{{"success", r.success}, {"message", r.message}, {"mbr_info", r.mbr_info}, {"partitions", r.partitions}};
}

}  // namespace quorvane::bridge
