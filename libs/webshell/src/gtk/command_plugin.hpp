// A plug-in made of named commands that answer at once on the main thread.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "webshell/shell.hpp"

namespace webshell {

class CommandPlugin : public Plugin {
public:
    using Command = std::function<Reply(Host&, const PluginCall&)>;

    CommandPlugin(std::string name, std::map<std::string, Command> commands)
        : name_(std::move(name)), commands_(std::move(commands)) {}

    std::string name() const override { return name_; }
    void call(Host& host, PluginCall call) override;

private:
    std::string name_;
    std::map<std::string, Command> commands_;
};

// The answer for a granted command that this shell does not provide.
Reply not_available(const PluginCall& call);

}  // namespace webshell
