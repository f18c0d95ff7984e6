// Start-up: logging, the plug-ins, the managed ADB state and the command dispatcher
// are handed to the shell; the application context is built on its own thread; then
// the shell's event loop owns the main thread until the window closes.
#include "lib.hpp"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>

#include "adb/manager.hpp"
#include "bridge/dispatcher.hpp"
#include "context_thread.hpp"
#include "generated_context.hpp"
#include "webshell/plugins.hpp"
#include "webshell/shell.hpp"

namespace quorvane {
namespace {

// Adapts the shell's event sink to the bridge's emit: the payload is serialised compactly and sent
// under the event's name. Without a sink the event is dropped.
class ShellAppHandle final : public bridge::AppHandle {
public:
    explicit ShellAppHandle(std::shared_ptr<webshell::EventSink> events) : events_(std::move(events)) {}
    void emit(std::string_view event, const bridge::OrderedJson& payload) override {
        if (events_) events_->emit_json(event, bridge::dump_compact(payload));
    }

private:
    std::shared_ptr<webshell::EventSink> events_;
};

// Forwards the bridge's window calls to the shell's window. window_ is not checked for null; the
// invoke handler creates a ShellWindow only when the call carries a window.
class ShellWindow final : public bridge::Window {
public:
    explicit ShellWindow(std::shared_ptr<webshell::WindowHandle> window) : window_(std::move(window)) {}
    std::string label() const override { return window_->label(); }
    void open_devtools() override { window_->open_devtools(); }

private:
    std::shared_ptr<webshell::WindowHandle> window_;
};

}  // namespace

void run() {
    webshell::Builder builder;

    webshell::LogOptions logging;
    logging.level = spdlog::level::warn;
    builder.plugin(webshell::make_log_plugin(logging))
        .plugin(webshell::make_opener_plugin({.open_links = true}))
        .plugin(webshell::make_fs_plugin())
        .plugin(webshell::make_dialog_plugin(dialog_backend()))
        .plugin(webshell::make_shell_plugin())
        .plugin(webshell::make_updater_plugin())
        .plugin(webshell::make_process_plugin());

    adb::ServerSettings adb_settings;  // 127.0.0.1:5037
    // Called before manage, so that a test build can change the ADB settings before the state is
    // built from them.
    install_test_seams(builder, adb_settings);
    builder.manage(std::make_shared<adb::AdbState>(adb_settings));  // no selected serial

    auto dispatcher = std::make_shared<bridge::Dispatcher>();
    // Each command call becomes an Invocation with a fresh app handle over that call's event sink
    // and with the state the builder manages.
    builder.invoke_handler([dispatcher](webshell::CommandCall call, webshell::Respond respond) {
        bridge::Invocation inv{
            .command = std::move(call.command),
            .args = std::move(call.args),
            .app = std::make_shared<ShellAppHandle>(call.events),
            .window = call.window ? std::make_shared<ShellWindow>(call.window) : nullptr,
            .state = call.host->state<adb::AdbState>(),
        };
        // The reply's JSON is passed on raw either way; reply.ok alone decides whether the shell
        // answers it as a value or as an error.
        return dispatcher->handle(std::move(inv), [respond = std::move(respond)](bridge::Reply reply) {
            respond(reply.ok ? webshell::Reply::raw_value(std::move(reply.json)) : webshell::Reply::raw_error(std::move(reply.json)));
        });
    });

    const webshell::EmbeddedAssets& assets = embedded_assets();
    // The call returns only with the finished context, so the context exists before the shell
    // runs.
    webshell::AppContext context = build_on_context_thread([&assets] { return build_generated_context(assets); });

    try {
        builder.run(std::move(context));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while running the application: %s\n", e.what());
        // An exception from the shell is printed and ends the process with failure status.
        std::exit(EXIT_FAILURE);
    }
    // The window has closed: the process ends here, cutting off whatever still runs.
    spdlog::default_logger()->flush();
    std::fflush(stdout);
    // _Exit runs no static destructors or atexit handlers, so logs and stdout are flushed by hand
    // beforehand. Detached threads such as the USB watcher end with the process.
    std::_Exit(EXIT_SUCCESS);
}

}  // namespace quorvane
