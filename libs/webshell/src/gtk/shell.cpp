// The GTK window, the web view, the app:// scheme, the bridge and the events.
#include "webshell/shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sodium.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "builtin_plugins.hpp"
#include "drag_drop.hpp"
#include "folders.hpp"
#include "session_bus.hpp"
#include "webshell/assets.hpp"

namespace webshell {

// ---- replies, resources, work queue, arguments ---------------------------------

Reply Reply::value(const Json& v) { return {true, v.dump(-1, ' ', false, Json::error_handler_t::replace), false}; }

// The encoded length that sodium reports includes a terminating NUL, which is cut off after
// encoding: 3 bytes give 4 characters plus the NUL, so the text ends as 4 characters. The bytes
// flag makes wire send the text under "bytes" rather than "value".
Reply Reply::from_bytes(std::span<const std::uint8_t> data) {
    std::string text(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data.data(), data.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return {true, std::move(text), true};
}

// The message is stored as a JSON string literal, with quotes and escapes, so that wire can splice
// it in unchanged.
Reply Reply::error_text(std::string_view text) { return {false, Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace), false}; }

// Builds the envelope by joining strings, which holds only because json is already JSON text, or
// base64 that needs no escaping. Reply::value(Json(5)) becomes {"ok":true,"value":5}.
std::string Reply::wire() const {
    if (!ok) return "{\"ok\":false,\"error\":" + json + "}";
    if (bytes) return "{\"ok\":true,\"bytes\":\"" + json + "\"}";
    return "{\"ok\":true,\"value\":" + json + "}";
}

// Each add takes the next number under the lock and advances the counter, so two threads never
// receive the same id from one counter value.
std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(lock_);
    std::uint32_t rid = next_++;
    resources_[rid] = std::move(resource);
    return rid;
}

bool ResourceTable::close(std::uint32_t rid) {
    // Declared before the lock_guard, so it is destroyed after the lock is released. The
    // resource's destructor then runs without holding lock_ and may itself use the table.
    std::shared_ptr<Resource> gone;  // released outside the lock
    std::lock_guard lock(lock_);
    auto it = resources_.find(rid);
    if (it == resources_.end()) return false;
    gone = std::move(it->second);
    resources_.erase(it);
    return true;
}

// One thread runs the posted jobs one at a time, in the order they were posted.
WorkQueue::WorkQueue() {
    thread_ = std::thread([this] {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(lock_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                // It returns only when the queue is empty, so when stopping is set any pending
                // jobs still run before the thread ends.
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // The job runs outside the lock, so post never waits for a running job.
            job();
        }
    });
}

