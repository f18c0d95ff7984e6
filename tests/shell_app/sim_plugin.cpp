/*
 * Serves the "sim" plug-in commands against one simulated bus. attach parses a board spec,
 * numbering the board by the bus's current count, and adds it. detach makes the chosen board
 * vanish. dump runs on the host's file queue and holds the device lock while it writes the board's
 * storage and each byte area; it then answers with the board's mode, presence, areas, tool-mode
 * requests and bytes written. With a null bus every call throws before the command is read.
 */
#include "sim_plugin.hpp"

#include <fmt/format.h>

#include <mutex>
#include <string>

#include "board_spec.hpp"
#include "efex/device.hpp"

namespace quorvane::test_build {
namespace {

using webshell::Json;
using webshell::PluginCall;
using webshell::PluginError;
using webshell::Reply;

// Known area tags by name; any other tag as tag_ and its 0x hex, so 0x7f gives "tag_0x7f".
std::string area_name(std::uint32_t tag) {
    switch (tag) {
        case sim::kTagDram: return "dram";
        case sim::kTagMbr: return "mbr";
        case sim::kTagBoot1: return "boot1";
        case sim::kTagBoot0: return "boot0";
        case sim::kTagErase: return "erase";
        case sim::kTagFullImageSize: return "full_img_size";
        case sim::kTagExt4Ubifs: return "ext4_ubifs";
        default: return fmt::format("tag_{:#x}", tag);
    }
}

class SimPlugin final : public webshell::Plugin {
public:
    explicit SimPlugin(sim::SimBus* bus) : bus_(bus) {}

    std::string name() const override { return "sim"; }

    void call(webshell::Host& host, PluginCall call) override {
        if (bus_ == nullptr) throw PluginError("no simulated bus: start the test build with QUORVANE_TEST_SIM set");
        if (call.command == "attach") {
            call.respond(attach(webshell::arg_string(call, "spec")));
        } else if (call.command == "detach") {
            board(call).vanish();
            call.respond(Reply::null());
        } else if (call.command == "dump") {
            sim::SimDevice& device = board(call);
            std::string path = webshell::arg_string(call, "path");
            // Off the main thread: a job still running on the board finishes first.
            host.file_queue().post([&device, path, respond = call.respond] {
                try {
                    respond(dump(device, path));
                } catch (const std::exception& e) {
                    // On the queue thread nothing above catches, so a failure becomes an error
                    // reply.
                    respond(Reply::error_text(e.what()));
                }
            });
        } else {
            call.respond(webshell::Reply::error_text(fmt::format("{} is not a command of the simulated bus", call.key)));
        }
    }

private:
    Reply attach(const std::string& spec) {
        std::string error;
        // The count before adding is the new board's index, which also sets its default port.
        const std::size_t index = bus_->devices().size();
        auto config = sim::parse_board_spec(spec, index, error);
        if (!config) throw PluginError(error);
        bus_->add_device(*config);
        return Reply::value(index);
    }

    sim::SimDevice& board(const PluginCall& call) {
        const auto index = webshell::arg_u64(call, "index");
        // Out-of-range indexes are refused before they reach the bus.
        if (index >= bus_->devices().size()) throw PluginError(fmt::format("no simulated board {}", index));
        return bus_->device(static_cast<std::size_t>(index));
    }

    static Reply dump(sim::SimDevice& device, const std::string& path) {
        std::lock_guard lock(efex::device_lock());
        if (!device.dump_storage(path)) throw PluginError(fmt::format("cannot write {}", path));
        Json areas = Json::array();
        for (std::uint32_t tag : device.areas()) {
            const std::string name = area_name(tag);
            // Each area sits beside the storage as path.name, such as "/tmp/b.mbr". The first
            // write that fails throws, and files already written stay in place.
            if (!device.dump_area(tag, path + "." + name)) throw PluginError(fmt::format("cannot write {}.{}", path, name));
            areas.push_back(name);
        }
        Json tool_modes = Json::array();
        for (const auto& t : device.tool_modes()) tool_modes.push_back({{"tool_mode", t.tool_mode}, {"next_mode", t.next_mode}});
        return Reply::value({{"mode", device.mode()},
                             {"present", device.present()},
                             {"areas", areas},
                             {"tool_modes", tool_modes},
                             {"storage_bytes_written", device.storage_bytes_written()}});
    }

    sim::SimBus* bus_;
};

}  // namespace

std::unique_ptr<webshell::Plugin> make_sim_plugin(sim::SimBus* bus) { return std::make_unique<SimPlugin>(bus); }

}  // namespace quorvane::test_build
