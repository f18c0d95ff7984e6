// Records of the partition download commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/decode.hpp"
#include "bridge/json.hpp"

namespace quorvane::bridge {

// One partition as the page sends it; address and length are in 512-byte sectors.
struct PartitionInfo {
    std::string name;
    std::string classname;
    std::uint64_t address = 0;
    std::uint64_t length = 0;
    std::uint32_t user_type = 0;
    std::uint32_t keydata = 0;
    bool readonly = false;
};

// Write one partition from a byte range of the firmware image.
struct PartitionDownloadInfo {
    PartitionInfo partition;
    std::uint64_t data_offset = 0;
    std::uint64_t data_length = 0;
    bool need_verify = false;
    std::optional<std::string> external_file_path;
};

// Write one partition from a separate file.
struct ExternalFileDownloadInfo {
    PartitionInfo partition;
    std::string file_path;
    bool need_verify = false;
};

PartitionInfo decode_partition_info(const Json& value);
PartitionDownloadInfo decode_partition_download_info(const Json& value);
ExternalFileDownloadInfo decode_external_file_download_info(const Json& value);

struct DownloadResult {
    bool success = false;
    std::uint64_t bytes_written = 0;
    std::string partition_name;
};

inline void to_json(OrderedJson& j, const DownloadResult& r) {
    j = OrderedJson{{"success", r.success}, {"bytes_written", r.bytes_written}, {"partition_name", r.partition_name}};
}

// Payload of "download-progress".
struct DownloadProgress {
    std::string stage;
    std::string partition_name;
    std::uint64_t bytes_written = 0;
    std::uint64_t total_bytes = 0;
};

inline void to_json(OrderedJson& j, const DownloadProgress& p) {
    j = OrderedJson{{"stage", p.stage},
                    {"partition_name", p.partition_name},
                    {"bytes_written", p.bytes_written},
                    {"total_bytes", p.total_bytes}};
}

// Payload of "download-log"; level is "info", "warn", "error" or "debug".
struct DownloadLog {
    std::string level;
    std::string message;
};

inline void to_json(OrderedJson& j, const DownloadLog& l) { j = OrderedJson{{"level", l.level}, {"message", l.message}}; }

}  // namespace quorvane::bridge