// Sets stopping_ under the lock so the waiting thread cannot miss it. join then waits until every
// pending job has run.
WorkQueue::~WorkQueue() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void WorkQueue::post(std::function<void()> job) {
    {
        std::lock_guard lock(lock_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

namespace {

[[noreturn]] void bad_arg(const PluginCall& call, const char* key, std::string_view why) {
    throw PluginError(fmt::format("invalid args `{}` for command `{}`: {}", key, call.command, why));
}

// A missing key and an explicit null both come back as null, so callers treat them alike.
// Arguments that are not an object are refused for every key.
const Json& arg(const PluginCall& call, const char* key) {
    static const Json null_value;
    if (!call.args.is_object()) bad_arg(call, key, "the arguments are not an object");
    auto it = call.args.find(key);
    return it == call.args.end() ? null_value : *it;
}

}  // namespace

std::string arg_string(const PluginCall& call, const char* key) {
    const Json& v = arg(call, key);
    // The error tells an absent key, reported as "missing required key", from a value of the wrong
    // type.
    if (!v.is_string()) bad_arg(call, key, v.is_null() ? "missing required key" : "expected a string");
    return v.get<std::string>();
}

std::optional<std::string> arg_opt_string(const PluginCall& call, const char* key) {
    const Json& v = arg(call, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) bad_arg(call, key, "expected a string or null");
    return v.get<std::string>();
}

std::uint64_t arg_u64(const PluginCall& call, const char* key) {
    const Json& v = arg(call, key);
    // Accepts unsigned numbers and signed ones that are not negative. -1 is refused, and so is
    // 3.5, which is not an integer.
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
        bad_arg(call, key, "expected an unsigned integer");
    }
    return v.get<std::uint64_t>();
}

std::int64_t arg_i64(const PluginCall& call, const char* key) {
    const Json& v = arg(call, key);
    if (!v.is_number_integer()) bad_arg(call, key, "expected an integer");
    // An unsigned value above INT64_MAX, such as 2^63, would wrap when converted, so it is
    // refused.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) bad_arg(call, key, "out of range");
    return v.get<std::int64_t>();
}

bool arg_flag(const PluginCall& call, const char* key, bool fallback) {
    const Json& v = arg(call, key);
    // An absent or null flag takes the caller's fallback.
    if (v.is_null()) return fallback;
    if (!v.is_boolean()) bad_arg(call, key, "expected a boolean");
    return v.get<bool>();
}

// ---- the shell ------------------------------------------------------------------

namespace {

constexpr const char* kHandlerName = "quorvane";
constexpr const char* kScheme = "app";
constexpr const char* kOrigin = "app://localhost/";

// /proc/self/cmdline separates arguments with NUL. The list starts with argv[0], which relaunch
// skips.
std::vector<std::string> read_command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
}

std::string read_executable() {
    std::string path(4096, '\0');
    // readlink writes no terminator and returns the length. On failure it returns -1, and the
    // result is then an empty string.
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return path;
}

bool is_local_page(const char* uri) { return uri != nullptr && g_str_has_prefix(uri, kOrigin); }

// Every frame inside the page sees the message handler, and the shell is not told which
// frame a message came from. So the top-level document alone holds a secret of this run:
// this script runs at the start of each top-level document (never in a frame), takes the
// handler for itself and puts the secret before each request. A frame can neither read
// the secret nor reach this handler, so a request without it came from a frame.
std::string seal_script(const std::string& seal) {
    // "window.webkit" itself cannot be replaced, but its "messageHandlers" can. The engine
    // makes a new "window.webkit" object when nothing holds the old one, so the window keeps
    // it under a key that no page code names.
    return fmt::format(R"JS((function () {{
  var namespace = window.webkit;
  var handler = namespace.messageHandlers.{0};
  var post = handler.postMessage.bind(handler);
  var seal = {1};
  var sealed = Object.freeze({{
    postMessage: function (message) {{ return post(typeof message === 'string' ? seal + message : message); }}
  }});
  Object.defineProperty(namespace, 'messageHandlers', {{ value: Object.freeze({{ {0}: sealed }}) }});
  Object.defineProperty(window, Symbol(), {{ value: namespace }});
}})();)JS",
                       kHandlerName, Json(seal).dump());
}

// sodium_init must succeed before randombytes_buf is used. 16 random bytes become 32 hex
// characters; the buffer holds 2×16+1 for the NUL that sodium_bin2hex writes.
std::string new_seal() {
    if (sodium_init() < 0) throw ShellError("libsodium failed to start");
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}



// Holds its own references to the pending reply and to the JS context, taken in on_message and
// released once the answer is sent on the main thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

// Must be owned by a shared_ptr before start is called, since start and on_message take
// weak_from_this. Callbacks registered with GLib and WebKit receive the raw this pointer.
class Shell final : public Host, public std::enable_shared_from_this<Shell> {
public:
    Shell(AppContext context, std::map<std::string, std::unique_ptr<Plugin>> plugins, CommandHandler handler,
          std::map<std::type_index, std::shared_ptr<void>> states)
        : context_(std::move(context)),
          plugins_(std::move(plugins)),
          handler_(std::move(handler)),
          states_(std::move(states)),
          executable_(read_executable()),
          arguments_(read_command_line()) {
        // "--automation" anywhere on the command line turns on automation, which also makes the
        // website data ephemeral.
        automation_ = std::find(arguments_.begin(), arguments_.end(), "--automation") != arguments_.end();
        if (context_.config.windows.empty()) throw ShellError("the configuration describes no window");
        // Only the first window in the configuration is created; the others are ignored.
        window_config_ = context_.config.windows.front();
    }

