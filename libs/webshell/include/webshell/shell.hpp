// The web-view application shell: one GTK window with a WebKitGTK view showing the
// embedded page, the bridge from the page to named commands and plug-ins, and events
// back to the page.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/acl.hpp"
#include "webshell/context.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace webshell {

using Json = nlohmann::json;

// The one answer of a call: a JSON value, bytes, or a rejection carrying a JSON value.
struct Reply {
    bool ok = true;
    std::string json = "null";  // compact JSON text; base64 text when `bytes`
    bool bytes = false;

    static Reply null() { return {}; }
    static Reply value(const Json& v);
    static Reply raw_value(std::string json_text) { return {true, std::move(json_text), false}; }
    static Reply from_bytes(std::span<const std::uint8_t> data);
    static Reply error_text(std::string_view text);
    static Reply raw_error(std::string json_text) { return {false, std::move(json_text), false}; }

    // The text the page receives: {"ok":true,"value":...}, {"ok":true,"bytes":"..."} or
    // {"ok":false,"error":...}.
    std::string wire() const;
};

// Answers a call exactly once, from any thread.
using Respond = std::function<void(Reply)>;

// Sends events to the page; safe from any thread. A failed emission is dropped.
class EventSink {
public:
    virtual ~EventSink() = default;
    // The payload as compact JSON text, so that records keep their field order.
    virtual void emit_json(std::string_view event, std::string payload_json) = 0;
    void emit(std::string_view event, const Json& payload) {
        emit_json(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
};

// The window whose page made a call; safe from any thread.
class WindowHandle {
public:
    virtual ~WindowHandle() = default;
    virtual std::string label() const = 0;
    virtual void open_devtools() = 0;
};

class Host;

// A call of one of the application's own commands.
struct CommandCall {
    std::string command;
    Json args;
    std::shared_ptr<EventSink> events;
    std::shared_ptr<WindowHandle> window;
    Host* host = nullptr;
};

// Takes a call that names an own command and answers it through `respond`; answers
// false (without responding) for any other name.
using CommandHandler = std::function<bool(CommandCall call, Respond respond)>;

// A call of a plug-in command ("plugin:NAME|command") that passed the permission check.
struct PluginCall {
    std::string key;      // as invoked
    std::string command;  // the part after "|"
    Json args;
    Scope scope;                    // the union of the scopes of the matching grants
    const Scope* global = nullptr;  // the plug-in's global scope
    Respond respond;
    Caller caller;  // who invoked, for a plug-in that holds one call to another command's grants
};

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string name() const = 0;
    // Once the window exists, on the main thread.
    virtual void initialize(Host&) {}
    // On the main thread; answers through call.respond, now or later.
    virtual void call(Host& host, PluginCall call) = 0;
};

// A rejection of a plug-in call; the text reaches the page as it is.
class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Things the page holds by id across calls (open files, update offers).
class Resource {
public:
    virtual ~Resource() = default;
};

class ResourceTable {
public:
    std::uint32_t add(std::shared_ptr<Resource> resource);
    template <class T>
    std::shared_ptr<T> get(std::uint32_t rid) const {
        std::lock_guard lock(lock_);
        auto it = resources_.find(rid);
        return it == resources_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
    }
    bool close(std::uint32_t rid);

private:
    mutable std::mutex lock_;
    std::uint32_t next_ = 1;
    std::map<std::uint32_t, std::shared_ptr<Resource>> resources_;
};

// One background thread that runs jobs in order: file operations leave the event loop
// free without overtaking one another.
class WorkQueue {
public:
    WorkQueue();
    ~WorkQueue();
    void post(std::function<void()> job);

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// What plug-ins reach of the running shell.
class Host {
public:
    virtual ~Host() = default;
    virtual const AppContext& context() const = 0;
    virtual GtkWindow* window() const = 0;        // main thread only
    virtual WebKitWebView* webview() const = 0;   // main thread only
    virtual std::shared_ptr<EventSink> events() const = 0;
    virtual RuntimeAllowance& allowance() = 0;
    virtual ResourceTable& resources() = 0;
    virtual WorkQueue& file_queue() = 0;
    // A well-known folder by name ("home", "temp", "download", "appLog", ...).
    virtual std::optional<std::string> folder(std::string_view name) const = 0;
    // The same for the "$HOME"-style variables of path patterns.
    virtual FolderResolver pattern_folders() const = 0;
    virtual void run_on_main(std::function<void()> job) = 0;
    // The running program's own file and arguments, read at start.
    virtual const std::string& executable() const = 0;
    virtual const std::vector<std::string>& arguments() const = 0;
    template <class T>
    std::shared_ptr<T> state() const {
        auto s = find_state(typeid(T));
        return std::static_pointer_cast<T>(s);
    }

protected:
    virtual std::shared_ptr<void> find_state(std::type_index type) const = 0;
};

class ShellError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Builder {
public:
    Builder();
    ~Builder();
    Builder(Builder&&) noexcept;

    Builder& plugin(std::unique_ptr<Plugin> plugin);
    template <class T>
    Builder& manage(std::shared_ptr<T> state) {
        return manage_any(typeid(T), std::move(state));
    }
    Builder& invoke_handler(CommandHandler handler);

    // Creates the window from the context and runs the event loop until it ends.
    // Throws ShellError when the application cannot be built (no display).
    void run(AppContext context);

private:
    Builder& manage_any(std::type_index type, std::shared_ptr<void> state);
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Reading plug-in arguments: a missing or mistyped key is refused with
// "invalid args `key` for command `cmd`: ...".
std::string arg_string(const PluginCall& call, const char* key);
std::optional<std::string> arg_opt_string(const PluginCall& call, const char* key);
std::uint64_t arg_u64(const PluginCall& call, const char* key);
std::int64_t arg_i64(const PluginCall& call, const char* key);
bool arg_flag(const PluginCall& call, const char* key, bool fallback);

}  // namespace webshell
