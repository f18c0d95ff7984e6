// Ending the process on the page's request or after an update. The program runs no
// clean-up of its own; only the log is flushed.
#pragma once

#include <string>
#include <vector>

namespace webshell {

[[noreturn]] void exit_process(int code);

// Starts the program anew with the same arguments, then ends this process. Throws
// PluginError when the new process cannot be started.
[[noreturn]] void relaunch(const std::string& executable, const std::vector<std::string>& arguments);

}  // namespace webshell