    // ---- Host
    const AppContext& context() const override { return context_; }
    GtkWindow* window() const override { return window_; }
    WebKitWebView* webview() const override { return view_; }
    std::shared_ptr<EventSink> events() const override { return event_sink_; }
    RuntimeAllowance& allowance() override { return allowance_; }
    ResourceTable& resources() override { return resources_; }
    WorkQueue& file_queue() override { return files_; }
    std::optional<std::string> folder(std::string_view name) const override {
        return known_folder(name, context_.config.identifier);
    }
    FolderResolver pattern_folders() const override {
        std::string identifier = context_.config.identifier;
        return [identifier](std::string_view var) { return pattern_folder(var, identifier); };
    }
    // The job is boxed on the heap and freed by the destroy notify after it has run. With the
    // default context, a job invoked from the main thread may run before this returns, while one
    // from any other thread is queued for the main loop.
    void run_on_main(std::function<void()> job) override {
        auto* boxed = new std::function<void()>(std::move(job));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }
    const std::string& executable() const override { return executable_; }
    const std::vector<std::string>& arguments() const override { return arguments_; }

    // An unregistered type gives nullptr, not an exception.
    std::shared_ptr<void> find_state(std::type_index type) const override {
        auto it = states_.find(type);
        return it == states_.end() ? nullptr : it->second;
    }

    // ---- events
    std::uint64_t listen(std::string event) {
        // Ids start at 1 and only grow, so an id that has been removed is never handed out again
        // while the counter lasts.
        std::uint64_t id = next_listener_++;
        listeners_[id] = std::move(event);
        return id;
    }
    void unlisten(std::uint64_t id) { listeners_.erase(id); }

