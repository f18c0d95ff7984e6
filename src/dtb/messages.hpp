// Texts that several device-tree commands answer with.
#pragma once

#include <string>

#include <fmt/format.h>

#include "dtb/reader.hpp"

namespace quorvane::dtb {

inline std::string parse_failure_text(FdtError error) { return fmt::format("Failed to parse FDT: {}", fdt_error_name(error)); }

}  // namespace quorvane::dtb
