// libFuzzer target: every device-tree operation on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dtb/dts.hpp"
#include "dtb/query.hpp"
#include "dtb/reader.hpp"
#include "dtb/summary.hpp"

using namespace quorvane::dtb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> blob(data, size);
    (void)parse_fdt_summary(blob);
    (void)generate_dts(blob);
    // Only a blob that opens as a tree goes on to the lookups; any other alternative of the
    // variant ends the input here.
    auto opened = FdtTree::open(blob);
    const auto* tree = std::get_if<FdtTree>(&opened);
    if (tree == nullptr) return 0;
    // The paths cover the root, an empty string, a trailing slash, names without a leading slash
    // and a deep path, so every input exercises the lookup edge cases.
    for (const char* path : {"/", "", "/cpus/cpu", "/soc/", "serial0", "a", "/a/b/c", "/aliases"}) {
        const auto node = tree->find(path);
        if (!node) continue;
        for (const auto& property : tree->properties(*node)) (void)format_property_value(make_fdt_property(property));
        (void)collect_child_paths(*tree, *node, path);
        (void)collect_child_names(*tree, *node);
    }
    std::vector<std::string> names;
    if (const auto root = tree->find("/")) find_nodes_by_compatible(*tree, *root, "simple-bus", names);
    return 0;
}
