#pragma once

#include <string>
#include <string_view>

#include "bridge/reply.hpp"

namespace quorvane::bridge {

// The answer of a command whose body is not built yet: never a made-up value.
inline Reply not_implemented(std::string_view name) { return Reply::error_text("not implemented: " + std::string(name)); }

}  // namespace quorvane::bridge
