// The command dispatcher: the shell's single handler for named commands.
#pragma once

#include <string>

#include "bridge/commands.hpp"
#include "bridge/invocation.hpp"
#include "bridge/reply.hpp"
#include "bridge/runtime.hpp"

namespace quorvane::bridge {

// Decodes and runs one matched command, turning argument errors, plain-text
// rejections and unexpected failures into its one answer.
Reply run_command(const Command& command, const Invocation& inv);

// The shell's text for a name that no command has.
std::string not_found_text(std::string_view name);

class Dispatcher {
public:
    explicit Dispatcher(Runtime& runtime = Runtime::instance()) : runtime_(runtime) {}

    // Takes the invocation when its name is a command and answers it exactly once
    // through `respond`, from the serial worker (sync commands) or a task. Returns
    // false, without answering, for any other name.
    bool handle(Invocation inv, Responder respond);

    // handle(), answering "Command {} not found" itself for unknown names.
    void dispatch(Invocation inv, Responder respond);

private:
    Runtime& runtime_;
};

}  // namespace quorvane::bridge
