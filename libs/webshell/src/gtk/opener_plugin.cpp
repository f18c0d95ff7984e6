/*
 * Opens URLs and files with the system's default handler on the page's behalf, after checking
 * them. The "opener" plugin has three commands. open_url checks a URL against the URL scopes;
 * open_path and reveal_item_in_dir check a path through allowed_path. All of them refuse a request
 * that names a program to open with, and then hand the target to open_with_default_handler, which
 * launches it through GIO. With open_links set, initialize adds a page script that turns clicks on
 * new-window links into open_url calls. The separate "shell" plugin's open command accepts only
 * targets that match a fixed pattern.
 */
#include <gio/gio.h>

#include <regex>

#include <fmt/format.h>

#include "builtin_plugins.hpp"
#include "command_plugin.hpp"
#include "webshell/plugins.hpp"

namespace webshell {

void open_with_default_handler(const std::string& target, bool is_path) {
    GError* error = nullptr;
    gchar* uri = is_path ? g_filename_to_uri(target.c_str(), nullptr, &error) : g_strdup(target.c_str());
    if (uri == nullptr || !g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        std::string why = error != nullptr ? error->message : "no application";
        if (error != nullptr) g_error_free(error);
        g_free(uri);
        throw PluginError(fmt::format("failed to open {}: {}", target, why));
    }
    g_free(uri);
}

namespace {

// The page names no program to open with: one that it could name would run whatever the
// page says, so a call that asks for one is refused before anything starts.
std::string with_text(const std::optional<std::string>& with) { return with ? fmt::format(" with {}", *with) : ""; }

// A path that the opener's scopes admit, as it will be opened; refused otherwise, as is
// any program to open it with.
std::string allowed_path(Host& h, const PluginCall& c, std::string_view verb) {
    std::string path = arg_string(c, "path");
    auto with = arg_opt_string(c, "with");
    // Normalising first means the scope check sees the path that is then opened:
    // "/data/a/../b.txt" is checked and opened as "/data/b.txt". Relative paths are refused
    // whatever the scopes say.
    std::string normal = lexically_normal(path);
    if (with || !std::filesystem::path(normal).is_absolute() ||
        !path_allowed(normal, c.scope, c.global, h.allowance(), h.pattern_folders())) {
        throw PluginError(fmt::format("Not allowed to {} path {}{}", verb, path, with_text(with)));
    }
    return normal;
}

// Clicks on links that would open a new window go to the system's handler instead.
constexpr const char* kLinkScript = R"JS((function () {
  document.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (!a) return;
    var url;
    try { url = new URL(a.href, document.baseURI); } catch (_) { return; }
    if (!/^(https?|mailto|tel):$/.test(url.protocol)) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    e.preventDefault();
    window.webkit.messageHandlers.quorvane.postMessage(
      JSON.stringify({ cmd: 'plugin:opener|open_url', args: { url: url.href } }));
  });
})();)JS";

class OpenerPlugin final : public CommandPlugin {
public:
    explicit OpenerPlugin(const OpenerOptions& options)
        : CommandPlugin("opener",
                        {
                            {"open_url",
                             [](Host&, const PluginCall& c) {
                                 std::string url = arg_string(c, "url");
                                 auto with = arg_opt_string(c, "with");
                                 if (with || !url_allowed(url, c.scope, c.global)) {
                                     throw PluginError(fmt::format("Not allowed to open url {}{}", url, with_text(with)));
                                 }
                                 open_with_default_handler(url, false);
                                 return Reply::null();
                             }},
                            {"open_path",
                             [](Host& h, const PluginCall& c) {
                                 open_with_default_handler(allowed_path(h, c, "open"), true);
                                 return Reply::null();
                             }},
                            {"reveal_item_in_dir",
                             [](Host& h, const PluginCall& c) {
                                 // Reveal opens the folder that holds the item, with the default
                                 // handler: "/data/docs/a.txt" opens "/data/docs". The item itself
                                 // is not selected.
                                 open_with_default_handler(std::filesystem::path(allowed_path(h, c, "reveal")).parent_path().string(), true);
                                 return Reply::null();
                             }},
                        }),
          open_links_(options.open_links) {}

    void initialize(Host& host) override {
        // Page scripts apply only to documents loaded after they are added, and the shell runs
        // initialize before it loads the first page.
        if (open_links_) shell_add_page_script(host, kLinkScript);
    }

private:
    bool open_links_;
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin(const OpenerOptions& options) { return std::make_unique<OpenerPlugin>(options); }

std::unique_ptr<Plugin> make_shell_plugin() {
    return std::make_unique<CommandPlugin>(
        "shell", std::map<std::string, CommandPlugin::Command>{
                     {"open", [](Host&, const PluginCall& c) {
                          static const std::regex kAllowed(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
                          std::string target = arg_string(c, "path");
                          if (!std::regex_search(target, kAllowed)) throw PluginError(fmt::format("Not allowed to open {}", target));
                          open_with_default_handler(target, false);  // never another program: that would run page input
                          return Reply::null();
                      }},
                 });
}

}  // namespace webshell
