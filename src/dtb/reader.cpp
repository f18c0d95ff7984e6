/*
 * Parses a flattened device-tree blob into a flat array of nodes linked by first-child and
 * next-sibling ids, plus one property list shared by all nodes. FdtTree::open checks the header
 * and that both blocks lie within the blob's stated total size. walk_structure then makes a single
 * pass over the structure tokens. Later queries read those arrays: children follow the sibling
 * links, a node's properties form a contiguous range, and path lookup matches slash-separated
 * components, falling back to the /aliases node.
 */
#include "dtb/reader.hpp"

#include <algorithm>
#include <set>

namespace quorvane::dtb {
namespace {

// Every header field read below lies within these bytes; the last one, the structure size, sits at
// offset 36.
constexpr std::size_t kHeaderSize = 40;
constexpr std::uint32_t kMagic = 0xD00DFEED;

constexpr std::uint32_t kBeginNode = 1;
constexpr std::uint32_t kEndNode = 2;
constexpr std::uint32_t kProp = 3;
constexpr std::uint32_t kNop = 4;
constexpr std::uint32_t kEnd = 9;

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// The value at `pos`, or nothing when four bytes do not fit.
std::optional<std::uint32_t> be32_at(Bytes bytes, std::uint64_t pos) {
    // Compares against the remaining length instead of computing pos + 4, so a position near 2^64
    // cannot wrap into range.
    if (pos > bytes.size() || bytes.size() - pos < 4) return std::nullopt;
    return be32(bytes.data() + pos);
}

// The NUL-terminated text at `pos`, or nothing when no NUL ends it inside `bytes`.
std::optional<std::string_view> c_string_at(Bytes bytes, std::uint64_t pos) {
    // Text that runs to the end of the span without a NUL is rejected, and the returned view
    // excludes the NUL.
    if (pos >= bytes.size()) return std::nullopt;
    const auto* begin = bytes.data() + pos;
    const auto* end = std::find(begin, bytes.data() + bytes.size(), std::uint8_t{0});
    if (end == bytes.data() + bytes.size()) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
}

Bytes as_bytes(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// Rounds up to a multiple of 4: 9 becomes 12, and 12 stays 12.
std::uint64_t align4(std::uint64_t pos) { return (pos + 3) & ~std::uint64_t{3}; }

// A component that contains '@' must equal the name exactly. One without '@' matches the name up
// to its '@', so "cpus" matches both "cpus" and "cpus@0", while "uart@1" does not match "uart@10".
bool component_matches(std::string_view name, std::string_view component) {
    if (component.find('@') != std::string_view::npos) return name == component;
    return name.substr(0, name.find('@')) == component;
}

}  // namespace

std::string_view fdt_error_name(FdtError error) {
    switch (error) {
    case FdtError::BufferTooSmall: return "BufferTooSmall";
    case FdtError::BadMagic: return "BadMagic";
    case FdtError::BadStructure: return "BadStructure";
    case FdtError::TooDeep: return "TooDeep";
    }
    // Reached only for a value outside the enumerators.
    return "BadStructure";
}

bool is_valid_utf8(Bytes bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        // The lead byte fixes the sequence length, and for E0, ED, F0 and F4 it narrows the second
        // byte's range. C0, C1, F5 to FF and stray continuation bytes fail. For example, C3 A9
        // passes, but E0 80 80 fails at its second byte.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;  // overlong
            if (b == 0xED) hi = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;  // overlong
            if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (n - i < len) return false;
        if (bytes[i + 1] < lo || bytes[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

// The whole value, NULs included, must be valid UTF-8; then only trailing zero bytes are stripped.
// The bytes 61 00 62 00 00 give the three bytes 61 00 62, and an all-zero value gives empty text.
std::optional<std::string> text_without_trailing_nuls(Bytes bytes) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    std::size_t len = bytes.size();
    while (len > 0 && bytes[len - 1] == 0) --len;
    return std::string(reinterpret_cast<const char*>(bytes.data()), len);
}

std::optional<std::uint32_t> first_be32(Bytes bytes) { return be32_at(bytes, 0); }

// Two big-endian words, high word first; any bytes after the eighth are ignored.
std::optional<std::uint64_t> first_be64(Bytes bytes) {
    if (bytes.size() < 8) return std::nullopt;
    return (std::uint64_t{be32(bytes.data())} << 32) | be32(bytes.data() + 4);
}

std::variant<FdtTree, FdtError> FdtTree::open(Bytes data) {
    if (data.size() < kHeaderSize) return FdtError::BufferTooSmall;
    if (be32(data.data()) != kMagic) return FdtError::BadMagic;
    const std::uint64_t total = be32(data.data() + 4);
    // The data may be longer than the stated total; bytes beyond that total are never examined.
    if (data.size() < total) return FdtError::BufferTooSmall;

    const std::uint64_t struct_offset = be32(data.data() + 8);
    const std::uint64_t strings_offset = be32(data.data() + 12);
    const std::uint64_t strings_size = be32(data.data() + 32);
    std::uint64_t struct_size = be32(data.data() + 36);
    // Blobs older than the structure-size field leave it zero: the block then runs
    // to the end of the blob.
    if (struct_size == 0 && struct_offset <= total) struct_size = total - struct_offset;
    // All four values come from 32-bit fields, so these sums cannot overflow. Both blocks must end
    // within the total, which itself fits in the data, so both subspans below stay in range.
    if (struct_offset + struct_size > total || strings_offset + strings_size > total) return FdtError::BadStructure;

    FdtTree tree;
    if (auto error = tree.walk_structure(data.subspan(struct_offset, struct_size), data.subspan(strings_offset, strings_size))) {
        return *error;
    }
    return tree;
}

std::optional<FdtError> FdtTree::walk_structure(Bytes structure, Bytes strings) {
    // Tracks, for each open node, where its next child is linked and whether properties still
    // belong to it.
    struct Open {
        NodeId node;
        std::uint32_t last_child;
        bool in_leading_props;
    };
    std::vector<Open> open_nodes;
    std::uint64_t pos = 0;
    for (;;) {
        const auto token = be32_at(structure, pos);
        // Running past the end of the block before END, or before the root's END_NODE, is a
        // structure error.
        if (!token) return FdtError::BadStructure;
        switch (*token) {
        case kNop:
            pos += 4;
            break;
        case kBeginNode: {
            // Depth is checked as each node opens, which bounds the recursive walks in the query
            // and writer code.
            if (open_nodes.size() >= kMaxTreeDepth) return FdtError::TooDeep;
            const auto name = c_string_at(structure, pos + 4);
            if (!name) return FdtError::BadStructure;
            // Ids must stay below the kNone value that marks an absent child or sibling.
            if (nodes_.size() >= kNone) return FdtError::BadStructure;
            const auto id = static_cast<NodeId>(nodes_.size());
            Node node;
            node.name = *name;
            // A name that is not UTF-8 is still stored, but the flag keeps it out of child
            // listings and path lookups.
            node.name_is_utf8 = is_valid_utf8(as_bytes(*name));
            node.props_begin = node.props_end = static_cast<std::uint32_t>(props_.size());
            nodes_.push_back(node);
            if (!open_nodes.empty()) {
                Open& parent = open_nodes.back();
                // Linking through last_child keeps siblings in blob order without walking the
                // sibling chain.
                if (parent.last_child == kNone) {
                    nodes_[parent.node].first_child = id;
                } else {
                    nodes_[parent.last_child].next_sibling = id;
                }
                parent.last_child = id;
                parent.in_leading_props = false;
            }
            open_nodes.push_back({id, kNone, true});
            // The token, the name and its NUL, then padding: the name "cpus" at position 0 gives 4
            // + 4 + 1 = 9, so the next token is at 12.
            pos = align4(pos + 4 + name->size() + 1);
            break;
        }
        case kProp: {
            if (open_nodes.empty()) return FdtError::BadStructure;
            const auto len = be32_at(structure, pos + 4);
            const auto name_offset = be32_at(structure, pos + 8);
            if (!len || !name_offset) return FdtError::BadStructure;
            const std::uint64_t value_pos = pos + 12;
            // Reading the name offset above proved that pos + 12 lies within the block, so this
            // subtraction cannot underflow.
            if (structure.size() - value_pos < *len) return FdtError::BadStructure;
            const auto name = c_string_at(strings, *name_offset);
            // A property whose name is not UTF-8 fails the whole blob, unlike a node name.
            if (!name || !is_valid_utf8(as_bytes(*name))) return FdtError::BadStructure;
            // Once a child has begun, later properties of the parent are stepped over without
            // being recorded.
            if (open_nodes.back().in_leading_props) {
                props_.push_back({*name, structure.subspan(value_pos, *len)});
                nodes_[open_nodes.back().node].props_end = static_cast<std::uint32_t>(props_.size());
            }
            // A 5-byte value at 24 ends at 29, so the next token is at 32.
            pos = align4(value_pos + *len);
            break;
        }
        case kEndNode:
            if (open_nodes.empty()) return FdtError::BadStructure;
            open_nodes.pop_back();
            pos += 4;
            // Whatever follows the root's end is not part of the tree.
            if (open_nodes.empty()) return std::nullopt;
            break;
        case kEnd:
            // END with no node open succeeds; if no node was ever begun, the tree is empty and
            // root() reports none.
            if (!open_nodes.empty()) return FdtError::BadStructure;
            return std::nullopt;
        default:
            return FdtError::BadStructure;
        }
    }
}

// The first node begun is the root, since the walk stops when that node's END_NODE arrives.
std::optional<FdtTree::NodeId> FdtTree::root() const {
    if (nodes_.empty()) return std::nullopt;
    return 0;
}

std::string_view FdtTree::name(NodeId node) const { return nodes_[node].name; }

std::uint32_t FdtTree::first_listed_child(NodeId node) const {
    const std::uint32_t child = nodes_[node].first_child;
    // A first child whose name is not UTF-8 counts as no child at all; next_listed_sibling stops
    // the same way, so siblings after such a node are not reached.
    return child != kNone && nodes_[child].name_is_utf8 ? child : kNone;
}

std::uint32_t FdtTree::next_listed_sibling(NodeId node) const {
    const std::uint32_t next = nodes_[node].next_sibling;
    return next != kNone && nodes_[next].name_is_utf8 ? next : kNone;
}

std::vector<FdtTree::NodeId> FdtTree::children(NodeId node) const {
    std::vector<NodeId> out;
    for (auto child = first_listed_child(node); child != kNone; child = next_listed_sibling(child)) out.push_back(child);
    return out;
}

std::vector<FdtPropertyView> FdtTree::properties(NodeId node) const {
    const Node& n = nodes_[node];
    return {props_.begin() + n.props_begin, props_.begin() + n.props_end};
}

std::optional<FdtPropertyView> FdtTree::property(NodeId node, std::string_view name) const {
    const Node& n = nodes_[node];
    for (auto i = n.props_begin; i < n.props_end; ++i) {
        // With duplicate names, the first property wins.
        if (props_[i].name == name) return props_[i];
    }
    return std::nullopt;
}

std::optional<Bytes> FdtTree::compatible_value(NodeId node) const {
    const Node& n = nodes_[node];
    // Scans from the end, so among duplicate compatible properties the last one is used, unlike
    // property().
    for (auto i = n.props_end; i > n.props_begin; --i) {
        if (props_[i - 1].name == "compatible") return props_[i - 1].value;
    }
    return std::nullopt;
}

std::vector<std::string_view> FdtTree::compatible_list(NodeId node) const {
    std::vector<std::string_view> out;
    const auto value = compatible_value(node);
    if (!value) return out;
    std::size_t start = 0;
    // Splits on NUL: 61 00 62 00 gives two entries, a doubled NUL gives an empty entry, and a
    // final entry with no NUL still counts. A non-UTF-8 entry ends the list, and the entries
    // before it are kept.
    while (start < value->size()) {
        const auto* begin = value->data() + start;
        const auto* end = std::find(begin, value->data() + value->size(), std::uint8_t{0});
        const Bytes entry(begin, end);
        if (!is_valid_utf8(entry)) break;
        out.emplace_back(reinterpret_cast<const char*>(begin), entry.size());
        start += entry.size() + 1;
    }
    return out;
}

std::optional<FdtTree::NodeId> FdtTree::find_below(NodeId node, std::string_view path) const {
    const auto slash = path.find('/');
    // The first component is matched against this node itself; for an absolute path, the root's
    // empty name matches the empty text before the leading slash.
    if (!component_matches(nodes_[node].name, path.substr(0, slash))) return std::nullopt;
    // A trailing slash is accepted, so "/cpus/" resolves like "/cpus".
    if (slash == std::string_view::npos || slash + 1 == path.size()) return node;
    const auto rest = path.substr(slash + 1);
    // Each call goes one level down, so the recursion is bounded by the tree depth.
    for (auto child = first_listed_child(node); child != kNone; child = next_listed_sibling(child)) {
        // If one matching child's subtree fails, later siblings are tried, so the first hit in
        // document order wins.
        if (auto found = find_below(child, rest)) return found;
    }
    return std::nullopt;
}

std::optional<FdtTree::NodeId> FdtTree::find_path(std::string_view path) const {
    const auto top = root();
    if (!top) return std::nullopt;
    return find_below(*top, path);
}

// A path without a leading slash, such as an alias name, fails the direct lookup unless the root
// has that name, and then goes to /aliases.
std::optional<FdtTree::NodeId> FdtTree::find(std::string_view path) const {
    if (auto found = find_path(path)) return found;
    // Aliases may name further aliases; a name met twice ends the chain, so a loop
    // of aliases is simply not found.
    std::set<std::string, std::less<>> followed{std::string(path)};
    std::string current(path);
    for (;;) {
        const auto aliases = find_path("/aliases");
        if (!aliases) return std::nullopt;
        // The text being resolved must equal the name of a recorded property of /aliases.
        const auto alias = property(*aliases, current);
        if (!alias) return std::nullopt;
        auto target = text_without_trailing_nuls(alias->value);
        if (!target) return std::nullopt;
        // A value that resolves as a path ends the search; otherwise the value is treated as the
        // next alias name.
        if (auto found = find_path(*target)) return found;
        if (!followed.insert(*target).second) return std::nullopt;
        current = std::move(*target);
    }
}

}  // namespace quorvane::dtb
