// File size and byte-range extraction commands.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "bridge/invocation.hpp"
#include "bridge/records/extract.hpp"
#include "bridge/reply.hpp"

namespace quorvane::file {

bridge::Reply get_file_size(const bridge::Invocation& inv);
bridge::Reply extract_file_chunked(const bridge::Invocation& inv);
bridge::Reply extract_files_batch(const bridge::Invocation& inv);

// One copy of a byte range; the failure is the command's rejection text.
std::variant<bridge::FileExtractResult, std::string> extract_range(const bridge::FileExtractOptions& options);

}  // namespace quorvane::file
