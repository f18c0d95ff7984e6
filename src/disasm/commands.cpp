/*
 * Decodes machine code with Capstone for thirteen architectures. A table indexed by DisasmArch
 * gives each its engine arch, mode and skip step. disassemble reads its arguments and calls
 * disassemble_bytes. disassemble_bytes opens a fresh handle for each call, turns on detail and
 * decodes in rounds, skipping positions that do not decode. get_supported_archs pairs each row's
 * label with the enum name at the same index.
 */
#include "disasm/commands.hpp"

#include <array>
#include <string_view>
#include <utility>

#include <capstone/capstone.h>

#include "bridge/records/disasm.hpp"

namespace quorvane::disasm {
namespace {

using bridge::DisasmArch;

struct ArchRow {
    std::string_view label;
    cs_arch arch;
    unsigned mode;
    std::uint64_t skip_step;  // bytes passed over where decoding stops
};

// In the order of DisasmArch. No big-endian flag anywhere: PowerPC and MIPS code is
// decoded as little-endian.
constexpr std::array<ArchRow, 13> kArchRows = {{
    {"ARM", CS_ARCH_ARM, CS_MODE_ARM | CS_MODE_MCLASS | CS_MODE_V8, 4},
    {"ARM Thumb", CS_ARCH_ARM, CS_MODE_THUMB, 2},
    {"ARM64", CS_ARCH_ARM64, CS_MODE_ARM, 4},
    {"x86", CS_ARCH_X86, CS_MODE_32, 1},
    {"x86-64", CS_ARCH_X86, CS_MODE_64, 1},
    {"MIPS", CS_ARCH_MIPS, CS_MODE_MIPS32, 4},
    {"MIPS64", CS_ARCH_MIPS, CS_MODE_MIPS64, 4},
    {"PPC", CS_ARCH_PPC, CS_MODE_32, 4},
    {"PPC64", CS_ARCH_PPC, CS_MODE_64, 4},
    {"RISC-V 32", CS_ARCH_RISCV, CS_MODE_RISCV32 | CS_MODE_RISCVC, 2},
    {"RISC-V 64", CS_ARCH_RISCV, CS_MODE_RISCV64 | CS_MODE_RISCVC, 2},
    {"SPARC", CS_ARCH_SPARC, 0, 4},
    {"SystemZ", CS_ARCH_SYSZ, 0, 4},
}};

// Maps a Capstone error to fixed text; any code not listed, CS_ERR_OK among them, gets the generic
// unknown text.
std::string_view capstone_error_text(cs_err error) {
    switch (error) {
    case CS_ERR_MEM: return "Out-Of-Memory error";
    case CS_ERR_ARCH: return "Unsupported architecture";
    case CS_ERR_HANDLE: return "Invalid handle";
    case CS_ERR_CSH: return "Invalid csh argument";
    case CS_ERR_MODE: return "Invalid/unsupported mode";
    case CS_ERR_OPTION: return "Invalid/unsupported option";
    case CS_ERR_DETAIL: return "Information is unavailable because detail option is OFF";
    case CS_ERR_MEMSETUP: return "Dynamic memory management uninitialized (see CS_OPT_MEM)";
    case CS_ERR_VERSION: return "Unsupported version (bindings)";
    case CS_ERR_DIET: return "Access irrelevant data in \"diet\" engine";
    case CS_ERR_SKIPDATA: return "Access irrelevant data for \"data\" instruction in SKIPDATA mode";
    case CS_ERR_X86_ATT: return "X86 AT&T syntax is unsupported (opt-out at compile time)";
    case CS_ERR_X86_INTEL: return "X86 Intel syntax is unsupported (opt-out at compile time)";
    case CS_ERR_X86_MASM: return "X86 MASM syntax is unsupported (opt-out at compile time)";
    default: return "Encountered Unknown Capstone Return Error";
    }
}

// Owns one Capstone handle and cannot be copied; it closes the handle on destruction only if open
// succeeded.
class Handle {
public:
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (open_) cs_close(&handle_);
    }
    cs_err open(const ArchRow& row) {
        const cs_err error = cs_open(row.arch, static_cast<cs_mode>(row.mode), &handle_);
        open_ = error == CS_ERR_OK;
        return error;
    }
    csh get() const { return handle_; }

private:
    csh handle_ = 0;
    bool open_ = false;
};

}  // namespace


bridge::DisasmResult disassemble_bytes(std::span<const std::uint8_t> data, std::uint64_t address, DisasmArch arch) {
    // arch is used directly as an index, so it must be one of the thirteen DisasmArch values.
    const ArchRow& row = kArchRows[static_cast<std::size_t>(arch)];
    bridge::DisasmResult result;
    Handle handle;
    cs_err error = handle.open(row);
    // Detail is only switched on after a successful open; either failure returns no instructions
    // and only the error text.
    if (error == CS_ERR_OK) error = cs_option(handle.get(), CS_OPT_DETAIL, CS_OPT_ON);
    if (error != CS_ERR_OK) {
        result.error = "Failed to create Capstone: " + std::string(capstone_error_text(error));
        return result;
    }

    std::size_t offset = 0;
    std::uint64_t running = address;  // wraps modulo 2^64
    while (offset < data.size()) {
        const std::size_t rest = data.size() - offset;
        cs_insn* insns = nullptr;
        // A count of 0 asks Capstone for as many instructions as it can decode from offset,
        // numbered from running.
        const std::size_t count = cs_disasm(handle.get(), data.data() + offset, rest, running, 0, &insns);
        std::size_t accepted = 0;
        for (; accepted < count; ++accepted) {
            const cs_insn& insn = insns[accepted];
            // An instruction is accepted only if it is nonempty and sits exactly at the expected
            // address, so offset and running stay in step.
            if (insn.size == 0 || insn.address != running) break;
            result.instructions.push_back({insn.address, insn.size, std::vector<std::uint8_t>(insn.bytes, insn.bytes + insn.size),
                                           insn.mnemonic, insn.op_str});
            offset += insn.size;
            running += insn.size;
        }
        if (count > 0) cs_free(insns, count);
        // At least one instruction was taken, so the next round resumes right after the last
        // accepted one.
        if (accepted > 0) continue;
        (void)cs_errno(handle.get());
        // Nothing decoded here: pass over one step, unless less than a step is left.
        if (rest < row.skip_step) break;
        // Example: ARM Thumb with 5 undecodable bytes left skips 2, then 2 more, and then stops
        // with 1 byte left, since 1 is below the step of 2.
        offset += row.skip_step;
        running += row.skip_step;
    }
    return result;
}

bridge::Reply disassemble(const bridge::Invocation& inv) {
    const auto data = bridge::arg_bytes(inv, "data");
    const auto address = bridge::arg_u64(inv, "address");
    const auto arch = bridge::decode_arg(inv, "arch", bridge::decode_disasm_arch);
    return bridge::Reply::value(disassemble_bytes(data, address, arch));
}

bridge::Reply get_supported_archs(const bridge::Invocation&) {
    std::vector<std::array<std::string, 2>> pairs;
    // Index i of kDisasmArchNames is paired with row i of kArchRows, so both must list the
    // architectures in the same order.
    for (std::size_t i = 0; i < kArchRows.size(); ++i) pairs.push_back({std::string(bridge::kDisasmArchNames[i]), std::string(kArchRows[i].label)});
    return bridge::Reply::value(pairs);
}

}  // namespace quorvane::disasm
