// The named commands of the bridge.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "bridge/invocation.hpp"
#include "bridge/reply.hpp"

namespace quorvane::bridge {

enum class CommandKind {
    Sync,  // decoded and run one at a time, in arrival order, on the serial worker
    Task,  // decoded and run as a detached task on the runtime
};

// Decodes the command's arguments in parameter order and runs it. May throw
// ArgError or RejectText; the dispatcher turns those into rejections.
using CommandBody = Reply (*)(const Invocation&);

struct Command {
    std::string_view name;
    CommandKind kind;
    CommandBody body;
};

inline constexpr std::size_t kMinCommandNameLength = 8;
inline constexpr std::size_t kMaxCommandNameLength = 28;

// The command of that exact name (case-sensitive), or nullptr.
const Command* find_command(std::string_view name);
std::span<const Command> all_commands();

}  // namespace quorvane::bridge
