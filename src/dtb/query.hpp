// Node and property queries over an opened device tree, shared by the node commands
// and the source-text writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/records/fdt.hpp"
#include "dtb/reader.hpp"

namespace quorvane::dtb {

// Name, the value as text (or as hexadecimal when the bytes are not UTF-8) and the
// raw bytes.
bridge::FdtProperty make_fdt_property(const FdtPropertyView& property);

// The children's paths, formed from the path text the caller asked with.
std::vector<std::string> collect_child_paths(const FdtTree& tree, FdtTree::NodeId node, std::string_view path);
std::vector<std::string> collect_child_names(const FdtTree& tree, FdtTree::NodeId node);
// The stored names of the node and its descendants whose compatible list holds
// `compatible`, in pre-order.
void find_nodes_by_compatible(const FdtTree& tree, FdtTree::NodeId node, std::string_view compatible, std::vector<std::string>& out);

// "{}/{}", or "{}{}" when the path already ends with '/'.
std::string join_node_path(std::string_view path, std::string_view child);

}  // namespace quorvane::dtb
