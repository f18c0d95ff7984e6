// invoke: runs named commands through the real dispatcher and prints, one compact
// JSON line each and in the order they happen, every answer ({"ok":...} or
// {"err":...}) and every event emitted meanwhile ({"event":...,"payload":...}).
//
//   invoke efex_select_device '{"bus":1,"port":3}' efex_get_selected_device '{}'
//   invoke --sim mode=srv,storage=1G --sim-dump out.img efex_fes_query_storage '{}'
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adb/manager.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/json.hpp"
#include "efex/device.hpp"
#include "sim_bus.hpp"

namespace {

using namespace quorvane;

std::mutex output_lock;

void print_line(const std::string& line) {
    std::lock_guard lock(output_lock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class PrintingAppHandle : public bridge::AppHandle {
public:
    void emit(std::string_view event, const bridge::OrderedJson& payload) override {
        bridge::OrderedJson line{{"event", std::string(event)}, {"payload", payload}};
        print_line(bridge::dump_compact(line));
    }
};

const char* kUsage =
    "usage: invoke [options] COMMAND ARGS_JSON [COMMAND ARGS_JSON ...]\n"
    "\n"
    "Runs each command through the dispatcher in turn, waiting for its answer, and\n"
    "prints one JSON line per answer and per event:\n"
    "  {\"ok\":<answer>}  {\"err\":<rejection>}  {\"event\":\"<name>\",\"payload\":<payload>}\n"
    "\n"
    "options:\n"
    "  -h, --help             this text\n"
    "  --sim KEY=VALUE[,...]  attach one simulated device through the fake USB layers\n"
    "                         (repeat for more devices, listed in the order given);\n"
    "                         without --sim the real USB layers are used. Keys:\n"
    "                           mode     fel, srv or a number (default fel)\n"
    "                           chip     chip version, decimal or 0x hex (default 0x1681)\n"
    "                           bus      USB bus (default 1)\n"
    "                           port     USB port (default 1 + the device's index)\n"
    "                           storage  capacity in bytes, with K, M or G suffix (default 64M)\n"
    "  --sim-dump PATH        at exit, write the first simulated device's storage to PATH\n"
    "                         (sector 0 at offset 0, unwritten areas as holes)\n";

// A whole number in decimal or 0x hex, within `max`.
std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t max) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parse_capacity(std::string_view text) {
    std::uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K': case 'k': unit = 1ull << 10; break;
            case 'M': case 'm': unit = 1ull << 20; break;
            case 'G': case 'g': unit = 1ull << 30; break;
            default: break;
        }
        if (unit != 1) text.remove_suffix(1);
    }
    auto count = parse_number(text, UINT64_MAX / unit);
    if (!count) return std::nullopt;
    return *count * unit;
}

// One --sim value; `index` counts the simulated devices from 0.
std::optional<sim::DeviceConfig> parse_sim(std::string_view text, std::size_t index, std::string& error) {
    sim::DeviceConfig config;
    config.mode = 1;
    config.chip_version = 0x1681;
    config.bus = 1;
    config.port = static_cast<std::uint8_t>(1 + index);
    config.storage_bytes = 64ull << 20;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const auto item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const auto eq = item.find('=');
        const auto key = item.substr(0, eq);
        const auto value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
        std::optional<std::uint64_t> number;
        if (key == "mode") {
            number = value == "fel" ? std::optional<std::uint64_t>(1)
                     : value == "srv" ? std::optional<std::uint64_t>(2)
                                      : parse_number(value, 0xFFFF);
            if (number) config.mode = static_cast<std::uint16_t>(*number);
        } else if (key == "chip") {
            number = parse_number(value, 0xFFFFFFFF);
            if (number) config.chip_version = static_cast<std::uint32_t>(*number);
        } else if (key == "bus") {
            number = parse_number(value, 0xFF);
            if (number) config.bus = static_cast<std::uint8_t>(*number);
        } else if (key == "port") {
            number = parse_number(value, 0xFF);
            if (number) config.port = static_cast<std::uint8_t>(*number);
        } else if (key == "storage") {
            number = parse_capacity(value);
            if (number) config.storage_bytes = *number;
        } else {
            error = "unknown --sim key: " + std::string(key);
            return std::nullopt;
        }
        if (!number) {
            error = "bad --sim value: " + std::string(item);
            return std::nullopt;
        }
    }
    return config;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words;
    std::vector<sim::DeviceConfig> sims;
    std::string sim_dump;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--sim" || arg == "--sim-dump") {
            if (i + 1 == argc) {
                std::fprintf(stderr, "invoke: %s needs a value\n", arg.c_str());
                return 2;
            }
            std::string value = argv[++i];
            if (arg == "--sim-dump") {
                sim_dump = value;
                continue;
            }
            std::string error;
            auto config = parse_sim(value, sims.size(), error);
            if (!config) {
                std::fprintf(stderr, "invoke: %s\n", error.c_str());
                return 2;
            }
            sims.push_back(*config);
            continue;
        }
        words.push_back(arg);
    }
    if (!sim_dump.empty() && sims.empty()) {
        std::fputs("invoke: --sim-dump needs a --sim device\n", stderr);
        return 2;
    }
    if (words.empty() || words.size() % 2 != 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // Leaked on purpose: jobs that outlived their command may still reach the devices.
    sim::SimBus* bus = sims.empty() ? nullptr : new sim::SimBus();
    for (const auto& config : sims) bus->add_device(config);

    auto app = std::make_shared<PrintingAppHandle>();
    auto state = std::make_shared<adb::AdbState>();
    bridge::Dispatcher dispatcher;

    for (std::size_t i = 0; i < words.size(); i += 2) {
        bridge::Json args = bridge::Json::parse(words[i + 1], nullptr, false);
        if (args.is_discarded()) {
            std::fprintf(stderr, "invoke: arguments of %s are not JSON: %s\n", words[i].c_str(), words[i + 1].c_str());
            return 2;
        }
        bridge::Invocation inv{.command = words[i], .args = std::move(args), .app = app, .window = nullptr, .state = state};
        std::promise<bridge::Reply> answered;
        auto reply_future = answered.get_future();
        dispatcher.dispatch(std::move(inv), [&answered](bridge::Reply reply) { answered.set_value(std::move(reply)); });
        bridge::Reply reply = reply_future.get();
        print_line(std::string(reply.ok ? "{\"ok\":" : "{\"err\":") + reply.json + "}");
    }
    int status = 0;
    if (!sim_dump.empty()) {
        // Wait for jobs that outlived their command, so the dump shows what they wrote.
        std::lock_guard device(efex::device_lock());
        if (!bus->device(0).dump_storage(sim_dump)) {
            std::fprintf(stderr, "invoke: cannot write %s\n", sim_dump.c_str());
            status = 1;
        }
    }
    // Jobs that outlived their command may still run: leave without waiting for them.
    std::fflush(stdout);
    std::_Exit(status);
}
