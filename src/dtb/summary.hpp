// The summary of a device tree: root identification, memory, CPUs, boot choices and
// the number of nodes.
#pragma once

#include "bridge/records/fdt.hpp"
#include "dtb/reader.hpp"

namespace quorvane::dtb {

bridge::FdtParseResult parse_fdt_summary(Bytes blob);

// 1 for the node plus the count of each listed child.
std::uint64_t count_nodes(const FdtTree& tree, FdtTree::NodeId node);

}  // namespace quorvane::dtb
