#include "dtb/commands.hpp"

#include "bridge/not_implemented.hpp"

namespace quorvane::dtb {

bridge::Reply fdt_parse_from_file(const bridge::Invocation& inv) {
    (void)bridge::arg_text(inv, "filePath");
    return bridge::not_implemented("fdt_parse_from_file");
}

bridge::Reply fdt_parse_from_data(const bridge::Invocation& inv) {
    (void)bridge::arg_bytes(inv, "data");
    return bridge::not_implemented("fdt_parse_from_data");
}

bridge::Reply fdt_find_compatible(const bridge::Invocation& inv) {
    (void)bridge::arg_bytes(inv, "data");
    (void)bridge::arg_text(inv, "compatibleString");
    return bridge::not_implemented("fdt_find_compatible");
}

bridge::Reply fdt_get_node(const bridge::Invocation& inv) {
    (void)bridge::arg_bytes(inv, "data");
    (void)bridge::arg_text(inv, "nodePath");
    return bridge::not_implemented("fdt_get_node");
}

bridge::Reply fdt_get_property(const bridge::Invocation& inv) {
    (void)bridge::arg_bytes(inv, "data");
    (void)bridge::arg_text(inv, "nodePath");
    (void)bridge::arg_text(inv, "propertyName");
    return bridge::not_implemented("fdt_get_property");
}

bridge::Reply fdt_list_node_children(const bridge::Invocation& inv) {
    (void)bridge::arg_bytes(inv, "data");
    (void)bridge::arg_text(inv, "nodePath");
    return bridge::not_implemented("fdt_list_node_children");
}

bridge::Reply fdt_generate_dts(const bridge::Invocation& inv) {
    (void)bridge::arg_bytes(inv, "data");
    return bridge::not_implemented("fdt_generate_dts");
}


}  // namespace quorvane::dtb
