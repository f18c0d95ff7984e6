// Disassembler commands.
#pragma once

#include <cstdint>
#include <span>

#include "bridge/invocation.hpp"
#include "bridge/records/disasm.hpp"
#include "bridge/reply.hpp"

namespace quorvane::disasm {

bridge::Reply disassemble(const bridge::Invocation& inv);
bridge::Reply get_supported_archs(const bridge::Invocation& inv);

// Decodes the whole buffer, passing silently over positions that do not decode.
bridge::DisasmResult disassemble_bytes(std::span<const std::uint8_t> data, std::uint64_t address, bridge::DisasmArch arch);

}  // namespace quorvane::disasm
