// Every command's kind and argument keys against one table. The keys are read off
// the decoder's own rejections: a required key that is left out is named as
// missing, an optional key given a value of the wrong type is named as invalid,
// each in decoding order; once every key is given, no argument is refused. The
// commands then run for real, against no board (an empty simulated bus) and no
// ADB server (a port that refuses), so nothing outside the test is touched.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "adb/manager.hpp"
#include "bridge/dispatcher.hpp"
#include "fake_adb_server.hpp"
#include "sim_bus.hpp"

namespace quorvane::bridge {
namespace {

using enum CommandKind;

// One row per command: the kind it must have and the keys its decoder must ask for.
struct Row {
    std::string_view command;
    CommandKind kind;
    // The keys in decoding order, each as name:type. Injected values ("state",
    // "appHandle", "window") are never read from the JSON object.
    const char* keys;
};

// The test requires exactly 67 distinct names that match `all_commands()`, so adding or removing a
// command means editing this table. Row order is free, but the order of keys within a row is
// checked.
const Row kTable[] = {
    // Device commands.
    {"efex_scan_devices", Task, ""},
    {"efex_get_device_mode", Task, ""},
    {"efex_get_device_mode_str", Task, ""},
    {"efex_get_selected_device", Sync, ""},
    {"efex_select_device", Sync, "bus:u8 port:u8"},
    {"efex_clear_selected_device", Sync, ""},
    {"efex_open_device", Sync, ""},
    {"efex_close_device", Sync, "handle:u32"},
    {"efex_set_usb_backend", Sync, "backend:backend"},
    {"efex_get_usb_backend", Sync, ""},
    {"efex_set_fel_timeout", Sync, "timeoutSecs:u64"},
    {"efex_set_fes_timeout", Sync, "timeoutSecs:u64"},
    {"efex_payloads_init", Sync, "arch:text"},
    {"efex_fel_read", Task, "addr:u32 len:size"},
    {"efex_fel_write", Task, "addr:u32 data:bytes"},
    {"efex_fel_exec", Task, "addr:u32"},
    {"efex_payloads_readl", Task, "addr:u32"},
    {"efex_payloads_writel", Task, "value:u32 addr:u32"},
    {"efex_fes_query_storage", Task, ""},
    {"efex_fes_query_secure", Task, ""},
    {"efex_fes_probe_flash_size", Task, ""},
    {"efex_fes_flash_set_onoff", Task, "storageType:u32 onOff:bool"},
    {"efex_fes_get_chipid", Task, ""},
    {"efex_fes_tool_mode", Task, "toolMode:u32 nextMode:u32"},
    {"efex_fes_down", Task, "buf:bytes addr:u32 dataType:u32"},
    {"efex_fes_up", Task, "len:size addr:u32 dataType:u32"},
    {"efex_fes_verify_value", Task, "addr:u32 size:u64"},
    {"efex_fes_verify_status", Task, "tag:u32"},
    {"efex_fes_verify_uboot_blk", Task, "tag:u32"},
    // Partition downloads.
    {"download_partition", Task, "appHandle:injected partitionInfo:image_download firmwarePath:text"},
    {"download_partition_from_file", Task, "appHandle:injected partitionInfo:file_download"},
    {"download_partitions_cancel", Sync, ""},
    // Hot-plug, developer tools and proxy.
    {"hotplug_start", Sync, "appHandle:injected"},
    {"open_devtools", Sync, "window:injected"},
    {"get_system_proxy", Sync, ""},
    {"get_proxy_config", Sync, ""},
    // Analysis and files.
    {"fdt_parse_from_file", Task, "filePath:text"},
    {"fdt_parse_from_data", Task, "data:bytes"},
    {"fdt_find_compatible", Task, "data:bytes compatibleString:text"},
    {"fdt_get_node", Task, "data:bytes nodePath:text"},
    {"fdt_get_property", Task, "data:bytes nodePath:text propertyName:text"},
    {"fdt_list_node_children", Task, "data:bytes nodePath:text"},
    {"fdt_generate_dts", Task, "data:bytes"},
    {"parse_gpt_from_file", Task, "filePath:text sectorSize:opt_u64"},
    {"parse_gpt_from_data", Task, "data:bytes sectorSize:opt_u64"},
    {"parse_mbr_from_file", Task, "filePath:text sectorSize:opt_u64"},
    {"parse_mbr_from_data", Task, "data:bytes sectorSize:opt_u64"},
    {"disassemble", Sync, "data:bytes address:u64 arch:arch"},
    {"get_supported_archs", Sync, ""},
    {"get_file_size", Sync, "path:text"},
    {"extract_file_chunked", Sync, "sourcePath:text destPath:text offset:u64 length:u64"},
    {"extract_files_batch", Sync, "files:extract_list"},
    // ADB.
    {"adb_check_server", Task, "state:injected"},
    {"adb_list_devices", Task, "state:injected"},
    {"adb_select_device", Sync, "state:injected serial:text"},
    {"adb_get_selected_device", Sync, "state:injected"},
    {"adb_clear_selected_device", Sync, "state:injected"},
    {"adb_shell_command", Task, "state:injected serial:opt_text command:text"},
    {"adb_list_directory", Task, "state:injected serial:opt_text path:text"},
    {"adb_push_file", Task, "state:injected serial:opt_text localPath:text remotePath:text"},
    {"adb_pull_file", Task, "state:injected serial:opt_text remotePath:text localPath:text"},
    {"adb_delete_file", Task, "state:injected serial:opt_text path:text"},
    {"adb_make_directory", Task, "state:injected serial:opt_text path:text"},
    {"adb_rename", Task, "state:injected serial:opt_text oldPath:text newPath:text"},
    {"adb_stat", Task, "state:injected serial:opt_text path:text"},
    {"adb_reboot", Task, "state:injected serial:opt_text rebootType:text"},
    {"adb_root", Task, "state:injected serial:opt_text"},
};

struct Key {
    std::string name;
    std::string type;
};

// Splits the keys text at whitespace and each word at its first colon; for example, "addr:u32
// len:size" gives {addr, u32} and {len, size}. An empty text gives no keys.
std::vector<Key> keys_of(const Row& row) {
    std::vector<Key> keys;
    std::istringstream in(row.keys);
    for (std::string word; in >> word;) {
        auto colon = word.find(':');
        keys.push_back({word.substr(0, colon), word.substr(colon + 1)});
    }
    return keys;
}

// A partition with every number zero and readonly false, shared by both download argument types.
const Json kPartition = {{"name", "boot"}, {"classname", "DISK"}, {"address", 0}, {"length", 0},
                         {"user_type", 0},  {"keydata", 0},       {"readonly", false}};

// A value the decoder accepts and that leads nowhere outside the test: files
// that do not exist, empty data, no board and no server to reach.
Json valid_value(const std::string& type) {
    // Every path lies under a root that does not exist, so file commands fail on opening instead
    // of reading or writing real files.
    const std::string nowhere = "/nonexistent/quorvane-command-keys";
    // 1 fits every integer type, including u8.
    if (type == "u8" || type == "u32" || type == "u64" || type == "size") return 1;
    if (type == "bool") return false;
    if (type == "text") return nowhere;
    // For optional keys the value is null.
    if (type == "opt_text" || type == "opt_u64") return nullptr;
    if (type == "bytes" || type == "extract_list") return Json::array();
    if (type == "backend") return "libusb";
    if (type == "arch") return "x86";
    if (type == "image_download") {
        return {{"partition", kPartition}, {"data_offset", 0}, {"data_length", 0}, {"need_verify", false},
                {"external_file_path", nowhere}};
    }
    if (type == "file_download") return {{"partition", kPartition}, {"file_path", nowhere}, {"need_verify", false}};
    // A type missing here is a mistake in the table; it is a non-fatal failure, and null is used
    // so the loop can go on.
    ADD_FAILURE() << "no value for type " << type;
    return nullptr;
}

// Kinds are compared as names, so a mismatch prints readable text instead of enumerator values.
std::string_view kind_name(CommandKind kind) { return kind == Sync ? "sync" : "task"; }

// Each optional type gets a value of the other JSON type: opt_text gets a number and opt_u64 gets
// the string "x".
Json wrong_value(const std::string& type) { return type == "opt_text" ? Json(5) : Json("x"); }

// Discards every emitted event, so commands that report progress can run without a user interface.
class NullApp : public AppHandle {
public:
    void emit(std::string_view, const OrderedJson&) override {}
};

// A window whose `open_devtools` does nothing, so `open_devtools` can run in a test process.
class QuietWindow : public Window {
public:
    std::string label() const override { return "main"; }
    void open_devtools() override {}
};

class CommandKeys : public ::testing::Test {
protected:
    // Runs the command with the JSON arguments and those injected values that
    // `injected` names; answers the reply's JSON text.
    std::string call(const Row& row, const Json& args, const std::set<std::string>& injected) {
        // Invocation fields not set here stay empty, which is how a missing injected value is
        // simulated.
        Invocation inv{.command = std::string(row.command), .args = args};
        if (injected.contains("appHandle")) inv.app = app;
        if (injected.contains("state")) inv.state = state;
        if (injected.contains("window")) inv.window = window;
        // Only the reply's JSON text is compared, so decoding rejections and run-time failures are
        // both seen as strings.
        return run_command(*find_command(row.command), inv).json;
    }

