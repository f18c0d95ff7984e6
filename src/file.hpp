// File size and byte-range extraction commands.
#pragma once

#include "bridge/invocation.hpp"
#include "bridge/reply.hpp"

namespace quorvane::file {

bridge::Reply get_file_size(const bridge::Invocation& inv);
bridge::Reply extract_file_chunked(const bridge::Invocation& inv);
bridge::Reply extract_files_batch(const bridge::Invocation& inv);

}  // namespace quorvane::file
