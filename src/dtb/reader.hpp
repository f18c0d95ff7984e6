// A bounds-checked reader of flattened device-tree blobs.
//
// Opening checks the header and then walks the whole structure block once,
// recording where each node and its properties lie. Every offset, length and name
// is checked against the blob during that walk, so the queries afterwards cannot
// leave the data; the walk is iterative and the nesting depth is capped, so no blob
// can exhaust the stack or make the source text grow without bound.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane::dtb {

using Bytes = std::span<const std::uint8_t>;

// Deeper than any real tree by far; a blob nested deeper is refused as damaged.
inline constexpr std::uint32_t kMaxTreeDepth = 256;

enum class FdtError {
    BufferTooSmall,
    BadMagic,
    BadStructure,  // the header is sound but the structure or strings block is not
    TooDeep,
};

// The name that failure messages carry, such as "BadMagic".
std::string_view fdt_error_name(FdtError error);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(Bytes bytes);
// The bytes as text with every trailing NUL removed, or nothing when they are not
// valid UTF-8.
std::optional<std::string> text_without_trailing_nuls(Bytes bytes);
// The first four bytes as a big-endian number, when there are at least four.
std::optional<std::uint32_t> first_be32(Bytes bytes);
// The first eight bytes as a big-endian number, when there are at least eight.
std::optional<std::uint64_t> first_be64(Bytes bytes);

struct FdtPropertyView {
    std::string_view name;
    Bytes value;
};

class FdtTree {
public:
    using NodeId = std::uint32_t;

    // The header checks in order (fewer than 40 bytes, magic, total size larger than
    // the data), then the structure walk.
    static std::variant<FdtTree, FdtError> open(Bytes data);

    // The first node of the structure block; none when the block holds no node.
    std::optional<NodeId> root() const;
    // The stored name, unit address included; the root's is empty.
    std::string_view name(NodeId node) const;
    // The child nodes in blob order, up to the first one whose name is not valid
    // UTF-8: that child and its later siblings are left out.
    std::vector<NodeId> children(NodeId node) const;
    // The properties from the node's name up to its first child or its end, in blob
    // order.
    std::vector<FdtPropertyView> properties(NodeId node) const;
    // The first property with exactly this name.
    std::optional<FdtPropertyView> property(NodeId node, std::string_view name) const;
    // The value of the last "compatible" property.
    std::optional<Bytes> compatible_value(NodeId node) const;
    // The node's compatible entries: split at NUL bytes, empty entries between two
    // NULs kept, no entry after a final NUL, ended by the first entry that is not
    // valid UTF-8.
    std::vector<std::string_view> compatible_list(NodeId node) const;

    // Lookup by path, component by component with backtracking over siblings,
    // falling back to an alias of "/aliases" named by the whole path.
    std::optional<NodeId> find(std::string_view path) const;

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Node {
        std::string_view name;
        std::uint32_t first_child = kNone;
        std::uint32_t next_sibling = kNone;
        std::uint32_t props_begin = 0;  // the node's leading properties in props_
        std::uint32_t props_end = 0;
        bool name_is_utf8 = true;
    };

    FdtTree() = default;
    std::optional<FdtError> walk_structure(Bytes structure, Bytes strings);
    std::optional<NodeId> find_path(std::string_view path) const;
    std::optional<NodeId> find_below(NodeId node, std::string_view path) const;
    // The first child that the children enumeration lists, or kNone.
    std::uint32_t first_listed_child(NodeId node) const;
    std::uint32_t next_listed_sibling(NodeId node) const;

    std::vector<Node> nodes_;
    std::vector<FdtPropertyView> props_;
};

}  // namespace quorvane::dtb
