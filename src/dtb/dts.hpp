// Device-tree source text from a blob.
#pragma once

#include <string>

#include "bridge/records/fdt.hpp"
#include "dtb/reader.hpp"

namespace quorvane::dtb {

bridge::FdtDtsResult generate_dts(Bytes blob);

// The text after a property's equals sign: a quoted string, a cell, a 64-bit
// number or a byte list, chosen from the bytes alone.
std::string format_property_value(const bridge::FdtProperty& property);

}  // namespace quorvane::dtb
