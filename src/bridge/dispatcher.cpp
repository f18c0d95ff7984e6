/*
 * Routes a named invocation to its command and gives each matched call one answer. handle looks
 * the name up and wraps the run in a job that calls respond with run_command's reply. It hands
 * that job to the runtime's serial worker for sync commands and to a spawned task for the rest.
 * run_command turns each exception family into error text, and dispatch adds the not-found answer
 * that handle leaves to its caller.
 */
#include "bridge/dispatcher.hpp"

#include <exception>
#include <memory>

#include <fmt/format.h>

namespace quorvane::bridge {

Reply run_command(const Command& command, const Invocation& inv) {
    try {
        return command.body(inv);
    } catch (const ArgError& e) {
        // ArgError must be caught before the std::exception clause because it derives from
        // runtime_error; placed after it, the key and command would be lost from the text.
        return Reply::error_text(fmt::format("invalid args `{}` for command `{}`: {}", e.key(), command.name, e.what()));
    } catch (const RejectText& e) {
        return Reply::error_text(e.what());
    } catch (const std::exception& e) {
        // A body that breaks must not leave the page's call pending for ever.
        return Reply::error_text(fmt::format("command {} failed: {}", command.name, e.what()));
    }
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

bool Dispatcher::handle(Invocation inv, Responder respond) {
    const Command* command = find_command(inv.command);
    if (command == nullptr) return false;
    // The job holds the invocation and responder moved into it, because it runs after handle has
    // returned.
    auto job = [command, inv = std::move(inv), respond = std::move(respond)]() { respond(run_command(*command, inv)); };
    if (command->kind == CommandKind::Sync) {
        runtime_.run_serial(std::move(job));
    } else {
        runtime_.spawn(std::move(job));
    }
    return true;
}

void Dispatcher::dispatch(Invocation inv, Responder respond) {
    // The name and a copy of respond are taken first, since handle moves both away and, on false,
    // never answers through the copy it received.
    std::string name = inv.command;
    auto keep = respond;
    if (!handle(std::move(inv), std::move(respond))) keep(Reply::error_text(not_found_text(name)));
}

}  // namespace quorvane::bridge
