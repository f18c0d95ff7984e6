// MBR analysis commands.
#pragma once

#include "bridge/invocation.hpp"
#include "bridge/reply.hpp"

namespace quorvane::diskpart::mbr {

// Both commands read with 512-byte sectors unless the invocation passes sectorSize.
bridge::Reply parse_mbr_from_file(const bridge::Invocation& inv);
bridge::Reply parse_mbr_from_data(const bridge::Invocation& inv);

}  // namespace quorvane::diskpart::mbr
