// The shell's added plug-ins. The built-in ones (app, event, path, window, webview,
// resources) come with the shell itself.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <spdlog/common.h>

#include "webshell/dialogs.hpp"
#include "webshell/shell.hpp"

namespace webshell {

struct LogOptions {
    spdlog::level::level_enum level = spdlog::level::warn;
    bool to_stdout = true;
    // The log file goes to the application's log folder (default_log_folder of the
    // identifier) under the product name; it keeps at most max_file_size bytes before
    // it is rotated.
    bool to_file = true;
    std::size_t max_file_size = 40000;
    bool to_webview = true;  // each record as the page event "log://log"
};

// Installs the logging facility at once (it serves the whole process) and answers the
// page's log command.
std::unique_ptr<Plugin> make_log_plugin(const LogOptions& options);

struct OpenerOptions {
    // Adds the page script that hands new-window http, https, mailto and tel links to
    // the system's default handler.
    bool open_links = true;
};
std::unique_ptr<Plugin> make_opener_plugin(const OpenerOptions& options);

std::unique_ptr<Plugin> make_fs_plugin();
std::unique_ptr<Plugin> make_dialog_plugin(std::unique_ptr<DialogBackend> backend);
std::unique_ptr<Plugin> make_shell_plugin();
std::unique_ptr<Plugin> make_updater_plugin();
std::unique_ptr<Plugin> make_process_plugin();

// "$XDG_STATE_HOME/<identifier>/logs", or "~/.local/state/<identifier>/logs".
std::filesystem::path default_log_folder(const std::string& identifier);

// Opens a URI or file with the system's default application (main thread).
void open_with_default_handler(const std::string& uri_or_path, bool is_path);

}  // namespace webshell
