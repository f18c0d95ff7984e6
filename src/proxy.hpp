// System proxy commands.
#pragma once

#include "bridge/invocation.hpp"
#include "bridge/reply.hpp"

namespace quorvane::proxy {

bridge::Reply get_system_proxy(const bridge::Invocation& inv);
bridge::Reply get_proxy_config(const bridge::Invocation& inv);

}  // namespace quorvane::proxy
