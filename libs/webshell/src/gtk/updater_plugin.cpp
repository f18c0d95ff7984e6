// The updater plug-in: the page checks, then downloads and installs an offer. Network
// work runs on a thread of its own per call; progress goes to the event the page named.
#include <thread>

#include <fmt/format.h>

#include "command_plugin.hpp"
#include "lifecycle.hpp"
#include "webshell/plugins.hpp"
#include "webshell/updater.hpp"

namespace webshell {
namespace {

// Keeps what a check found, so later download and install calls that send back its rid reuse the
// same release and the same proxy, headers and timeout; downloaded is filled by a download and
// read by an install, and lock serializes calls on one offer.
class Offer final : public Resource {
public:
    Offer(Release r, CheckOptions o) : release(std::move(r)), options(std::move(o)) {}
    Release release;
    CheckOptions options;
    std::mutex lock;
    std::optional<std::vector<std::uint8_t>> downloaded;
};

// Reads the "updater" section of the plugin config; endpoint entries that are not strings are
// skipped and a missing pubkey becomes an empty string.
UpdaterSettings settings_of(const Host& host) {
    const Json& config = host.context().config.plugins.value("updater", Json::object());
    UpdaterSettings s;
    for (const auto& e : config.value("endpoints", Json::array())) {
        if (e.is_string()) s.endpoints.push_back(e.get<std::string>());
    }
    s.pubkey = config.value("pubkey", std::string());
    s.current_version = host.context().package.version.to_string();
    return s;
}

DownloadProgress progress_to(std::shared_ptr<EventSink> events, std::string event) {
    // With no event name every callback stays empty, so the download reports no progress at all.
    if (event.empty()) return {};
    return {
        [events, event](std::optional<std::uint64_t> n) {
            // An unknown length is sent as JSON null in contentLength.
            events->emit(event, Json{{"event", "Started"}, {"data", {{"contentLength", n ? Json(*n) : Json()}}}});
        },
        [events, event](std::uint64_t n) { events->emit(event, Json{{"event", "Progress"}, {"data", {{"chunkLength", n}}}}); },
        [events, event] { events->emit(event, Json{{"event", "Finished"}}); },
    };
}

// Runs `work` on a thread of its own and answers with its result or its error.
void in_background(Respond respond, std::function<Reply()> work) {
    // The thread is detached so the page's call returns at once; a std::exception thrown by work
    // becomes an error reply.
    std::thread([respond = std::move(respond), work = std::move(work)] {
        try {
            respond(work());
        } catch (const std::exception& e) {
            respond(Reply::error_text(e.what()));
        }
    }).detach();
}

class UpdaterPlugin final : public Plugin {
public:
    std::string name() const override { return "updater"; }

    void call(Host& host, PluginCall call) override {
        const std::string& cmd = call.command;
        if (cmd == "check") {
            CheckOptions options;
            options.proxy = arg_opt_string(call, "proxy");
            // The timeout is set only when given and not null, so a null leaves the transfer
            // without an overall time limit.
            if (call.args.contains("timeout") && !call.args["timeout"].is_null()) options.timeout_ms = arg_u64(call, "timeout");
            const Json headers = call.args.value("headers", Json::object());
            for (const auto& [k, v] : headers.items()) {
                if (v.is_string()) options.headers[k] = v.get<std::string>();
            }
            // The host is captured by pointer so the background thread can register the offer
            // among the host's resources.
            Host* h = &host;
            in_background(call.respond, [h, options, settings = settings_of(host)]() {
                auto release = Updater(settings).check(options);
                if (!release) return Reply::null();
                Json offer{{"version", release->version}, {"currentVersion", release->current_version},
                           {"date", release->date ? Json(*release->date) : Json()}, {"body", release->body ? Json(*release->body) : Json()},
                           {"rawJson", release->raw}};
                offer["rid"] = h->resources().add(std::make_shared<Offer>(std::move(*release), options));
                return Reply::value(offer);
            });
            return;
        }
        if (cmd == "download" || cmd == "install" || cmd == "download_and_install") {
            std::uint64_t rid = arg_u64(call, "rid");
            // Ids above UINT32_MAX are refused rather than narrowed, so 4294967297 cannot wrap
            // around to resource 1.
            auto offer = rid <= UINT32_MAX ? host.resources().get<Offer>(static_cast<std::uint32_t>(rid)) : nullptr;
            if (!offer) throw PluginError(fmt::format("resource id {} is invalid", rid));
            // download only fetches, install only installs what an earlier download left in the
            // offer, and download_and_install does both.
            bool download = cmd != "install", install = cmd != "download";
            std::string event = download ? arg_opt_string(call, "progressEvent").value_or("") : "";
            in_background(call.respond, [offer, download, install, settings = settings_of(host), events = host.events(), event,
                                         executable = host.executable(), arguments = host.arguments()]() {
                // Holding the offer's lock keeps a parallel download from replacing the bytes
                // while they are being installed.
                std::lock_guard lock(offer->lock);
                if (download) offer->downloaded = Updater(settings).download(offer->release, offer->options, progress_to(events, event));
                if (!install) return Reply::null();
                if (!offer->downloaded) throw PluginError("the update has not been downloaded");
                Updater::install(*offer->downloaded, executable);
                relaunch(executable, arguments);
            });
            return;
        }
        call.respond(not_available(call));
    }
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace webshell
