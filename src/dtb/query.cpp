/*
 * Turns device-tree nodes and properties into the bridge records and name lists that the commands
 * answer with. Each property value is rendered once as text, with the raw bytes kept alongside.
 * Child listings come from the tree's listed children, and the compatible search walks a subtree
 * depth-first.
 */
#include "dtb/query.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace quorvane::dtb {

bridge::FdtProperty make_fdt_property(const FdtPropertyView& property) {
    bridge::FdtProperty out;
    out.name = std::string(property.name);
    out.raw_value = std::vector<std::uint8_t>(property.value.begin(), property.value.end());
    // Zero bytes and all other bytes below 0x80 are valid UTF-8, so a cell such as 00 00 00 01
    // also takes this text branch. Only non-UTF-8 values reach the number and byte-list forms.
    if (auto text = text_without_trailing_nuls(property.value)) {
        out.value = std::move(*text);
    } else if (auto word = first_be32(property.value)) {
        out.value = fmt::format("0x{:08x}", *word);
    } else {
        out.value = fmt::format("{:02x}", fmt::join(property.value, " "));
    }
    return out;
}

std::string join_node_path(std::string_view path, std::string_view child) {
    // For example, "/" with "cpus" gives "/cpus", and "/cpus" with "cpu@0" gives "/cpus/cpu@0".
    if (!path.empty() && path.back() == '/') return fmt::format("{}{}", path, child);
    return fmt::format("{}/{}", path, child);
}

std::vector<std::string> collect_child_paths(const FdtTree& tree, FdtTree::NodeId node, std::string_view path) {
    std::vector<std::string> out;
    for (auto child : tree.children(node)) out.push_back(join_node_path(path, tree.name(child)));
    return out;
}

std::vector<std::string> collect_child_names(const FdtTree& tree, FdtTree::NodeId node) {
    std::vector<std::string> out;
    for (auto child : tree.children(node)) out.emplace_back(tree.name(child));
    return out;
}

void find_nodes_by_compatible(const FdtTree& tree, FdtTree::NodeId node, std::string_view compatible, std::vector<std::string>& out) {
    // An explicit stack rather than recursion: the walk covers the whole tree.
    std::vector<FdtTree::NodeId> pending{node};
    while (!pending.empty()) {
        const auto current = pending.back();
        pending.pop_back();
        const auto entries = tree.compatible_list(current);
        if (std::find(entries.begin(), entries.end(), compatible) != entries.end()) out.emplace_back(tree.name(current));
        const auto children = tree.children(current);
        // Children are pushed in reverse so the first child is popped next, which yields pre-order
        // output with the starting node checked first.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

}  // namespace quorvane::dtb
