/*
 * Builds the device-tree summary record from a blob. It opens the blob as an FdtTree, then reads
 * the root's identification, the memory regions, the CPU nodes, the chosen node and a node count
 * into an FdtInfo, returned with a success flag and a message. The root is read first because the
 * memory reader needs its cell counts. Apart from a missing root, which fails the whole parse, an
 * absent node or property leaves its field empty or its list short.
 */
#include "dtb/summary.hpp"

#include <fmt/format.h>

#include "dtb/messages.hpp"

namespace quorvane::dtb {
namespace {

using bridge::FdtChosen;
using bridge::FdtCpu;
using bridge::FdtMemoryRegion;
using bridge::FdtRoot;

// Uses the first property with this name. The result is empty both when the property is absent and
// when its value is not valid UTF-8; trailing NULs are stripped from the text.
std::optional<std::string> text_property(const FdtTree& tree, FdtTree::NodeId node, std::string_view name) {
    const auto p = tree.property(node, name);
    return p ? text_without_trailing_nuls(p->value) : std::nullopt;
}

// Reads only the first four bytes; a shorter value gives nothing, and any bytes after the fourth
// are ignored.
std::optional<std::uint32_t> u32_property(const FdtTree& tree, FdtTree::NodeId node, std::string_view name) {
    const auto p = tree.property(node, name);
    return p ? first_be32(p->value) : std::nullopt;
}

// Needs at least eight bytes, so a property holding a single 32-bit cell gives nothing here.
std::optional<std::uint64_t> u64_property(const FdtTree& tree, FdtTree::NodeId node, std::string_view name) {
    const auto p = tree.property(node, name);
    return p ? first_be64(p->value) : std::nullopt;
}

// Each field stays empty when its property is missing. The cell counts are kept optional so that
// read_memory can apply its own defaults.
FdtRoot read_root(const FdtTree& tree, FdtTree::NodeId root) {
    FdtRoot out;
    out.model = text_property(tree, root, "model");
    for (auto entry : tree.compatible_list(root)) out.compatible.emplace_back(entry);
    out.address_cells = u32_property(tree, root, "#address-cells");
    out.size_cells = u32_property(tree, root, "#size-cells");
    return out;
}

// Cells are big-endian u32; more cells than two keep only the last two.
std::uint64_t read_cells(Bytes cells, std::uint64_t count) {
    // Each cell is shifted in from the right. For example, cells 0x1 and 0x2 give 0x1_0000_0002,
    // and a count of zero gives 0. The caller must pass at least count * 4 bytes, because each
    // cell is dereferenced without a check.
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < count; ++i) value = (value << 32) + *first_be32(cells.subspan(i * 4));
    return value;
}

std::vector<FdtMemoryRegion> read_memory(const FdtTree& tree, const FdtRoot& root) {
    std::vector<FdtMemoryRegion> out;
    const auto memory = tree.find("/memory");
    if (!memory) return out;
    const auto reg = tree.property(*memory, "reg");
    if (!reg) return out;
    // When the root lacks #address-cells the default is two cells, and when it lacks #size-cells
    // the default is one, so a default entry is (2 + 1) * 4 = 12 bytes.
    const std::uint64_t address_cells = root.address_cells.value_or(2);
    const std::uint64_t size_cells = root.size_cells.value_or(1);
    const std::uint64_t entry_size = (address_cells + size_cells) * 4;
    // Zero cells on both sides would make every entry empty: there is nothing to read.
    if (entry_size == 0) return out;
    // Only whole entries are read, and trailing bytes shorter than an entry are ignored. For
    // example, a 28-byte reg with 12-byte entries yields two regions. pos only grows while at
    // least entry_size bytes remain, so the subtraction cannot wrap.
    for (std::uint64_t pos = 0; reg->value.size() - pos >= entry_size; pos += entry_size) {
        const auto entry = reg->value.subspan(pos, entry_size);
        // The size cells start right after the address cells within the same entry.
        out.push_back({read_cells(entry, address_cells), read_cells(entry.subspan(address_cells * 4), size_cells)});
    }
    return out;
}

FdtCpu read_cpu(const FdtTree& tree, FdtTree::NodeId cpu) {
    FdtCpu out;
    out.name = std::string(tree.name(cpu));
    out.device_type = text_property(tree, cpu, "device_type");
    // Unlike the root's list, this list uses the first "compatible" property, and it requires the
    // whole value to be valid UTF-8 or it yields no entries at all.
    if (const auto compatible = tree.property(cpu, "compatible"); compatible && is_valid_utf8(compatible->value)) {
        std::string_view rest(reinterpret_cast<const char*>(compatible->value.data()), compatible->value.size());
        // Empty pieces are dropped and a final piece without a NUL is kept. For example, "a\0\0b"
        // gives "a" (rest "\0b"), then skips the empty piece (rest "b"), then gives "b" at npos.
        while (!rest.empty()) {
            const auto nul = rest.find('\0');
            if (nul != 0) out.compatible.emplace_back(rest.substr(0, nul));
            if (nul == std::string_view::npos) break;
            rest.remove_prefix(nul + 1);
        }
    }
    // reg is copied raw, because its cell layout depends on the parent's cell counts, which are
    // not read here.
    if (const auto reg = tree.property(cpu, "reg")) out.reg = std::vector<std::uint8_t>(reg->value.begin(), reg->value.end());
    out.clock_frequency = u32_property(tree, cpu, "clock-frequency");
    out.timebase_frequency = u32_property(tree, cpu, "timebase-frequency");
    return out;
}

// Without a /chosen node every field stays empty.
FdtChosen read_chosen(const FdtTree& tree) {
    FdtChosen out;
    const auto chosen = tree.find("/chosen");
    if (!chosen) return out;
    out.bootargs = text_property(tree, *chosen, "bootargs");
    out.stdout_path = text_property(tree, *chosen, "stdout-path");
    out.stdin_path = text_property(tree, *chosen, "stdin-path");
    out.linux_initrd_start = u64_property(tree, *chosen, "linux,initrd-start");
    out.linux_initrd_end = u64_property(tree, *chosen, "linux,initrd-end");
    return out;
}

}  // namespace

