// Answers of the device-tree commands. Failures are answered in-band: success
// false, the cause in message, the payload null (or an empty list of children).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/json.hpp"

namespace quorvane::bridge {

// Facts from the tree's root: model and the two cell counts may be absent, and compatible may be
// an empty list.
struct FdtRoot {
    std::optional<std::string> model;
    std::vector<std::string> compatible;
    std::optional<std::uint32_t> address_cells;
    std::optional<std::uint32_t> size_cells;
};

// Every key is always written, so an absent optional still appears as a key instead of being left
// out.
inline void to_json(OrderedJson& j, const FdtRoot& r) {
    j = OrderedJson{{"model", r.model}, {"compatible", r.compatible}, {"address_cells", r.address_cells}, {"size_cells", r.size_cells}};
}

// One memory range given as a start address and a size, both plain 64-bit numbers that are always
// present.
struct FdtMemoryRegion {
    std::uint64_t starting_address = 0;
    std::uint64_t size = 0;
};

inline void to_json(OrderedJson& j, const FdtMemoryRegion& m) {
    j = OrderedJson{{"starting_address", m.starting_address}, {"size", m.size}};
}

// One CPU node; reg is kept as raw bytes rather than numbers, so decoding its cells is left to
// whoever reads the answer.
struct FdtCpu {
    std::string name;
    std::optional<std::string> device_type;
    std::vector<std::string> compatible;
    std::optional<std::vector<std::uint8_t>> reg;
    std::optional<std::uint32_t> clock_frequency;
    std::optional<std::uint32_t> timebase_frequency;
};

// Keys follow the field order; the optional ones are written even when empty.
inline void to_json(OrderedJson& j, const FdtCpu& c) {
    j = OrderedJson{{"name", c.name},
                    {"device_type", c.device_type},
                    {"compatible", c.compatible},
                    {"reg", c.reg},
                    {"clock_frequency", c.clock_frequency},
                    {"timebase_frequency", c.timebase_frequency}};
}

// Settings of the chosen node; every field may be absent, and the two initrd bounds are 64-bit.
struct FdtChosen {
    std::optional<std::string> bootargs;
    std::optional<std::string> stdout_path;
    std::optional<std::string> stdin_path;
    std::optional<std::uint64_t> linux_initrd_start;
    std::optional<std::uint64_t> linux_initrd_end;
};

inline void to_json(OrderedJson& j, const FdtChosen& c) {
    j = OrderedJson{{"bootargs", c.bootargs},
                    {"stdout_path", c.stdout_path},
                    {"stdin_path", c.stdin_path},
                    {"linux_initrd_start", c.linux_initrd_start},
                    {"linux_initrd_end", c.linux_initrd_end}};
}

// Summary of a parsed tree: root and chosen records, every memory region and CPU found, and a
// count of nodes.
struct FdtInfo {
    FdtRoot root;
    std::vector<FdtMemoryRegion> memory_regions;
    std::vector<FdtCpu> cpus;
    FdtChosen chosen;
    std::uint64_t total_nodes = 0;
};

// The nested records are converted by their own to_json overloads in this namespace.
inline void to_json(OrderedJson& j, const FdtInfo& i) {
    j = OrderedJson{{"root", i.root}, {"memory_regions", i.memory_regions}, {"cpus", i.cpus}, {"chosen", i.chosen}, {"total_nodes", i.total_nodes}};
}

// A property can carry text, raw bytes, both or neither; nothing here ties value and raw_value
// together.
struct FdtProperty {
    std::string name;
    std::optional<std::string> value;
    std::optional<std::vector<std::uint8_t>> raw_value;
};

inline void to_json(OrderedJson& j, const FdtProperty& p) {
    j = OrderedJson{{"name", p.name}, {"value", p.value}, {"raw_value", p.raw_value}};
}

// Children are listed by name only, with no nested node records, so the answer stays one level
// deep.
struct FdtNode {
    std::string name;
    std::string path;
    std::vector<FdtProperty> properties;
    std::vector<std::string> children;
};

inline void to_json(OrderedJson& j, const FdtNode& n) {
    j = OrderedJson{{"name", n.name}, {"path", n.path}, {"properties", n.properties}, {"children", n.children}};
}

// Only success says whether the parse worked; the struct itself does not tie an empty fdt_info to
// a false success.
struct FdtParseResult {
    bool success = false;
    std::string message;
    std::optional<FdtInfo> fdt_info;
};

inline void to_json(OrderedJson& j, const FdtParseResult& r) {
    j = OrderedJson{{"success", r.success}, {"message", r.message}, {"fdt_info", r.fdt_info}};
}

// Answer for one node, with the same success and message pair as the other results.
struct FdtNodeResult {
    bool success = false;
    std::string message;
    std::optional<FdtNode> node;
};

inline void to_json(OrderedJson& j, const FdtNodeResult& r) {
    j = OrderedJson{{"success", r.success}, {"message", r.message}, {"node", r.node}};
}

// Answer for one property; property is empty when the lookup fails.
struct FdtPropertyResult {
    bool success = false;
    std::string message;
    std::optional<FdtProperty> property;
};

inline void to_json(OrderedJson& j, const FdtPropertyResult& r) {
    j = OrderedJson{{"success", r.success}, {"message", r.message}, {"property", r.property}};
}

// Unlike the others, the payload is not optional: a failure sends an empty list, which is also
// what a node with no children gives.
struct FdtChildrenResult {
    bool success = false;
    std::string message;
    std::vector<std::string> children;
};

inline void to_json(OrderedJson& j, const FdtChildrenResult& r) {
    j = OrderedJson{{"success", r.success}, {"message", r.message}, {"children", r.children}};
}

// dts holds the tree as source text when the conversion succeeds.
struct FdtDtsResult {
    bool success = false;
    std::string message;
    std::optional<std::string> dts;
};

inline void to_json(OrderedJson& j, const FdtDtsResult& r) {
    j = OrderedJson{{"success", r.success}, {"message", r.message}, {"dts", r.dts}};
}

}  // namespace quorvane::bridge
