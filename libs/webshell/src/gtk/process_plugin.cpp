/*
 * Ends or restarts the process for the page's "process" plugin. Both paths end in exit_process,
 * which flushes the default logger and the standard streams and then calls std::_Exit, so no
 * destructors or atexit handlers run. relaunch exits only after the new process has been started.
 */
#include <glib.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "command_plugin.hpp"
#include "lifecycle.hpp"
#include "webshell/plugins.hpp"

namespace webshell {

void exit_process(int code) {
    if (auto logger = spdlog::default_logger()) logger->flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

void relaunch(const std::string& executable, const std::vector<std::string>& arguments) {
    std::vector<gchar*> argv;
    argv.push_back(const_cast<gchar*>(executable.c_str()));
    // arguments[0] is this run's own argv[0], so the resolved executable takes its place and only
    // the rest are copied.
    for (std::size_t i = 1; i < arguments.size(); ++i) argv.push_back(const_cast<gchar*>(arguments[i].c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
        std::string why = error->message;
        g_error_free(error);
        throw PluginError(fmt::format("cannot start {}: {}", executable, why));
    }
    exit_process(0);
}

std::unique_ptr<Plugin> make_process_plugin() {
    return std::make_unique<CommandPlugin>(
        "process", std::map<std::string, CommandPlugin::Command>{
                       {"exit", [](Host&, const PluginCall& c) -> Reply { exit_process(static_cast<int>(c.args.value("code", 0))); }},
                       {"restart", [](Host& h, const PluginCall&) -> Reply { relaunch(h.executable(), h.arguments()); }},
                   });
}

}  // namespace webshell