    // Main thread: hands the event to each of the page's listeners for it.
    void deliver(const std::string& event, const std::string& payload_json) {
        // Events emitted before the view exists are dropped.
        if (view_ == nullptr) return;
        for (const auto& [id, name] : listeners_) {
            if (name != event) continue;
            std::string message = "{\"event\":" + Json(event).dump() + ",\"id\":" + std::to_string(id) + ",\"payload\":" + payload_json + "}";
            std::string script = "window.__quorvaneDeliver&&window.__quorvaneDeliver(" +
                                 Json(message).dump(-1, ' ', true, Json::error_handler_t::replace) + ")";
            webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    }

    // May be called from any thread; delivery always happens on the main thread. The weak pointers
    // mean a shell that is already gone drops the event instead of keeping itself alive.
    class Sink final : public EventSink {
    public:
        explicit Sink(std::weak_ptr<Shell> shell) : shell_(std::move(shell)) {}
        void emit_json(std::string_view event, std::string text) override {
            auto shell = shell_.lock();
            if (!shell) return;
            std::string name(event);
            std::weak_ptr<Shell> weak = shell;
            shell->run_on_main([weak, name = std::move(name), text = std::move(text)] {
                if (auto s = weak.lock()) s->deliver(name, text);
            });
        }

    private:
        std::weak_ptr<Shell> shell_;
    };

    // open_devtools may be called from any thread and shows the inspector on the main thread, only
    // while the view exists.
    class Handle final : public WindowHandle {
    public:
        Handle(std::weak_ptr<Shell> shell, std::string label) : shell_(std::move(shell)), label_(std::move(label)) {}
        std::string label() const override { return label_; }
        void open_devtools() override {
            auto shell = shell_.lock();
            if (!shell) return;
            std::weak_ptr<Shell> weak = shell;
            shell->run_on_main([weak] {
                if (auto s = weak.lock(); s && s->view_) webkit_web_inspector_show(webkit_web_view_get_inspector(s->view_));
            });
        }

    private:
        std::weak_ptr<Shell> shell_;
        std::string label_;
    };

    // The order matters. The sink and handle exist before plugins can ask for them. The view is
    // made before the window that contains it. Plugins initialize once both exist, so they can add
    // page scripts and reach the window. The page loads last, so those scripts apply to the first
    // document.
    void start() {
        event_sink_ = std::make_shared<Sink>(weak_from_this());
        window_handle_ = std::make_shared<Handle>(weak_from_this(), window_config_.label);
        add_builtin_plugins(plugins_);
        create_view();
        create_window();
        for (auto& [name, plugin] : plugins_) plugin->initialize(*this);
        std::string url = std::string(kOrigin) + window_config_.url;
        webkit_web_view_load_uri(view_, url.c_str());
    }

    bool automation() const { return automation_; }
    const WindowConfig& window_config() const { return window_config_; }
    // Added before the page loads: runs at the start of every document of the view.
    void add_page_script(const std::string& source) {
        // WEBKIT_USER_CONTENT_INJECT_TOP_FRAME limits the script to top-level documents; frames
        // never get it. The content manager holds its own reference, so the local one is dropped.
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, script);
        webkit_user_script_unref(script);
    }

private:
    // ---- web view
    void create_view() {
        // When a folder cannot be resolved, data and cache go under /tmp.
        std::string data_dir = folder("appData").value_or("/tmp");
        std::string cache_dir = folder("appCache").value_or("/tmp");
        // In automation runs and incognito windows the data manager is ephemeral, so cookies and
        // storage are not written to disk.
        WebKitWebsiteDataManager* data = automation_ || window_config_.incognito
                                             ? webkit_website_data_manager_new_ephemeral()
                                             : webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                               "base-cache-directory", cache_dir.c_str(), nullptr);
        web_context_ = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        // this is passed with no destroy notify, so the Shell must outlive the web context that
        // calls back into it.
        webkit_web_context_register_uri_scheme(web_context_, kScheme, &Shell::on_scheme_request, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
        webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
        if (automation_) {
            webkit_web_context_set_automation_allowed(web_context_, TRUE);
            g_signal_connect(web_context_, "automation-started", G_CALLBACK(&Shell::on_automation_started), this);
        }

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        content_ = content;
        std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
        g_signal_connect(content, signal.c_str(), G_CALLBACK(&Shell::on_message), this);
        // The handler is registered before the seal script is added, so the first document finds
        // messageHandlers.quorvane in place to wrap.
        webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
        add_page_script(seal_script(seal_));

        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_enable_developer_extras(settings, window_config_.devtools.value_or(true));
        // Scripts cannot open windows on their own. on_create below also refuses every new view.
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                             content, "settings", settings, "is-controlled-by-automation",
                                             automation_ ? TRUE : FALSE, nullptr));
        g_object_unref(settings);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&Shell::on_decide_policy), this);
        g_signal_connect(view_, "create", G_CALLBACK(&Shell::on_create), this);
        // Drag and drop is wired to the view only when the window configuration enables it.
        if (window_config_.drag_drop_enabled) drag_drop_ = std::make_unique<DragDrop>(GTK_WIDGET(view_), *this);
    }

    void create_window() {
        const WindowConfig& w = window_config_;
        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_title(window_, w.title.c_str());
        gtk_window_set_default_size(window_, w.width, w.height);
        // A side without a minimum gets 0 and a side without a maximum gets G_MAXINT16. Only
        // max_width 800 gives a maximum of 800×32767.
        if (w.min_width || w.min_height || w.max_width || w.max_height) {
            GdkGeometry g{};
            int mask = 0;
            if (w.min_width || w.min_height) {
                g.min_width = w.min_width.value_or(0);
                g.min_height = w.min_height.value_or(0);
                mask |= GDK_HINT_MIN_SIZE;
            }
            if (w.max_width || w.max_height) {
                g.max_width = w.max_width.value_or(G_MAXINT16);
                g.max_height = w.max_height.value_or(G_MAXINT16);
                mask |= GDK_HINT_MAX_SIZE;
            }
            gtk_window_set_geometry_hints(window_, nullptr, &g, static_cast<GdkWindowHints>(mask));
        }
        if (w.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
        gtk_window_set_resizable(window_, w.resizable);
        gtk_window_set_decorated(window_, w.decorations);
        gtk_window_set_deletable(window_, w.closable);
        gtk_window_set_keep_above(window_, w.always_on_top);
        gtk_window_set_skip_taskbar_hint(window_, w.skip_taskbar);
        if (w.maximized) gtk_window_maximize(window_);
        if (w.fullscreen) gtk_window_fullscreen(window_);
        const Icon& icon = context_.default_window_icon;
        // The icon is used only when its RGBA data is exactly width×height×4 bytes (4096 for
        // 32×32) and not empty. The pixbuf borrows icon.rgba without copying it; context_ keeps
        // that data for the Shell's lifetime.
        if (icon.rgba.size() == std::size_t{icon.width} * icon.height * 4 && !icon.rgba.empty()) {
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                         static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
            gtk_window_set_icon(window_, pixbuf);
            g_object_unref(pixbuf);
        }
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show(GTK_WIDGET(view_));
        // Destroying the window ends gtk_main, which lets Builder::run return.
        g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
        // A driver ending its session closes the view; the page itself never closes the
        // window (its close command is refused).
        if (automation_) {
            g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
        }
        // Realised now so that the page loads and runs while the window stays hidden.
        gtk_widget_realize(GTK_WIDGET(window_));
        // An invisible window still loads and runs its page.
        if (w.visible) gtk_widget_show(GTK_WIDGET(window_));
    }

    // ---- app:// files
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Shell*>(data);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        std::string_view rest(uri);
        rest.remove_prefix(std::min(rest.size(), std::strlen(kScheme) + 3));  // "app://"
        std::size_t slash = rest.find_first_of("/?#");
        std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        auto file = serve(self->context_.assets, path);
        if (!file) {
            // Missing assets fail the request with G_IO_ERROR_NOT_FOUND instead of a 404 response.
            GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri);
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        std::string_view mime = mime_type(file->key);
        gsize size = file->bytes.size();
        // g_bytes_new copies the asset, and the stream keeps its own reference, so the local one
        // is released at once.
        GBytes* bytes = g_bytes_new(file->bytes.data(), size);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
        g_object_unref(stream);
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        std::string content_type(mime);
        // Text types and JSON are declared as UTF-8; everything else keeps its bare type.
        if (mime.starts_with("text/") || mime == "application/json") content_type += ";charset=utf-8";
        webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", content_type.c_str());
        soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
        // Documents and workers alike: a worker runs under the policy of its own response.
        std::string policy = content_security_policy(self->context_.config.csp, self->context_.assets, file->key);
        // No header is sent when the policy for this file comes out empty.
        if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
    }

    // ---- navigation
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<Shell*>(data);
        // Responses are left to WebKit's default handling. Only requests to load something are
        // judged here.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            (is_local_page(uri) || g_strcmp0(uri, "about:blank") == 0 || g_strcmp0(uri, "about:srcdoc") == 0)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Another origin never loads in the view; a link the user asked to open in a
        // new window goes to the system's handler instead.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && webkit_navigation_action_is_user_gesture(action) &&
            uri != nullptr && is_external_link(uri)) {
            self->open_external(uri);
        } else {
            spdlog::warn("Refused to load {} in the window", uri != nullptr ? uri : "(no address)");
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // Returning nullptr creates no new view, so window.open and similar requests open nothing.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    static bool is_external_link(const char* uri) {
        return g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "mailto:") ||
               g_str_has_prefix(uri, "tel:");
    }

    void open_external(const char* uri) {
        // Sent as a local top-level call from this window, so the opener's ACL and URL scopes
        // decide as for a page request. The reply is discarded.
        PluginCall call{"plugin:opener|open_url", "open_url", Json{{"url", uri}}, {}, nullptr, [](Reply) {}};
        dispatch_plugin(std::move(call), Caller{window_config_.label, window_config_.label, true, kOrigin});
    }

    // ---- automation
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* self = static_cast<Shell*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, self->context_.config.product_name.c_str());
        const SemVer& v = self->context_.package.version;
        webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                            static_cast<guint64>(v.patch));
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        // The driver receives the existing view rather than a new one, so the session controls the
        // single window.
        g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                             return static_cast<Shell*>(d)->view_;
                         }),
                         self);
    }

    // ---- the bridge
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
        auto* self = static_cast<Shell*>(data);
        // The reply and the JS context stay referenced until the main-thread job answers and
        // releases them.
        webkit_script_message_reply_ref(reply);
        auto pending = std::make_shared<PendingReply>(PendingReply{reply, JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))});
        std::weak_ptr<Shell> weak = self->weak_from_this();
        auto answered = std::make_shared<std::atomic<bool>>(false);
        Respond respond = [weak, pending, answered](Reply r) {
            // Only the first response for a request is sent; later ones, such as a plugin's reply
            // followed by an error, are ignored.
            if (answered->exchange(true)) return;
            auto shell = weak.lock();
            if (!shell) return;
            shell->run_on_main([pending, text = r.wire()] {
                JSCValue* v = jsc_value_new_string(pending->context, text.c_str());
                webkit_script_message_reply_return_value(pending->reply, v);
                g_object_unref(v);
                webkit_script_message_reply_unref(pending->reply);
                g_object_unref(pending->context);
            });
        };
        if (!jsc_value_is_string(value)) {
            respond(Reply::error_text("the request is not a JSON text"));
            return TRUE;
        }
        char* text = jsc_value_to_string(value);
        std::string_view body(text);
        // A top-level request starts with the 32-character seal, which is removed before parsing.
        // A message without it came from a frame and is parsed as it stands.
        bool from_top = body.starts_with(self->seal_);
        if (from_top) body.remove_prefix(self->seal_.size());
        // Parsed without exceptions: malformed text becomes a discarded value and gets an error
        // reply.
        Json request = Json::parse(body, nullptr, false);
        g_free(text);
        if (request.is_discarded() || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
            respond(Reply::error_text("the request is not {\"cmd\": name, \"args\": object}"));
            return TRUE;
        }
        std::string cmd = request["cmd"].get<std::string>();
        // Missing args become an empty object.
        Json args = request.contains("args") ? request["args"] : Json::object();
        const char* page = webkit_web_view_get_uri(self->view_);
        bool local_view = is_local_page(page);
        Caller caller{self->window_config_.label, self->window_config_.label, from_top && local_view,
                      from_top && page != nullptr ? page : ""};
        // Without the seal the message came from a frame, unless the view shows another
        // origin, whose name is then the better answer.
        std::string origin = from_top || !local_view ? (page != nullptr ? page : "") : "an embedded frame";
        if (cmd.starts_with("plugin:")) {
            std::size_t bar = cmd.find('|');
            // "plugin:fs|read" gives "read"; a key without "|" gives an empty command.
            std::string command = bar == std::string::npos ? std::string() : cmd.substr(bar + 1);
            self->dispatch_plugin(PluginCall{cmd, command, std::move(args), {}, nullptr, std::move(respond)}, caller);
            return TRUE;
        }
        // Anything loaded into the view could otherwise run device and ADB commands.
        if (!caller.local) {
            respond(Reply::error_text(fmt::format("Command {} not allowed from {}", cmd, origin)));
            return TRUE;
        }
        CommandCall call{cmd, std::move(args), self->event_sink_, self->window_handle_, self};
        // respond is moved into the handler, so a copy is kept for the "not found" answer. The
        // answered flag stops a second reply if the handler already answered before returning
        // false.
        Respond keep = respond;
        if (!self->handler_ || !self->handler_(std::move(call), std::move(respond))) {
            keep(Reply::error_text(fmt::format("Command {} not found", cmd)));
        }
        return TRUE;
    }

