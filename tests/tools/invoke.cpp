// invoke: runs named commands through the real dispatcher and prints, one compact
// JSON line each and in the order they happen, every answer ({"ok":...} or
// {"err":...}) and every event emitted meanwhile ({"event":...,"payload":...}).
//
//   invoke efex_select_device '{"bus":1,"port":3}' efex_get_selected_device '{}'
//   invoke --sim mode=srv,storage=1G --sim-dump out.img efex_fes_query_storage '{}'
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
#include "board_spec.hpp"
#include "sim_bus.hpp"

namespace {

using namespace quorvane;

// Event callbacks and main both print through print_line, and this lock stops their lines from
// interleaving.
std::mutex output_lock;

// Each line is flushed at once, so a reader of the pipe sees answers and events in the order they
// were printed.
void print_line(const std::string& line) {
    std::lock_guard lock(output_lock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class PrintingAppHandle : public bridge::AppHandle {
public:
    // Events are printed as soon as they are emitted, so they show up between the answers of the
    // commands that caused them.
    void emit(std::string_view event, const bridge::OrderedJson& payload) override {
        bridge::OrderedJson line{{"event", std::string(event)}, {"payload", payload}};
        print_line(bridge::dump_compact(line));
    }
};

// Help output appends sim::kBoardSpecKeys after this text, which is why it ends with "board
// keys:".
const char* kUsage =
    "usage: invoke [options] COMMAND ARGS_JSON [COMMAND ARGS_JSON ...]\n"
    "\n"
    "Runs each command through the dispatcher in turn, waiting for its answer, and\n"
    "prints one JSON line per answer and per event:\n"
    "  {\"ok\":<answer>}  {\"err\":<rejection>}  {\"event\":\"<name>\",\"payload\":<payload>}\n"
    "\n"
    "options:\n"
    "  -h, --help             this text\n"
    "  --sim KEY=VALUE[,...]  attach one simulated board through the fake USB layers\n"
    "                         (repeat for more boards, listed in the order given);\n"
    "                         without --sim the real USB layers are used\n"
    "  --sim-dump PATH        at exit, write the first simulated board's storage to PATH\n"
    "                         (sector 0 at offset 0, unwritten areas as holes)\n"
    "\n"
    "board keys:\n";

}  // namespace

// Exit status 2 means bad usage or bad arguments and 1 means the storage dump failed. Every other
// path ends in status 0 through _Exit.
int main(int argc, char** argv) {
    std::vector<std::string> words;
    std::vector<sim::DeviceConfig> sims;
    std::string sim_dump;
    // Options may appear anywhere on the line. All words that are not options are kept in order
    // and later read as COMMAND ARGS_JSON pairs.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(sim::kBoardSpecKeys, stdout);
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
            // The board's index, which is its position among the --sim options, is passed to the
            // parser together with the spec text.
            auto config = sim::parse_board_spec(value, sims.size(), error);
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
    // The words must come in whole pairs: an odd count means some command has no argument string.
    if (words.empty() || words.size() % 2 != 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // Leaked on purpose: jobs that outlived their command may still reach the devices.
    sim::SimBus* bus = sims.empty() ? nullptr : new sim::SimBus();
    // Boards are added in the order given, so the --sim-dump board, device(0), is the first --sim.
    for (const auto& config : sims) bus->add_device(config);

    auto app = std::make_shared<PrintingAppHandle>();
    auto state = std::make_shared<adb::AdbState>();
    bridge::Dispatcher dispatcher;

    for (std::size_t i = 0; i < words.size(); i += 2) {
        // Parsing without exceptions returns a discarded value on bad input, which is checked
        // below instead of throwing.
        bridge::Json args = bridge::Json::parse(words[i + 1], nullptr, false);
        if (args.is_discarded()) {
            std::fprintf(stderr, "invoke: arguments of %s are not JSON: %s\n", words[i].c_str(), words[i + 1].c_str());
            return 2;
        }
        bridge::Invocation inv{.command = words[i], .args = std::move(args), .app = app, .window = nullptr, .state = state};
        std::promise<bridge::Reply> answered;
        auto reply_future = answered.get_future();
        // The reply may arrive on another thread. The promise hands it to this thread, and get()
        // blocks until it comes, so the commands run one after another.
        dispatcher.dispatch(std::move(inv), [&answered](bridge::Reply reply) { answered.set_value(std::move(reply)); });
        bridge::Reply reply = reply_future.get();
        // reply.json is inserted as raw text, so it must already be a JSON value.
        print_line(std::string(reply.ok ? "{\"ok\":" : "{\"err\":") + reply.json + "}");
    }
    int status = 0;
    if (!sim_dump.empty()) {
        // Wait for jobs that outlived their command, so the dump shows what they wrote.
        std::lock_guard device(efex::device_lock());
        // This runs only when --sim-dump was given, which the earlier check ties to at least one
        // --sim, so `bus` is not null here.
        if (!bus->device(0).dump_storage(sim_dump)) {
            std::fprintf(stderr, "invoke: cannot write %s\n", sim_dump.c_str());
            status = 1;
        }
    }
    // Jobs that outlived their command may still run: leave without waiting for them.
    std::fflush(stdout);
    // _Exit skips destructors and atexit handlers, so the leaked bus and any running jobs are
    // never torn down. stdout is flushed just before because _Exit does not flush it.
    std::_Exit(status);
}
