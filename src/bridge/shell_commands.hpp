// Commands answered by the bridge and the shell.
#pragma once

#include "bridge/invocation.hpp"
#include "bridge/reply.hpp"

namespace quorvane::bridge {

bridge::Reply open_devtools(const bridge::Invocation& inv);

}  // namespace quorvane::bridge
