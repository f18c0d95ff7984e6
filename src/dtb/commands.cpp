/*
 * Command handlers for device-tree blobs. Each pulls its arguments from the invocation, takes the
 * blob from a file or inline bytes, and builds a bridge result record. Parse failures, missing
 * nodes and missing properties come back in-band as an unsuccessful result with a message. The
 * four query handlers open the blob with FdtTree::open again on every call and share the property
 * and child helpers from query.hpp.
 */
#include "dtb/commands.hpp"

#include <fmt/format.h>

#include "bridge/records/fdt.hpp"
#include "dtb/dts.hpp"
#include "dtb/messages.hpp"
#include "dtb/query.hpp"
#include "dtb/summary.hpp"
#include "file_access.hpp"

namespace quorvane::dtb {
namespace {

using bridge::Reply;

// Reads a whole file, answering the failure message in place of the bytes.
std::variant<std::vector<std::uint8_t>, std::string> read_blob_file(const std::string& path) {
    auto opened = file::open_for_analysis(path);
    if (auto* message = std::get_if<std::string>(&opened)) return std::move(*message);
    const auto& handle = std::get<file::FileHandle>(opened);
    std::vector<std::uint8_t> bytes;
    // A 64 KiB buffer on the stack. Reads continue at explicit offsets until one returns zero
    // bytes.
    std::uint8_t chunk[65536];
    for (std::uint64_t offset = 0;;) {
        const auto n = file::read_at(handle.get(), offset, chunk, sizeof chunk);
        // A negative count carries the error code negated, and it is turned back into the system's
        // error text.
        if (n < 0) return fmt::format("Failed to read file: {}", file::os_error_text(static_cast<int>(-n)));
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        offset += static_cast<std::uint64_t>(n);
    }
    return bytes;
}

}  // namespace

bridge::Reply fdt_parse_from_file(const bridge::Invocation& inv) {
    const auto path = bridge::arg_text(inv, "filePath");
    auto blob = read_blob_file(path);
    // A file that cannot be opened or read is answered with the failure message and no summary.
    if (auto* message = std::get_if<std::string>(&blob)) return Reply::value(bridge::FdtParseResult{false, *message, std::nullopt});
    return Reply::value(parse_fdt_summary(std::get<std::vector<std::uint8_t>>(blob)));
}

bridge::Reply fdt_parse_from_data(const bridge::Invocation& inv) {
    const auto data = bridge::arg_bytes(inv, "data");
    // Empty data is rejected here; other undersized blobs are left to the parser.
    if (data.empty()) return Reply::value(bridge::FdtParseResult{false, "Data is empty", std::nullopt});
    return Reply::value(parse_fdt_summary(data));
}

bridge::Reply fdt_find_compatible(const bridge::Invocation& inv) {
    const auto data = bridge::arg_bytes(inv, "data");
    const auto compatible = bridge::arg_text(inv, "compatibleString");
    auto opened = FdtTree::open(data);
    if (auto* error = std::get_if<FdtError>(&opened)) return Reply::value(bridge::FdtChildrenResult{false, parse_failure_text(*error), {}});
    const auto& tree = std::get<FdtTree>(opened);
    std::vector<std::string> names;
    // Without a root node nothing matches; when there is a root, the search includes the root
    // itself.
    if (const auto root = tree.find("/")) find_nodes_by_compatible(tree, *root, compatible, names);
    // The result lists stored node names, not paths, so two matching nodes with the same name
    // appear twice.
    auto message = fmt::format("Found {} nodes with compatible: {}", names.size(), compatible);
    return Reply::value(bridge::FdtChildrenResult{true, std::move(message), std::move(names)});
}

bridge::Reply fdt_get_node(const bridge::Invocation& inv) {
    const auto data = bridge::arg_bytes(inv, "data");
    const auto path = bridge::arg_text(inv, "nodePath");
    auto opened = FdtTree::open(data);
    if (auto* error = std::get_if<FdtError>(&opened)) return Reply::value(bridge::FdtNodeResult{false, parse_failure_text(*error), std::nullopt});
    const auto& tree = std::get<FdtTree>(opened);
    // Besides paths, find also resolves alias names through /aliases.
    const auto node = tree.find(path);
    if (!node) return Reply::value(bridge::FdtNodeResult{false, fmt::format("Node not found: {}", path), std::nullopt});
    bridge::FdtNode out;
    out.name = std::string(tree.name(*node));
    // The path is echoed as the caller wrote it, so for an alias it is the alias name, and the
    // child paths below are built from that same text.
    out.path = path;
    for (const auto& property : tree.properties(*node)) out.properties.push_back(make_fdt_property(property));
    out.children = collect_child_paths(tree, *node, path);
    return Reply::value(bridge::FdtNodeResult{true, fmt::format("Found node: {}", path), std::move(out)});
}

bridge::Reply fdt_get_property(const bridge::Invocation& inv) {
    const auto data = bridge::arg_bytes(inv, "data");
    const auto path = bridge::arg_text(inv, "nodePath");
    const auto name = bridge::arg_text(inv, "propertyName");
    auto opened = FdtTree::open(data);
    if (auto* error = std::get_if<FdtError>(&opened)) {
        return Reply::value(bridge::FdtPropertyResult{false, parse_failure_text(*error), std::nullopt});
    }
    const auto& tree = std::get<FdtTree>(opened);
    const auto node = tree.find(path);
    if (!node) return Reply::value(bridge::FdtPropertyResult{false, fmt::format("Node not found: {}", path), std::nullopt});
    // Only properties recorded for the node are searched, and with duplicate names the first one
    // is returned.
    const auto property = tree.property(*node, name);
    if (!property) {
        return Reply::value(bridge::FdtPropertyResult{false, fmt::format("Property not found: {} in {}", name, path), std::nullopt});
    }
    return Reply::value(bridge::FdtPropertyResult{true, fmt::format("Found property: {}", name), make_fdt_property(*property)});
}

bridge::Reply fdt_list_node_children(const bridge::Invocation& inv) {
    const auto data = bridge::arg_bytes(inv, "data");
    const auto path = bridge::arg_text(inv, "nodePath");
    auto opened = FdtTree::open(data);
    if (auto* error = std::get_if<FdtError>(&opened)) return Reply::value(bridge::FdtChildrenResult{false, parse_failure_text(*error), {}});
    const auto& tree = std::get<FdtTree>(opened);
    const auto node = tree.find(path);
    if (!node) return Reply::value(bridge::FdtChildrenResult{false, fmt::format("Node not found: {}", path), {}});
    // Only listed children appear; a child with a non-UTF-8 name, and any siblings after it, are
    // left out.
    auto names = collect_child_names(tree, *node);
    auto message = fmt::format("Found {} children", names.size());
    return Reply::value(bridge::FdtChildrenResult{true, std::move(message), std::move(names)});
}

bridge::Reply fdt_generate_dts(const bridge::Invocation& inv) {
    const auto data = bridge::arg_bytes(inv, "data");
    // No empty-data check here; FdtTree::open rejects data shorter than the header.
    return Reply::value(generate_dts(data));
}

}  // namespace quorvane::dtb
