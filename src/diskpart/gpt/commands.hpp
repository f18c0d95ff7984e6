// GPT analysis commands.
#pragma once

#include "bridge/invocation.hpp"
#include "bridge/reply.hpp"

namespace quorvane::diskpart::gpt {

// Reads the image named by filePath; sectorSize is checked but ignored.
bridge::Reply parse_gpt_from_file(const bridge::Invocation& inv);
// Parses the bytes sent in data, with the same detection.
bridge::Reply parse_gpt_from_data(const bridge::Invocation& inv);

}  // namespace quorvane::diskpart::gpt
