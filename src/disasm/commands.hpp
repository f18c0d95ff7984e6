// Disassembler commands.
#pragma once

#include "bridge/invocation.hpp"
#include "bridge/reply.hpp"

namespace quorvane::disasm {

bridge::Reply disassemble(const bridge::Invocation& inv);
bridge::Reply get_supported_archs(const bridge::Invocation& inv);

}  // namespace quorvane::disasm