public:
    void dispatch_plugin(PluginCall call, const Caller& caller) {
        // The ACL is checked before the plugin is looked up, so a refused call never learns
        // whether the plugin exists.
        auto grants = context_.acl.check(call.key, caller);
        if (!grants) {
            call.respond(Reply::error_text(acl_refusal_text(call.key)));
            return;
        }
        // The name lies between "plugin:" (7 characters) and "|": "plugin:opener|open_url" gives
        // "opener". Without a "|" the name runs to the end of the key.
        std::string plugin_name = call.key.substr(7, call.key.find('|') - 7);
        auto it = plugins_.find(plugin_name);
        if (it == plugins_.end()) {
            call.respond(Reply::error_text(fmt::format("plugin {} not found", plugin_name)));
            return;
        }
        call.scope = context_.acl.call_scope(*grants);
        call.global = context_.acl.global_scope(plugin_name);
        call.caller = caller;
        // call is moved into the plugin, so a copy of respond is kept to turn any exception into
        // an error reply.
        Respond respond = call.respond;
        try {
            it->second->call(*this, std::move(call));
        } catch (const std::exception& e) {
            respond(Reply::error_text(e.what()));
        }
    }

private:
    AppContext context_;
    std::map<std::string, std::unique_ptr<Plugin>> plugins_;
    CommandHandler handler_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
    std::string executable_;
    std::vector<std::string> arguments_;
    bool automation_ = false;
    WindowConfig window_config_;
    // Made once per Shell from fresh random bytes. The ShellError thrown when libsodium cannot
    // start ends the Shell's construction.
    const std::string seal_ = new_seal();

    std::shared_ptr<Sink> event_sink_;
    std::shared_ptr<Handle> window_handle_;
    RuntimeAllowance allowance_;
    ResourceTable resources_;
    // Declared after resources_ and allowance_, so it is destroyed before them: its thread
    // finishes the pending jobs and joins while the table and the allowance still exist.
    WorkQueue files_;
    // Maps each listener id to its event name; one event may have many listeners.
    std::map<std::uint64_t, std::string> listeners_;
    std::uint64_t next_listener_ = 1;

    WebKitWebContext* web_context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWindow* window_ = nullptr;
    std::unique_ptr<DragDrop> drag_drop_;

};

}  // namespace

