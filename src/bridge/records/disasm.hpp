// The disassembler's architecture choice and answer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/decode.hpp"
#include "bridge/json.hpp"

namespace quorvane::bridge {

// Enumerators take values 0 to 12 in this order, matching positions in kDisasmArchNames; adding
// one to only one of the two lists would shift every later choice.
enum class DisasmArch : std::uint8_t {
    Arm,
    ArmThumb,
    Arm64,
    X86,
    X86_64,
    Mips,
    Mips64,
    Ppc,
    Ppc64,
    RiscV32,
    RiscV64,
    Sparc,
    SystemZ,
};

inline constexpr std::array<std::string_view, 13> kDisasmArchNames = {
    "arm", "arm_thumb", "arm64", "x86", "x86_64", "mips", "mips64", "ppc", "ppc64", "risc_v32", "risc_v64", "sparc", "system_z"};

// The index from decode_choice becomes the enumerator: "x86_64" is index 4 and gives X86_64, and
// names must match case exactly.
inline DisasmArch decode_disasm_arch(const Json& value) {
    return static_cast<DisasmArch>(decode_choice(value, kDisasmArchNames));
}

struct DisasmInstruction {
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> bytes;
    std::string mnemonic;
    std::string op_str;
};

inline void to_json(OrderedJson& j, const DisasmInstruction& i) {
    j = OrderedJson{{"address", i.address}, {"size", i.size}, {"bytes", i.bytes}, {"mnemonic", i.mnemonic}, {"op_str", i.op_str}};
}

// error is written as null when empty, and instructions as an array of objects from the to_json
// above.
struct DisasmResult {
    std::vector<DisasmInstruction> instructions;
    std::optional<std::string> error;
};

inline void to_json(OrderedJson& j, const DisasmResult& r) {
    j = OrderedJson{{"instructions", r.instructions}, {"error", r.error}};
}

}  // namespace quorvane::bridge
