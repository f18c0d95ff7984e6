#include "dtb/dts.hpp"

#include <fmt/format.h>

#include "dtb/messages.hpp"
#include "dtb/query.hpp"

namespace quorvane::dtb {
namespace {

// Tab, line feed, or a character at or above U+0020 outside U+007F..U+009F; the
// text is valid UTF-8, where U+0080..U+009F are the pairs C2 80 to C2 9F.
bool is_printable(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\t' || b == '\n') continue;
        if (b < 0x20 || b == 0x7F) return false;
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
    }
    return true;
}

std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}

void add_line(std::string& text, std::string_view line) {
    text += line;
    text += '\n';
}

void write_properties(const FdtTree& tree, FdtTree::NodeId node, std::string_view indent, std::string& text) {
    for (const auto& property : tree.properties(node)) {
        add_line(text, fmt::format("{}{} = {};", indent, property.name, format_property_value(make_fdt_property(property))));
    }
}

// Walks the child nodes themselves rather than looking each one up again by path,
// so that siblings whose names a path lookup cannot tell apart (x@1, then x) each
// get their own subtree. The recursion is bounded by the reader's depth cap.
void write_dts_node(const FdtTree& tree, FdtTree::NodeId node, const std::string& indent, std::string& text) {
    const std::string child_indent = indent + '\t';
    for (auto child : tree.children(node)) {
        add_line(text, fmt::format("{}{} {{", indent, tree.name(child)));
        write_properties(tree, child, child_indent, text);
        write_dts_node(tree, child, child_indent, text);
        add_line(text, fmt::format("{}}};", indent));
    }
}

}  // namespace

std::string format_property_value(const bridge::FdtProperty& property) {
    const std::vector<std::uint8_t> none;
    const Bytes bytes = property.raw_value ? Bytes(*property.raw_value) : Bytes(none);
    if (auto text = text_without_trailing_nuls(bytes); text && !text->empty() && is_printable(*text)) return quoted_text(*text);
    if (bytes.empty()) return "\"\"";
    if (bytes.size() == 4) return fmt::format("<0x{:X}>", *first_be32(bytes));
    if (bytes.size() == 8) return fmt::format("<0x{:X}>", *first_be64(bytes));
    return fmt::format("[{:02x}]", fmt::join(bytes, " "));
}

bridge::FdtDtsResult generate_dts(Bytes blob) {
    auto opened = FdtTree::open(blob);
    if (auto* error = std::get_if<FdtError>(&opened)) return {false, parse_failure_text(*error), std::nullopt};
    const auto& tree = std::get<FdtTree>(opened);

    std::string text;
    add_line(text, "/dts-v1/;");
    add_line(text, "");
    add_line(text, "/ {");
    if (const auto root = tree.find("/")) {
        write_properties(tree, *root, "\t", text);
        write_dts_node(tree, *root, "\t", text);
    }
    text += "};";
    return {true, "DTS generated successfully", std::move(text)};
}

}  // namespace quorvane::dtb
