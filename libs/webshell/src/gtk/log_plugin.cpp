/*
 * Sets up the program's spdlog logger and lets the page write to it. The constructor builds the
 * logger at once and makes it the default. It has an optional stdout sink and late_, a
 * distributing sink that starts empty, so any record logged before initialize reaches stdout only.
 * initialize then adds the rotating log file and a PageSink to late_, and from then on both get
 * every record. The page's "log" command maps a numeric level onto spdlog's levels and writes
 * through this same logger.
 */
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <mutex>

#include "command_plugin.hpp"
#include "webshell/plugins.hpp"

namespace webshell {
namespace {

// Each record goes to the page as the event "log://log" {level, message}; the page
// shows it only if it listens.
class PageSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit PageSink(std::weak_ptr<EventSink> events) : events_(std::move(events)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // Once the event sink is gone, the page's copy of each record is dropped without a word.
        auto events = events_.lock();
        if (!events) return;
        spdlog::memory_buf_t text;
        formatter_->format(msg, text);
        std::string line(text.data(), text.size());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        auto level = spdlog::level::to_string_view(msg.level);
        events->emit("log://log", Json{{"level", std::string(level.data(), level.size())}, {"message", line}});
    }
    void flush_() override {}

private:
    std::weak_ptr<EventSink> events_;
};

class LogPlugin final : public Plugin {
public:
    explicit LogPlugin(const LogOptions& options) : options_(options), late_(std::make_shared<spdlog::sinks::dist_sink_mt>()) {
        std::vector<spdlog::sink_ptr> sinks;
        if (options.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
        sinks.push_back(late_);
        logger_ = std::make_shared<spdlog::logger>("quorvane", sinks.begin(), sinks.end());
        logger_->set_level(options.level);
        // Records at warn or above are flushed to every sink at once; lower levels may wait in
        // buffers.
        logger_->flush_on(spdlog::level::warn);
        spdlog::set_default_logger(logger_);
        spdlog::set_level(options.level);
    }

    std::string name() const override { return "log"; }

    // The file and the page are known only once the application is built.
    void initialize(Host& host) override {
        if (options_.to_file) {
            auto folder = default_log_folder(host.context().config.identifier);
            try {
                std::filesystem::create_directories(folder);
                // The file rotates when it reaches max_file_size, and only one older copy is kept.
                late_->add_sink(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                    (folder / (host.context().config.product_name + ".log")).string(), options_.max_file_size, 1));
            } catch (const std::exception& e) {
                // Failing to create the folder or the file costs only the log file; logging goes
                // on through the other sinks.
                std::fprintf(stderr, "cannot write the log file in %s: %s\n", folder.c_str(), e.what());
            }
        }
        if (options_.to_webview) late_->add_sink(std::make_shared<PageSink>(host.events()));
    }

    void call(Host&, PluginCall call) override {
        // "log" is the only command; any other is answered as not available.
        if (call.command != "log") {
            call.respond(not_available(call));
            return;
        }
        // The page's number indexes this table: 0 and 1 both give trace, 2 debug, 3 info, 4 warn,
        // 5 err. A missing level counts as 3, and any value from 6 up falls back to info, so
        // {"level":4} logs a warning.
        static constexpr spdlog::level::level_enum kLevels[] = {spdlog::level::trace, spdlog::level::trace, spdlog::level::debug,
                                                               spdlog::level::info, spdlog::level::warn, spdlog::level::err};
        std::uint64_t level = call.args.value("level", 3);
        std::string message = arg_string(call, "message");
        logger_->log(kLevels[level < 6 ? level : 3], "[webview] {}", message);
        call.respond(Reply::null());
    }

private:
    LogOptions options_;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> late_;
    std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace

std::unique_ptr<Plugin> make_log_plugin(const LogOptions& options) { return std::make_unique<LogPlugin>(options); }

}  // namespace webshell
