// The dialog plug-in: file choosers and message boxes. What the user picks joins the
// file system's allowance for the rest of the run.
#include <filesystem>

#include <fmt/format.h>

#include "command_plugin.hpp"
#include "webshell/plugins.hpp"

namespace webshell {
namespace {

// Builds the filter list from the "filters" option. Entries that are not objects are skipped, and
// non-string extensions are dropped, so {"name":"Images","extensions":["png",3]} gives one filter
// with only "png". A missing "filters" gives an empty list.
std::vector<FileFilter> filters_of(const Json& options) {
    std::vector<FileFilter> filters;
    for (const auto& f : options.value("filters", Json::array())) {
        if (!f.is_object()) continue;
        FileFilter filter{f.value("name", std::string()), {}};
        for (const auto& e : f.value("extensions", Json::array())) {
            if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// A missing value and a non-string value are both read as unset, so a numeric "title" means no
// title and is not an error.
std::optional<std::string> opt_text(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

class DialogPlugin final : public Plugin {
public:
    explicit DialogPlugin(std::unique_ptr<DialogBackend> backend) : backend_(std::move(backend)) {}
    std::string name() const override { return "dialog"; }

    void call(Host& host, PluginCall call) override {
        const std::string& cmd = call.command;
        // The responder is copied out of the call because the backend answers later, from its
        // completion callbacks.
        Respond respond = call.respond;
        if (cmd == "open") {
            Json o = call.args.value("options", Json::object());
            OpenRequest r{opt_text(o, "title"), filters_of(o), opt_text(o, "defaultPath"), o.value("multiple", false),
                          o.value("directory", false)};
            bool recursive = o.value("recursive", false);
            // The completion holds host by reference, so the host must outlive any dialog that is
            // still open. The request, the recursive flag and the responder are held by copy.
            backend_->open(host.window(), r, [&host, r, recursive, respond](std::optional<std::vector<std::string>> picked) {
                // Cancelling, or picking nothing, answers null and adds nothing to the allowance.
                if (!picked || picked->empty()) {
                    respond(Reply::null());
                    return;
                }
                // Each picked path joins the allowance before the page gets its answer, so a
                // following fs call on it is admitted. Folders follow the "recursive" option, and
                // files are admitted one by one.
                for (const auto& p : *picked) {
                    if (r.directory) {
                        host.allowance().allow_directory(p, recursive);
                    } else {
                        host.allowance().allow_file(p);
                    }
                }
                // With "multiple" the page gets an array, even for a single pick. Otherwise it
                // gets only the first path, as a string.
                respond(Reply::value(r.multiple ? Json(*picked) : Json(picked->front())));
            });
            return;
        }
        if (cmd == "save") {
            Json o = call.args.value("options", Json::object());
            SaveRequest r{opt_text(o, "title"), filters_of(o), opt_text(o, "defaultPath")};
            backend_->save(host.window(), r, [&host, respond](std::optional<std::string> path) {
                // The chosen save path is admitted as a single file, whether or not it exists yet.
                if (path) host.allowance().allow_file(*path);
                respond(path ? Reply::value(*path) : Reply::null());
            });
            return;
        }
        if (cmd == "message" || cmd == "confirm" || cmd == "ask") {
            MessageRequest r;
            r.message = arg_string(call, "message");
            r.title = arg_opt_string(call, "title");
            r.kind = arg_opt_string(call, "kind").value_or("info");
            r.ok_label = arg_opt_string(call, "okLabel");
            r.cancel_label = arg_opt_string(call, "cancelLabel");
            // "message" shows Ok, "confirm" shows Ok and Cancel, and "ask" shows Yes and No. The
            // kind defaults to "info".
            r.buttons = cmd == "message" ? MessageButtons::Ok : cmd == "confirm" ? MessageButtons::OkCancel : MessageButtons::YesNo;
            // Only confirm and ask answer with the user's choice as a boolean. A message answers
            // null, whatever button was pressed.
            bool answers = cmd != "message";
            backend_->message(host.window(), r, [respond, answers](bool yes) { respond(answers ? Reply::value(yes) : Reply::null()); });
            return;
        }
        // Any other command gets the not-available answer.
        respond(not_available(call));
    }

private:
    std::unique_ptr<DialogBackend> backend_;
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin(std::unique_ptr<DialogBackend> backend) {
    return std::make_unique<DialogPlugin>(std::move(backend));
}

}  // namespace webshell