std::uint64_t count_nodes(const FdtTree& tree, FdtTree::NodeId node) {
    std::uint64_t count = 0;
    // An explicit stack replaces recursion, so deep trees do not grow the call stack. The order of
    // visits does not matter for a count.
    std::vector<FdtTree::NodeId> pending{node};
    while (!pending.empty()) {
        const auto current = pending.back();
        pending.pop_back();
        ++count;
        // Only listed children are pushed. A child whose name is not valid UTF-8, and each sibling
        // after it, is skipped along with its whole subtree.
        const auto children = tree.children(current);
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return count;
}

bridge::FdtParseResult parse_fdt_summary(Bytes blob) {
    auto opened = FdtTree::open(blob);
    // An open failure is reported through the shared failure text for that error, with no info.
    if (auto* error = std::get_if<FdtError>(&opened)) return {false, parse_failure_text(*error), std::nullopt};
    const auto& tree = std::get<FdtTree>(opened);
    const auto root = tree.find("/");
    // A structure block without a root node has nothing to summarise.
    if (!root) return {false, parse_failure_text(FdtError::BadStructure), std::nullopt};

    bridge::FdtInfo info;
    info.root = read_root(tree, *root);
    info.memory_regions = read_memory(tree, info.root);
    if (const auto cpus = tree.find("/cpus")) {
        // Every listed child of /cpus becomes a CPU entry, whatever its device_type.
        for (auto cpu : tree.children(*cpus)) info.cpus.push_back(read_cpu(tree, cpu));
    }
    info.chosen = read_chosen(tree);
    info.total_nodes = count_nodes(tree, *root);
    auto message = fmt::format("Successfully parsed FDT with {} nodes, {} CPUs, {} memory regions", info.total_nodes, info.cpus.size(),
                               info.memory_regions.size());
    return {true, std::move(message), std::move(info)};
}

}  // namespace quorvane::dtb
