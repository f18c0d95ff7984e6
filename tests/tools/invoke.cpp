// invoke: runs named commands through the real dispatcher and prints, one compact
// JSON line each and in the order they happen, every answer ({"ok":...} or
// {"err":...}) and every event emitted meanwhile ({"event":...,"payload":...}).
//
//   invoke efex_select_device '{"bus":1,"port":3}' efex_get_selected_device '{}'
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "adb/manager.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/json.hpp"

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
    "  -h, --help   this text\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        words.push_back(arg);
    }
    if (words.empty() || words.size() % 2 != 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }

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
    // Jobs that outlived their command may still run: leave without waiting for them.
    std::fflush(stdout);
    std::_Exit(0);
}
