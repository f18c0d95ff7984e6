// Disassembler commands: every architecture decodes, the walk passes over what does
// not decode, and the listing equals the engine's own command-line tool.
#include <gtest/gtest.h>

#include <sstream>

#include <fmt/format.h>

#include "analysis_support.hpp"

namespace quorvane::test {
namespace {

// Sends the disassemble command with the bytes, start address and architecture name, and returns
// the JSON answer.
Json disassemble(const Bytes& data, std::uint64_t address, const char* arch) {
    return invoke("disassemble", {{"data", data}, {"address", address}, {"arch", arch}});
}

// Builds the expected JSON for one decoded instruction; size is taken from the number of bytes.
Json instruction(std::uint64_t address, const Bytes& bytes, const char* mnemonic, const char* op_str) {
    return {{"address", address}, {"size", bytes.size()}, {"bytes", bytes}, {"mnemonic", mnemonic}, {"op_str", op_str}};
}

struct ArchCase {
    const char* arch;
    const char* tool_mode;  // the same decoding in the tool's naming
    Bytes code;             // decodes whole
    const char* first_mnemonic;
};

// One short routine per architecture that decodes with no bytes left over. tool_mode is the
// matching mode name the command-line tool expects.
const ArchCase kArchCases[] = {
    {"arm", "armv8", {0x00, 0x48, 0x2d, 0xe9, 0x01, 0x00, 0xa0, 0xe3, 0x1e, 0xff, 0x2f, 0xe1}, "push"},
    {"arm_thumb", "thumb", {0x80, 0xb5, 0x00, 0xaf, 0x4f, 0xf0, 0x01, 0x00, 0x80, 0xbd}, "push"},
    {"arm64", "arm64", {0xfd, 0x7b, 0xbf, 0xa9, 0x20, 0x00, 0x80, 0xd2, 0xc0, 0x03, 0x5f, 0xd6}, "stp"},
    {"x86", "x32", {0x55, 0x89, 0xe5, 0xb8, 0x01, 0x00, 0x00, 0x00, 0xc3}, "push"},
    {"x86_64", "x64", {0x55, 0x48, 0x89, 0xe5, 0x48, 0xc7, 0xc0, 0x01, 0x00, 0x00, 0x00, 0xc3}, "push"},
    {"mips", "mips", {0xe8, 0xff, 0xbd, 0x27, 0x01, 0x00, 0x02, 0x24, 0x08, 0x00, 0xe0, 0x03}, "addiu"},
    {"mips64", "mips64", {0xe8, 0xff, 0xbd, 0x27, 0x08, 0x00, 0xe0, 0x03}, "addiu"},
    {"ppc", "ppc32", {0x01, 0x00, 0x60, 0x38, 0x20, 0x00, 0x80, 0x4e}, "li"},
    {"ppc64", "ppc64", {0x01, 0x00, 0x60, 0x38, 0x20, 0x00, 0x80, 0x4e}, "li"},
    {"risc_v32", "riscv32", {0x13, 0x05, 0x10, 0x00, 0x67, 0x80, 0x00, 0x00}, "addi"},
    {"risc_v64", "riscv64", {0x3b, 0x05, 0xb5, 0x00, 0x67, 0x80, 0x00, 0x00}, "addw"},
    {"sparc", "sparc", {0x9d, 0xe3, 0xbf, 0x98, 0x81, 0xc7, 0xe0, 0x08, 0x81, 0xe8, 0x00, 0x00}, "save"},
    {"system_z", "sysz", {0xa7, 0x18, 0x00, 0x01, 0x07, 0xfe}, "lhi"},
};

// The tool's listing: "<address hex>  <bytes>  <mnemonic>\t<operands>" per line.
Json tool_listing(const char* mode, const Bytes& code, std::uint64_t address) {
    // Hex-encodes the code as one string, so {0x55,0xc3} becomes "55c3", and passes the start
    // address in hex after it.
    std::string hex;
    for (auto b : code) hex += fmt::format("{:02x}", b);
    std::istringstream lines(run(fmt::format("{} {} {} {:x}", CSTOOL_PATH, mode, hex, address)));
    Json out = Json::array();
    for (std::string line; std::getline(lines, line);) {
        // Text before the tab holds the address, the byte words and the mnemonic; text after it is
        // the operand string.
        const auto tab = line.find('\t');
        std::istringstream left(line.substr(0, tab));
        std::vector<std::string> words;
        for (std::string w; left >> w;) words.push_back(w);
        Bytes bytes;
        // The words between the first (the address) and the last (the mnemonic) are the
        // instruction bytes, one hex byte each.
        for (std::size_t i = 1; i + 1 < words.size(); ++i) bytes.push_back(static_cast<std::uint8_t>(std::stoul(words[i], nullptr, 16)));
        out.push_back(instruction(std::stoull(words[0], nullptr, 16), bytes, words.back().c_str(), line.substr(tab + 1).c_str()));
    }
    return out;
}

// For each architecture: the answer must have no error and start with the expected mnemonic.
// Instruction sizes must sum to the buffer length, so nothing was skipped. The listing must equal
// the tool's output at the same base address, 0x40000000.
TEST(Disassemble, EveryArchitectureMatchesTheEnginesTool) {
    for (const auto& c : kArchCases) {
        SCOPED_TRACE(c.arch);
        const Json answer = disassemble(c.code, 0x40000000, c.arch);
        ASSERT_EQ(answer["error"], nullptr);
        ASSERT_FALSE(answer["instructions"].empty());
        EXPECT_EQ(answer["instructions"][0]["mnemonic"], c.first_mnemonic);
        std::size_t covered = 0;
        for (const auto& i : answer["instructions"]) covered += i["size"].get<std::size_t>();
        EXPECT_EQ(covered, c.code.size());
        EXPECT_EQ(answer["instructions"], tool_listing(c.tool_mode, c.code, 0x40000000));
    }
}

// The walk moves past what does not decode without emitting it. Empty input gives no instructions,
// and a lone x86 0F or a 2-byte ARM tail is dropped. An undecodable ARM word is passed over by 4
// bytes, so the next bx lr lands at 0x108; Thumb and RISC-V pass over by 2. Addresses wrap modulo
// 2^64: a 4-byte instruction at UINT64_MAX-1 is followed by one at 2.
TEST(Disassemble, PassesOverWhatDoesNotDecode) {
    const Bytes bx_lr = {0x1e, 0xff, 0x2f, 0xe1};
    struct Case {
        const char* name;
        const char* arch;
        Bytes data;
        std::uint64_t address;
        Json instructions;
    };
    const Case cases[] = {
        {"empty", "x86", {}, 0, Json::array()},
        {"x86 lone 0F after a nop", "x86", {0x90, 0x0f}, 0x1000, Json::array({instruction(0x1000, {0x90}, "nop", "")})},
        {"arm tail shorter than a step", "arm", {0x1e, 0xff, 0x2f, 0xe1, 0x00, 0x00}, 0, Json::array({instruction(0, bx_lr, "bx", "lr")})},
        {"arm word between two", "arm", {0x1e, 0xff, 0x2f, 0xe1, 0xff, 0xff, 0xff, 0xff, 0x1e, 0xff, 0x2f, 0xe1}, 0x100,
         Json::array({instruction(0x100, bx_lr, "bx", "lr"), instruction(0x108, bx_lr, "bx", "lr")})},
        {"thumb halfword passed over by 2", "arm_thumb", {0x70, 0x47, 0x81, 0x47, 0x4f, 0xf0, 0x01, 0x00}, 0,
         Json::array({instruction(0, {0x70, 0x47}, "bx", "lr"), instruction(4, {0x4f, 0xf0, 0x01, 0x00}, "mov.w", "r0, #1")})},
        {"risc-v mixed sizes", "risc_v32", {0x01, 0x00, 0x1a, 0x00, 0x13, 0x05, 0x10, 0x00}, 0,
         Json::array({instruction(0, {0x01, 0x00}, "c.nop", ""), instruction(4, {0x13, 0x05, 0x10, 0x00}, "addi", "a0, zero, 1")})},
        {"addresses wrap past 0", "risc_v64", {0x13, 0x05, 0x10, 0x00, 0x01, 0x00}, UINT64_MAX - 1,
         Json::array({instruction(UINT64_MAX - 1, {0x13, 0x05, 0x10, 0x00}, "addi", "a0, zero, 1"), instruction(2, {0x01, 0x00}, "c.nop", "")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole answer is compared, so error must be null even when nothing decodes.
        EXPECT_EQ(disassemble(c.data, c.address, c.arch), (Json{{"instructions", c.instructions}, {"error", nullptr}}));
    }
}

// Supported architectures come back as [id, display name] pairs in a fixed order. Every id must be
// accepted. Ids in the wrong case, the tool's own mode names such as thumb, and an empty string
// must be refused as unknown variants.
TEST(Disassemble, ArchitectureList) {
    const Json expected = Json::parse(R"([["arm","ARM"],["arm_thumb","ARM Thumb"],["arm64","ARM64"],["x86","x86"],["x86_64","x86-64"],
        ["mips","MIPS"],["mips64","MIPS64"],["ppc","PPC"],["ppc64","PPC64"],["risc_v32","RISC-V 32"],["risc_v64","RISC-V 64"],
        ["sparc","SPARC"],["system_z","SystemZ"]])");
    EXPECT_EQ(invoke("get_supported_archs", Json::object()), expected);
    // One zero byte is enough to test acceptance, because only the error field is checked, not
    // what decodes.
    for (const auto& pair : expected) EXPECT_EQ(disassemble({0}, 0, pair[0].get<std::string>().c_str())["error"], nullptr);
    for (const char* arch : {"ARM", "thumb", ""}) {
        // The refusal text is read from the answer's rejected field, defaulting to empty so an
        // accepted call fails the prefix check.
        EXPECT_TRUE(disassemble({0}, 0, arch).value("rejected", "").starts_with("invalid args `arch` for command `disassemble`: unknown variant"))
            << arch;
    }
}

}  // namespace
}  // namespace quorvane::test
