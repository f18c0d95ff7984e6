// Device-tree analysis commands.
#pragma once

#include "bridge/invocation.hpp"
#include "bridge/reply.hpp"

namespace quorvane::dtb {

// Failures such as a bad blob or a path that names no node come back in-band, as a false flag with
// a message.
bridge::Reply fdt_parse_from_file(const bridge::Invocation& inv);
bridge::Reply fdt_parse_from_data(const bridge::Invocation& inv);
bridge::Reply fdt_find_compatible(const bridge::Invocation& inv);
bridge::Reply fdt_get_node(const bridge::Invocation& inv);
bridge::Reply fdt_get_property(const bridge::Invocation& inv);
bridge::Reply fdt_list_node_children(const bridge::Invocation& inv);
bridge::Reply fdt_generate_dts(const bridge::Invocation& inv);

}  // namespace quorvane::dtb
