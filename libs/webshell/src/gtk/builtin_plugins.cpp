/*
 * Provides the built-in command plugins. Each is a CommandPlugin holding a name-to-handler map,
 * where a handler takes the Host and the call and returns a Reply. CommandPlugin::call looks the
 * command up, answers unknown names with a "not available" error, and turns any thrown
 * std::exception into an error reply. The window and webview commands read or change the host's
 * one GTK window and WebKit view. add_builtin_plugins fills the plugin map; "image", "menu" and
 * "tray" get empty command maps, so each of their calls is answered as not available.
 */
#include "builtin_plugins.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include <fmt/format.h>

#include "command_plugin.hpp"

namespace webshell {

void CommandPlugin::call(Host& host, PluginCall call) {
    auto it = commands_.find(call.command);
    if (it == commands_.end()) {
        call.respond(not_available(call));
        return;
    }
    try {
        // Argument helpers and handlers throw PluginError for bad input; the catch turns that into
        // an error reply instead of letting it escape the dispatch.
        call.respond(it->second(host, call));
    } catch (const std::exception& e) {
        call.respond(Reply::error_text(e.what()));
    }
}

Reply not_available(const PluginCall& call) {
    // The message names the call's key, not just the bare command name.
    return Reply::error_text(fmt::format("{} is not available on this platform", call.key));
}

namespace {

namespace fs = std::filesystem;

std::unique_ptr<Plugin> app_plugin() {
    return std::make_unique<CommandPlugin>(
        "app", std::map<std::string, CommandPlugin::Command>{
                   {"name", [](Host& h, const PluginCall&) { return Reply::value(h.context().package.name); }},
                   {"version", [](Host& h, const PluginCall&) { return Reply::value(h.context().package.version.to_string()); }},
                   {"identifier", [](Host& h, const PluginCall&) { return Reply::value(h.context().config.identifier); }},
                   {"shell_version", [](Host&, const PluginCall&) { return Reply::value(fmt::format("webshell {}.{}", WEBKIT_MAJOR_VERSION, WEBKIT_MINOR_VERSION)); }},
                   {"bundle_type", [](Host&, const PluginCall&) { return Reply::null(); }},
                   {"register_listener", [](Host&, const PluginCall&) { return Reply::null(); }},
                   {"remove_listener", [](Host&, const PluginCall&) { return Reply::null(); }},
               });
}

std::unique_ptr<Plugin> event_plugin() {
    auto emit = [](Host& h, const PluginCall& c) {
        // A missing payload is sent as JSON null.
        h.events()->emit(arg_string(c, "event"), c.args.value("payload", Json()));
        return Reply::null();
    };
    return std::make_unique<CommandPlugin>(
        "event", std::map<std::string, CommandPlugin::Command>{
                     {"listen", [](Host& h, const PluginCall& c) { return Reply::value(shell_listen(h, arg_string(c, "event"))); }},
                     {"unlisten", [](Host& h, const PluginCall& c) {
                          shell_unlisten(h, arg_u64(c, "eventId"));
                          return Reply::null();
                      }},
                     {"emit", emit},
                     {"emit_to", emit},
                 });
}

// Throws unless every element is a string. Parts are joined with std::filesystem rules, under
// which an absolute part replaces what came before: ["a", "/b", "c"] gives "/b/c". An empty list
// gives an empty string.
std::string joined(const Json& parts, const PluginCall& call) {
    if (!parts.is_array()) throw PluginError(fmt::format("invalid args `paths` for command `{}`: expected a list of texts", call.command));
    fs::path p;
    for (const auto& part : parts) {
        if (!part.is_string()) throw PluginError(fmt::format("invalid args `paths` for command `{}`: expected a list of texts", call.command));
        p /= part.get<std::string>();
    }
    return p.lexically_normal().string();
}

std::unique_ptr<Plugin> path_plugin() {
    return std::make_unique<CommandPlugin>(
        "path",
        std::map<std::string, CommandPlugin::Command>{
            {"resolve_directory",
             [](Host& h, const PluginCall& c) {
                 std::string name = arg_string(c, "directory");
                 auto dir = h.folder(name);
                 // An unknown folder name is an error rather than an empty path.
                 if (!dir) throw PluginError(fmt::format("unknown folder: {}", name));
                 auto sub = arg_opt_string(c, "path");
                 // The result is normalized only when a sub-path is given; otherwise the resolved
                 // folder is returned as is.
                 return Reply::value(sub ? (fs::path(*dir) / *sub).lexically_normal().string() : *dir);
             }},
            {"join", [](Host&, const PluginCall& c) { return Reply::value(joined(c.args.value("paths", Json()), c)); }},
            {"resolve", [](Host&, const PluginCall& c) { return Reply::value(fs::absolute(joined(c.args.value("paths", Json()), c)).lexically_normal().string()); }},
            {"normalize", [](Host&, const PluginCall& c) { return Reply::value(fs::path(arg_string(c, "path")).lexically_normal().string()); }},
            {"is_absolute", [](Host&, const PluginCall& c) { return Reply::value(fs::path(arg_string(c, "path")).is_absolute()); }},
            {"dirname", [](Host&, const PluginCall& c) { return Reply::value(fs::path(arg_string(c, "path")).parent_path().string()); }},
            {"extname",
             [](Host&, const PluginCall& c) {
                 std::string ext = fs::path(arg_string(c, "path")).extension().string();
                 // std::filesystem keeps the dot, so it is cut here. "a.tar.gz" gives "gz", and
                 // ".bashrc" has no extension.
                 return Reply::value(ext.empty() ? ext : ext.substr(1));
             }},
            {"basename",
             [](Host&, const PluginCall& c) {
                 std::string name = fs::path(arg_string(c, "path")).filename().string();
                 // The suffix is removed only when the name is strictly longer than it, so a name
                 // equal to the suffix is kept whole.
                 if (auto ext = arg_opt_string(c, "ext"); ext && name.size() > ext->size() && name.ends_with(*ext)) {
                     name.resize(name.size() - ext->size());
                 }
                 return Reply::value(name);
             }},
        });
}

Json size_of(GtkWidget* w) {
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    int scale = gtk_widget_get_scale_factor(w);
    // The allocation is in logical units; multiplying by the scale factor gives device pixels, so
    // 800×600 at scale 2 is reported as 1600×1200.
    return Json{{"width", a.width * scale}, {"height", a.height * scale}};
}

bool window_state(GtkWindow* w, GdkWindowState flag) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    // A window that is not yet realized has no GdkWindow and reports every state as unset.
    return gdk != nullptr && (gdk_window_get_state(gdk) & flag) != 0;
}

std::unique_ptr<Plugin> window_plugin() {
    using C = CommandPlugin::Command;
    // Turns a plain predicate into a command. Captureless lambdas convert to the function pointer,
    // and those built on gboolean calls declare "-> bool" to fit its type.
    auto flag = [](bool (*read)(GtkWindow*)) -> C {
        return [read](Host& h, const PluginCall&) { return Reply::value(read(h.window())); };
    };
    return std::make_unique<CommandPlugin>(
        "window",
        std::map<std::string, C>{
            {"show",
             [](Host& h, const PluginCall&) {
                 gtk_widget_show(GTK_WIDGET(h.window()));
                 // Presenting as well as showing brings the window to the front.
                 gtk_window_present(h.window());
                 return Reply::null();
             }},
            {"title", [](Host& h, const PluginCall&) { return Reply::value(std::string(gtk_window_get_title(h.window()) ?: "")); }},
            {"is_visible", flag([](GtkWindow* w) -> bool { return gtk_widget_get_visible(GTK_WIDGET(w)); })},
            {"is_maximized", flag([](GtkWindow* w) -> bool { return gtk_window_is_maximized(w); })},
            {"is_minimized", flag([](GtkWindow* w) { return window_state(w, GDK_WINDOW_STATE_ICONIFIED); })},
            {"is_fullscreen", flag([](GtkWindow* w) { return window_state(w, GDK_WINDOW_STATE_FULLSCREEN); })},
            {"is_focused", flag([](GtkWindow* w) -> bool { return gtk_window_is_active(w); })},
            {"is_resizable", flag([](GtkWindow* w) -> bool { return gtk_window_get_resizable(w); })},
            {"is_decorated", flag([](GtkWindow* w) -> bool { return gtk_window_get_decorated(w); })},
            {"is_closable", flag([](GtkWindow* w) -> bool { return gtk_window_get_deletable(w); })},
            {"is_always_on_top", flag([](GtkWindow* w) { return window_state(w, GDK_WINDOW_STATE_ABOVE); })},
            {"is_maximizable", flag([](GtkWindow* w) -> bool { return gtk_window_get_resizable(w); })},
            {"is_minimizable", flag([](GtkWindow*) { return true; })},
            {"is_enabled", flag([](GtkWindow* w) -> bool { return gtk_widget_get_sensitive(GTK_WIDGET(w)); })},
            {"internal_toggle_maximize",
             [](Host& h, const PluginCall&) {
                 // A window that cannot be resized is left as it is.
                 if (gtk_window_get_resizable(h.window())) {
                     gtk_window_is_maximized(h.window()) ? gtk_window_unmaximize(h.window()) : gtk_window_maximize(h.window());
                 }
                 return Reply::null();
             }},
            {"inner_size", [](Host& h, const PluginCall&) { return Reply::value(size_of(GTK_WIDGET(h.webview()))); }},
            {"outer_size", [](Host& h, const PluginCall&) { return Reply::value(size_of(GTK_WIDGET(h.window()))); }},
            {"scale_factor", [](Host& h, const PluginCall&) { return Reply::value(gtk_widget_get_scale_factor(GTK_WIDGET(h.window()))); }},
            {"get_all_windows", [](Host& h, const PluginCall&) { return Reply::value(Json::array({h.context().config.windows.front().label})); }},
        });
}

std::unique_ptr<Plugin> webview_plugin() {
    return std::make_unique<CommandPlugin>(
        "webview",
        std::map<std::string, CommandPlugin::Command>{
            {"internal_toggle_devtools",
             [](Host& h, const PluginCall&) {
                 WebKitWebInspector* inspector = webkit_web_view_get_inspector(h.webview());
                 // The inspector counts as open when it is docked or has its own view, and this
                 // command closes it then; otherwise it opens it.
                 webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector)
                     ? webkit_web_inspector_close(inspector)
                     : webkit_web_inspector_show(inspector);
                 return Reply::null();
             }},
            {"get_all_webviews",
             [](Host& h, const PluginCall&) {
                 const auto& label = h.context().config.windows.front().label;
                 return Reply::value(Json::array({Json{{"label", label}, {"windowLabel", label}}}));
             }},
            {"webview_size", [](Host& h, const PluginCall&) { return Reply::value(size_of(GTK_WIDGET(h.webview()))); }},
            {"webview_position", [](Host&, const PluginCall&) { return Reply::value(Json{{"x", 0}, {"y", 0}}); }},
        });
}

