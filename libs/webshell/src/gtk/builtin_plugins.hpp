// The shell's own plug-ins: app, event, path, window, webview, resources, and the
// granted image, menu and tray commands, which this shell does not provide.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "webshell/shell.hpp"

namespace webshell {

void add_builtin_plugins(std::map<std::string, std::unique_ptr<Plugin>>& plugins);

// Listener registry of the shell (main thread).
std::uint64_t shell_listen(Host& host, std::string event);
void shell_unlisten(Host& host, std::uint64_t id);
void shell_add_page_script(Host& host, const std::string& source);

}  // namespace webshell
