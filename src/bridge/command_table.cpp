// The command table: every command name with its kind and body. Names only; the
// behaviour lives with each area.
#include "bridge/commands.hpp"

#include <array>

#include "efex/commands.hpp"
#include "workers/commands.hpp"
#include "hotplug/commands.hpp"
#include "proxy.hpp"
#include "dtb/commands.hpp"
#include "diskpart/gpt/commands.hpp"
#include "diskpart/mbr/commands.hpp"
#include "disasm/commands.hpp"
#include "file.hpp"
#include "adb/commands.hpp"
#include "bridge/shell_commands.hpp"

namespace quorvane::bridge {
namespace {

using enum CommandKind;

// Sorted by name length, so that a lookup compares only names of the asked length.
constexpr std::array kCommands = {
    Command{"adb_stat", Task, &adb::adb_stat},
    Command{"adb_root", Task, &adb::adb_root},
    Command{"adb_rename", Task, &adb::adb_rename},
    Command{"adb_reboot", Task, &adb::adb_reboot},
    Command{"efex_fes_up", Task, &efex::efex_fes_up},
    Command{"disassemble", Sync, &disasm::disassemble},
    Command{"fdt_get_node", Task, &dtb::fdt_get_node},
    Command{"efex_fel_read", Task, &efex::efex_fel_read},
    Command{"efex_fel_exec", Task, &efex::efex_fel_exec},
    Command{"efex_fes_down", Task, &efex::efex_fes_down},
    Command{"hotplug_start", Sync, &hotplug::hotplug_start},
    Command{"open_devtools", Sync, &bridge::open_devtools},
    Command{"get_file_size", Sync, &file::get_file_size},
    Command{"adb_push_file", Task, &adb::adb_push_file},
    Command{"adb_pull_file", Task, &adb::adb_pull_file},
    Command{"efex_fel_write", Task, &efex::efex_fel_write},
    Command{"adb_delete_file", Task, &adb::adb_delete_file},
    Command{"efex_open_device", Sync, &efex::efex_open_device},
    Command{"get_system_proxy", Sync, &proxy::get_system_proxy},
    Command{"get_proxy_config", Sync, &proxy::get_proxy_config},
    Command{"fdt_get_property", Task, &dtb::fdt_get_property},
    Command{"fdt_generate_dts", Task, &dtb::fdt_generate_dts},
    Command{"adb_check_server", Task, &adb::adb_check_server},
    Command{"adb_list_devices", Task, &adb::adb_list_devices},
    Command{"efex_scan_devices", Task, &efex::efex_scan_devices},
    Command{"efex_close_device", Sync, &efex::efex_close_device},
    Command{"adb_select_device", Sync, &adb::adb_select_device},
    Command{"adb_shell_command", Task, &adb::adb_shell_command},
    Command{"efex_select_device", Sync, &efex::efex_select_device},
    Command{"efex_payloads_init", Sync, &efex::efex_payloads_init},
    Command{"efex_fes_tool_mode", Task, &efex::efex_fes_tool_mode},
    Command{"download_partition", Task, &workers::download_partition},
    Command{"adb_list_directory", Task, &adb::adb_list_directory},
    Command{"adb_make_directory", Task, &adb::adb_make_directory},
    Command{"efex_payloads_readl", Task, &efex::efex_payloads_readl},
    Command{"efex_fes_get_chipid", Task, &efex::efex_fes_get_chipid},
    Command{"fdt_parse_from_file", Task, &dtb::fdt_parse_from_file},
    Command{"fdt_parse_from_data", Task, &dtb::fdt_parse_from_data},
    Command{"fdt_find_compatible", Task, &dtb::fdt_find_compatible},
    Command{"parse_gpt_from_file", Task, &diskpart::gpt::parse_gpt_from_file},
    Command{"parse_gpt_from_data", Task, &diskpart::gpt::parse_gpt_from_data},
    Command{"parse_mbr_from_file", Task, &diskpart::mbr::parse_mbr_from_file},
    Command{"parse_mbr_from_data", Task, &diskpart::mbr::parse_mbr_from_data},
    Command{"get_supported_archs", Sync, &disasm::get_supported_archs},
    Command{"extract_files_batch", Sync, &file::extract_files_batch},
    Command{"efex_get_device_mode", Task, &efex::efex_get_device_mode},
    Command{"efex_set_usb_backend", Sync, &efex::efex_set_usb_backend},
    Command{"efex_get_usb_backend", Sync, &efex::efex_get_usb_backend},
    Command{"efex_set_fel_timeout", Sync, &efex::efex_set_fel_timeout},
    Command{"efex_set_fes_timeout", Sync, &efex::efex_set_fes_timeout},
    Command{"efex_payloads_writel", Task, &efex::efex_payloads_writel},
    Command{"extract_file_chunked", Sync, &file::extract_file_chunked},
    Command{"efex_fes_query_secure", Task, &efex::efex_fes_query_secure},
    Command{"efex_fes_verify_value", Task, &efex::efex_fes_verify_value},
    Command{"efex_fes_query_storage", Task, &efex::efex_fes_query_storage},
    Command{"efex_fes_verify_status", Task, &efex::efex_fes_verify_status},
    Command{"fdt_list_node_children", Task, &dtb::fdt_list_node_children},
    Command{"adb_get_selected_device", Sync, &adb::adb_get_selected_device},
    Command{"efex_get_device_mode_str", Task, &efex::efex_get_device_mode_str},
    Command{"efex_get_selected_device", Sync, &efex::efex_get_selected_device},
    Command{"efex_fes_flash_set_onoff", Task, &efex::efex_fes_flash_set_onoff},
    Command{"efex_fes_probe_flash_size", Task, &efex::efex_fes_probe_flash_size},
    Command{"efex_fes_verify_uboot_blk", Task, &efex::efex_fes_verify_uboot_blk},
    Command{"adb_clear_selected_device", Sync, &adb::adb_clear_selected_device},
    Command{"efex_clear_selected_device", Sync, &efex::efex_clear_selected_device},
    Command{"download_partitions_cancel", Sync, &workers::download_partitions_cancel},
    Command{"download_partition_from_file", Task, &workers::download_partition_from_file},
};

// A half-open run [begin, end) of kCommands indices whose names share one length; begin equal to
// end means no command has that length. The byte-wide fields hold indices only while the table
// stays under 256 entries.
struct LengthRange {
    std::uint8_t begin = 0;
    std::uint8_t end = 0;
};

// Built at compile time in one pass: the first entry of a length sets begin (the range is still
// empty, both zero), and each entry of that length moves end past itself. Example: adb_stat at 0
// and adb_root at 1, both 8 long, give ranges[8] = {0, 2}; adb_rename and adb_reboot then give
// ranges[10] = {2, 4}. Each name must be at most kMaxCommandNameLength long to index the array.
constexpr std::array<LengthRange, kMaxCommandNameLength + 1> make_ranges() {
    std::array<LengthRange, kMaxCommandNameLength + 1> ranges{};
    // The sort by length keeps each range tight. Out of order, a range would stretch from the
    // first to the last name of its length and take in other names; lookups would still succeed,
    // but with more comparisons.
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        auto& r = ranges[kCommands[i].name.size()];
        if (r.begin == r.end) r.begin = static_cast<std::uint8_t>(i);
        r.end = static_cast<std::uint8_t>(i + 1);
    }
    return ranges;
}

// Computed once by the compiler, so lookups need no start-up work.
constexpr auto kRanges = make_ranges();

}  // namespace

const Command* find_command(std::string_view name) {
    // This bounds check also keeps the index into kRanges, which has kMaxCommandNameLength + 1
    // slots, in range. A length inside the bounds that no command has gives an empty range and
    // nullptr.
    if (name.size() < kMinCommandNameLength || name.size() > kMaxCommandNameLength) return nullptr;
    const auto& range = kRanges[name.size()];
    // A linear scan of the few names of the same length. Example: "adb_root" selects {0, 2},
    // compares against adb_stat and then adb_root, and returns &kCommands[1], a pointer into the
    // static table that stays valid for the program's life.
    for (auto i = range.begin; i < range.end; ++i) {
        if (kCommands[i].name == name) return &kCommands[i];
    }
    return nullptr;
}

// The whole static table, for callers that walk every command, in its length-sorted order rather
// than alphabetical order.
std::span<const Command> all_commands() { return kCommands; }

}  // namespace quorvane::bridge