    sim::SimBus no_boards;
    // Members are built in declaration order, so `no_server` exists before `state` reads its
    // address.
    testing::RefusingPort no_server;
    std::shared_ptr<NullApp> app = std::make_shared<NullApp>();
    std::shared_ptr<QuietWindow> window = std::make_shared<QuietWindow>();
    // The ADB state points at the refusing port, so ADB commands fail to connect instead of
    // reaching a real server.
    std::shared_ptr<adb::AdbState> state = std::make_shared<adb::AdbState>(adb::ServerSettings{
        no_server.address(), "/nonexistent/adb", std::chrono::seconds(2)});
};

TEST_F(CommandKeys, EveryCommandHasItsKindAndDecodesItsKeysInOrder) {
    std::set<std::string_view> listed;
    for (const auto& row : kTable) listed.insert(row.command);
    std::set<std::string_view> known;
    for (const auto& command : all_commands()) known.insert(command.name);
    // Checking the size of a set as well catches a duplicated row, which the set would otherwise
    // collapse.
    EXPECT_EQ(listed.size(), 67u);
    EXPECT_EQ(listed, known);

    for (const auto& row : kTable) {
        SCOPED_TRACE(row.command);
        const Command* command = find_command(row.command);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(kind_name(command->kind), kind_name(row.kind));

        std::set<std::string> injected;
        Json args = Json::object();
        for (const auto& key : keys_of(row)) {
            if (key.type == "injected") {
                injected.insert(key.name);
                continue;
            }
            // Rejections are JSON strings, so the expected text begins with a quote.
            const std::string prefix = fmt::format("\"invalid args `{}` for command `{}`: ", key.name, row.command);
            // An optional key may be left out, so it is probed with a wrong type instead; the
            // probe is a copy, so `args` keeps only valid values.
            if (key.type.starts_with("opt_")) {
                Json probe = args;
                probe[key.name] = wrong_value(key.type);
                EXPECT_TRUE(call(row, probe, injected).starts_with(prefix + "invalid type")) << key.name;
            } else {
                EXPECT_EQ(call(row, args, injected),
                          fmt::format("{}command {} missing required key {}\"", prefix, row.command, key.name));
            }
            // Giving this key a valid value before probing the next one checks decoding order. For
            // `efex_fel_read`, {} must name addr as missing, {addr:1} must name len, and {addr:1,
            // len:1} must pass decoding.
            args[key.name] = valid_value(key.type);
        }

        // Starting the real hot-plug watcher would leave it running in this process.
        if (row.command == "hotplug_start") continue;
        const std::string answer = call(row, args, injected);
        // With every key supplied, the reply may fail at run time but must not be a decoding
        // rejection or a complaint about a missing injected value.
        EXPECT_FALSE(answer.starts_with("\"invalid args")) << answer;
        EXPECT_EQ(answer.find("invocation without"), std::string::npos) << answer;
        EXPECT_EQ(answer.find(kNoWindowText), std::string::npos) << answer;
    }
}

TEST_F(CommandKeys, InjectedValuesAreTakenFromTheInvocation) {
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.command);
        std::set<std::string> injected;
        Json args = Json::object();
        for (const auto& key : keys_of(row)) {
            if (key.type == "injected") {
                injected.insert(key.name);
            } else {
                args[key.name] = valid_value(key.type);
            }
        }
        // Exactly one injected value is dropped at a time, with the others supplied, so each
        // failure message is tied to the value that is missing.
        for (const auto& name : injected) {
            auto without = injected;
            without.erase(name);
            const std::string answer = call(row, args, without);
            if (name == "window") {
                // A missing window gives `kNoWindowText` alone, without the "command … failed"
                // wrapping the other two get.
                EXPECT_EQ(answer, fmt::format("\"{}\"", kNoWindowText));
            } else {
                const char* what = name == "state" ? "managed AdbState" : "application handle";
                EXPECT_EQ(answer, fmt::format("\"command {} failed: invocation without {}\"", row.command, what));
            }
        }
    }
}

}  // namespace
}  // namespace quorvane::bridge