std::unique_ptr<Plugin> resources_plugin() {
    return std::make_unique<CommandPlugin>(
        "resources", std::map<std::string, CommandPlugin::Command>{
                         {"close", [](Host& h, const PluginCall& c) {
                              std::uint64_t rid = arg_u64(c, "rid");
                              // Ids above 32 bits are rejected before the narrowing cast, so a
                              // large id cannot wrap onto a valid one. An id that close does not
                              // accept gets the same error.
                              if (rid > UINT32_MAX || !h.resources().close(static_cast<std::uint32_t>(rid))) {
                                  throw PluginError(fmt::format("resource id {} is invalid", rid));
                              }
                              return Reply::null();
                          }},
                     });
}

}  // namespace

void add_builtin_plugins(std::map<std::string, std::unique_ptr<Plugin>>& plugins) {
    // Assigning by name replaces any plugin already stored under the same name.
    plugins["app"] = app_plugin();
    plugins["event"] = event_plugin();
    plugins["path"] = path_plugin();
    plugins["window"] = window_plugin();
    plugins["webview"] = webview_plugin();
    plugins["resources"] = resources_plugin();
    for (const char* name : {"image", "menu", "tray"}) plugins[name] = std::make_unique<CommandPlugin>(name, std::map<std::string, CommandPlugin::Command>{});
}

}  // namespace webshell
