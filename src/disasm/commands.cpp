#include "disasm/commands.hpp"

#include "bridge/not_implemented.hpp"
#include "bridge/records/disasm.hpp"

namespace quorvane::disasm {

bridge::Reply disassemble(const bridge::Invocation& inv) {
    (void)bridge::arg_bytes(inv, "data");
    (void)bridge::arg_u64(inv, "address");
    (void)bridge::decode_arg(inv, "arch", bridge::decode_disasm_arch);
    return bridge::not_implemented("disassemble");
}

bridge::Reply get_supported_archs(const bridge::Invocation&) { return bridge::not_implemented("get_supported_archs"); }

}  // namespace quorvane::disasm
