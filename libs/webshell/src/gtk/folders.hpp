// Well-known folders of the user and of the application, by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webshell {

// "home", "temp", "download", "document", "desktop", "config", "data", "cache",
// "appData", "appConfig", "appCache", "appLog"; nothing for another name.
std::optional<std::string> known_folder(std::string_view name, const std::string& identifier);

// The folder of a path-pattern variable: "HOME", "TEMP", "DOWNLOAD", "APPDATA", ...
std::optional<std::string> pattern_folder(std::string_view variable, const std::string& identifier);

}  // namespace webshell
