/*
 * Maps the folder names used by the shell to absolute paths, using GLib's user-directory lookups.
 * known_folder resolves lower-camel names. The app folders add the identifier to the user's data,
 * config or cache folder, and the log folder follows XDG_STATE_HOME. pattern_folder maps
 * upper-case pattern variables onto those names and defers to known_folder, so both give the same
 * paths.
 */
#include "folders.hpp"

#include <glib.h>

#include <cctype>

#include "webshell/plugins.hpp"

namespace webshell {
namespace {

// When GLib has no folder of this kind, falls back to home plus a fixed subfolder, such as
// "/home/u/Downloads". This always returns a value, even though the type is optional.
std::optional<std::string> special(GUserDirectory which, const char* fallback) {
    if (const char* dir = g_get_user_special_dir(which)) return std::string(dir);
    return std::string(g_get_home_dir()) + "/" + fallback;
}

}  // namespace

std::filesystem::path default_log_folder(const std::string& identifier) {
    // An unset or relative XDG_STATE_HOME is ignored, as the XDG rules ask, and the base becomes
    // ~/.local/state. The identifier "org.x" then gives "~/.local/state/org.x/logs".
    const char* state = g_getenv("XDG_STATE_HOME");
    std::filesystem::path base = state != nullptr && state[0] == '/' ? std::filesystem::path(state)
                                                                     : std::filesystem::path(g_get_home_dir()) / ".local/state";
    return base / identifier / "logs";
}

std::optional<std::string> known_folder(std::string_view name, const std::string& identifier) {
    if (name == "home") return std::string(g_get_home_dir());
    if (name == "temp") return std::string(g_get_tmp_dir());
    if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD, "Downloads");
    if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS, "Documents");
    if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP, "Desktop");
    if (name == "config") return std::string(g_get_user_config_dir());
    if (name == "data") return std::string(g_get_user_data_dir());
    if (name == "cache") return std::string(g_get_user_cache_dir());
    // The identifier is joined as it stands: data folder "/home/u/.local/share" and "app" give
    // "/home/u/.local/share/app".
    if (name == "appData") return std::string(g_get_user_data_dir()) + "/" + identifier;
    if (name == "appConfig") return std::string(g_get_user_config_dir()) + "/" + identifier;
    if (name == "appCache") return std::string(g_get_user_cache_dir()) + "/" + identifier;
    if (name == "appLog") return default_log_folder(identifier).string();
    // Unknown names give nothing, and so does a different case such as "Home".
    return std::nullopt;
}

std::optional<std::string> pattern_folder(std::string_view variable, const std::string& identifier) {
    // Variables are compared case-sensitively, so "home" is not found here.
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"HOME", "home"},     {"TEMP", "temp"},       {"DOWNLOAD", "download"}, {"DOCUMENT", "document"},
        {"DESKTOP", "desktop"}, {"CONFIG", "config"}, {"DATA", "data"},         {"CACHE", "cache"},
        {"APPDATA", "appData"}, {"APPCONFIG", "appConfig"}, {"APPCACHE", "appCache"}, {"APPLOG", "appLog"},
    };
    for (const auto& [var, name] : kNames) {
        if (var == variable) return known_folder(name, identifier);
    }
    return std::nullopt;
}

}  // namespace webshell
