// The application context: the one record the shell starts with, generated at build
// time from the application-configuration folder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/acl.hpp"
#include "webshell/assets.hpp"

namespace webshell {

struct WindowConfig {
    std::string label;
    std::string url;  // page of the embedded files, relative to the application
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> min_width, min_height, max_width, max_height;
    bool center = false;
    bool visible = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool fullscreen = false;
    bool maximized = false;
    bool focus = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
    bool incognito = false;
    std::optional<bool> devtools;
};

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;  // pre-release tag, empty for a release

    // "1.2.3", "v1.2.3", "1.2.3-rc.1", "1.2.3+build"; nothing for anything else.
    static std::optional<SemVer> parse(std::string_view text);
    std::string to_string() const;
    // Release order: numbers, then a pre-release before its release.
    friend bool operator<(const SemVer& a, const SemVer& b);
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

struct Config {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string frontend_dist;
    std::string dev_url;
    std::vector<std::string> bundle_icons;
    // Content security policy of the page and its workers; empty for none.
    std::string csp;
    nlohmann::json plugins = nlohmann::json::object();  // plug-in name → its settings
};

// "http://host[:port]/..." or "https://..."
bool is_http_url(std::string_view url);

struct Icon {
    std::span<const std::uint8_t> rgba;  // constant data of the program
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct AppContext {
    Config config;
    PackageInfo package;
    Icon default_window_icon;
    PermissionTable acl;
    EmbeddedAssets assets;
};

}  // namespace webshell