// ---- hooks the built-in plug-ins use ---------------------------------------------

std::uint64_t shell_listen(Host& host, std::string event) { return static_cast<Shell&>(host).listen(std::move(event)); }
// These hooks cast Host to Shell, so they hold only for hosts made in this file.
void shell_unlisten(Host& host, std::uint64_t id) { static_cast<Shell&>(host).unlisten(id); }
void shell_add_page_script(Host& host, const std::string& source) { static_cast<Shell&>(host).add_page_script(source); }

// ---- the builder ------------------------------------------------------------------

struct Builder::Parts {
    // Built with the Builder, so the bus lookup runs while the application is still being
    // assembled.
    SessionBusAddress session_bus;
    std::map<std::string, std::unique_ptr<Plugin>> plugins;
    std::vector<std::string> order;
    CommandHandler handler;
    std::map<std::type_index, std::shared_ptr<void>> states;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    std::string name = plugin->name();
    parts_->order.push_back(name);
    // A second plugin with the same name replaces the first in the map.
    parts_->plugins[name] = std::move(plugin);
    return *this;
}

Builder& Builder::manage_any(std::type_index type, std::shared_ptr<void> state) {
    // One state per type: a later call for the same type replaces the earlier state.
    parts_->states[type] = std::move(state);
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    parts_->handler = std::move(handler);
    return *this;
}

void Builder::run(AppContext context) {
    // Settled before gtk_init_check, so the address is exported before GTK and WebKit start other
    // threads that read the environment.
    parts_->session_bus.settle();
    if (!gtk_init_check(nullptr, nullptr)) {
        throw ShellError("cannot open a display: no graphical session is available (DISPLAY and WAYLAND_DISPLAY are unset or unreachable)");
    }
    // Parts are moved into the Shell, so run is meant to be called once per Builder.
    auto shell = std::make_shared<Shell>(std::move(context), std::move(parts_->plugins), std::move(parts_->handler),
                                         std::move(parts_->states));
    shell->start();
    // Blocks until the window is destroyed.
    gtk_main();
}

}  // namespace webshell
