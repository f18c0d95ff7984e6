// Request and answer of the byte-range extraction commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/decode.hpp"
#include "bridge/json.hpp"

namespace quorvane::bridge {

struct FileExtractOptions {
    std::string source_path;
    std::string dest_path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

FileExtractOptions decode_file_extract_options(const Json& value);
// A JSON array of FileExtractOptions; the first bad element ends decoding.
std::vector<FileExtractOptions> decode_file_extract_options_list(const Json& value);

struct FileExtractResult {
    bool success = false;
    std::string message;
    std::uint64_t bytes_written = 0;
};

inline void to_json(OrderedJson& j, const FileExtractResult& r) {
    j = OrderedJson{{"success", r.success}, {"message", r.message}, {"bytes_written", r.bytes_written}};
}

}  // namespace quorvane::bridge
