// Argument decoders: accepted values and the JSON reader's exact error texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bridge/decode.hpp"
#include "bridge/records/device.hpp"
#include "bridge/records/disasm.hpp"

namespace quorvane::bridge {
namespace {

using Decoder = std::function<OrderedJson(const Json&)>;

// Wraps a decoder of any JSON-convertible result type into the common Decoder signature, so
// decoders with different results fit one lookup table.
template <class F>
Decoder as_json(F f) {
    return [f](const Json& v) { return OrderedJson(f(v)); };
}

// One table row: which decoder to run, the JSON text it receives, and the exact output expected.
struct Case {
    const char* decoder;
    const char* input;
    const char* expected;  // compact JSON of the value, or "error: <text>"
};

std::string run(const Case& c) {
    // Maps the names used in Case::decoder to decoders. The two enum decoders are cast to int, so
    // the expected text is the enumerator's number; for example, "winusb" gives 2. Being a static
    // local, the map is built once, on first use.
    static const std::map<std::string, Decoder> decoders = {
        {"u8", as_json(decode_u8)},
        {"u32", as_json(decode_u32)},
        {"u64", as_json(decode_u64)},
        {"size", as_json(decode_size)},
        {"bool", as_json(decode_bool)},
        {"text", as_json(decode_text)},
        {"opt_text", as_json(decode_opt_text)},
        {"opt_u64", as_json(decode_opt_u64)},
        {"bytes", as_json(decode_bytes)},
        {"backend", [](const Json& v) { return OrderedJson(static_cast<int>(decode_usb_backend(v))); }},
        {"arch", [](const Json& v) { return OrderedJson(static_cast<int>(decode_disasm_arch(v))); }},
    };
    try {
        // Parses the case input, runs the named decoder and prints the result as compact JSON. An
        // unknown decoder name makes map::at throw std::out_of_range, which is not a DecodeError,
        // so gtest reports it as a failure.
        return dump_compact(decoders.at(c.decoder)(Json::parse(c.input)));
    } catch (const DecodeError& e) {
        // A refusal becomes "error: " plus the decoder's message, the same form the expected
        // column uses, so both outcomes compare as plain strings.
        return std::string("error: ") + e.what();
    }
}

class DecodeTable : public ::testing::TestWithParam<Case> {};

// Each row of every instantiated table runs as its own parameterized test.
TEST_P(DecodeTable, DecodesOrRefusesWithReaderText) { EXPECT_EQ(run(GetParam()), GetParam().expected); }

// Integer bounds: each width accepts its maximum and refuses one above it. A number written with a
// fraction or exponent counts as floating point even when whole, so 1.0 and 1e3 are refused as
// types, and 1e3 is shown as 1000.0. The value 18446744073709551616 is also read as floating
// point, while 9007199254740993 (above 2^53) is expected back exactly.
INSTANTIATE_TEST_SUITE_P(
    Numbers, DecodeTable,
    ::testing::Values(Case{"u8", "255", "255"}, Case{"u8", "256", "error: invalid value: integer `256`, expected u8"},
                      Case{"u8", "-1", "error: invalid value: integer `-1`, expected u8"},
                      Case{"u8", "\"1\"", "error: invalid type: string \"1\", expected u8"},
                      Case{"u8", "1.0", "error: invalid type: floating point `1.0`, expected u8"},
                      Case{"u8", "2.5", "error: invalid type: floating point `2.5`, expected u8"},
                      Case{"u8", "1e3", "error: invalid type: floating point `1000.0`, expected u8"},
                      Case{"u8", "null", "error: invalid type: null, expected u8"},
                      Case{"u8", "true", "error: invalid type: boolean `true`, expected u8"},
                      Case{"u8", "[1]", "error: invalid type: sequence, expected u8"},
                      Case{"u8", "{}", "error: invalid type: map, expected u8"},
                      Case{"u32", "4294967295", "4294967295"},
                      Case{"u32", "4294967296", "error: invalid value: integer `4294967296`, expected u32"},
                      Case{"u64", "18446744073709551615", "18446744073709551615"},
                      Case{"u64", "9007199254740993", "9007199254740993"},
                      Case{"u64", "18446744073709551616", "error: invalid type: floating point `18446744073709552000.0`, expected u64"},
                      Case{"u64", "-9223372036854775808", "error: invalid value: integer `-9223372036854775808`, expected u64"},
                      Case{"size", "\"x\"", "error: invalid type: string \"x\", expected usize"},
                      Case{"opt_u64", "null", "null"}, Case{"opt_u64", "512", "512"},
                      Case{"opt_u64", "-5", "error: invalid value: integer `-5`, expected u64"}));

// Booleans and strings refuse every other JSON type. A string keeps its escapes, including control
// characters. An optional string accepts both null and empty. A byte list checks each element as
// u8, so [1,256] fails on 256.
INSTANTIATE_TEST_SUITE_P(
    TextsAndBytes, DecodeTable,
    ::testing::Values(Case{"bool", "false", "false"}, Case{"bool", "0", "error: invalid type: integer `0`, expected a boolean"},
                      Case{"text", "\"a\\\"b\\n\"", "\"a\\\"b\\n\""},
                      Case{"text", "null", "error: invalid type: null, expected a string"},
                      Case{"text", "7", "error: invalid type: integer `7`, expected a string"},
                      Case{"text", "\"\\u0001\"", "\"\\u0001\""},
                      Case{"opt_text", "null", "null"}, Case{"opt_text", "\"\"", "\"\""},
                      Case{"opt_text", "3", "error: invalid type: integer `3`, expected a string"},
                      Case{"bytes", "[0,255]", "[0,255]"}, Case{"bytes", "[]", "[]"},
                      Case{"bytes", "[1,256]", "error: invalid value: integer `256`, expected u8"},
                      Case{"bytes", "\"ab\"", "error: invalid type: string \"ab\", expected a sequence"}));

// The USB backend accepts a lowercase variant name, or a map with exactly one key whose value is
// null; auto, libusb and winusb give 0, 1 and 2. Names are case sensitive, and maps with zero or
// two keys are refused. Each architecture's number is its position in the listed order, so
// risc_v32 is 9 and system_z is 12.
INSTANTIATE_TEST_SUITE_P(
    Choices, DecodeTable,
    ::testing::Values(Case{"backend", "\"auto\"", "0"}, Case{"backend", "\"winusb\"", "2"},
                      Case{"backend", "{\"libusb\":null}", "1"},
                      Case{"backend", "{\"libusb\":1}", "error: invalid type: integer `1`, expected unit variant"},
                      Case{"backend", "\"LIBUSB\"", "error: unknown variant `LIBUSB`, expected one of `auto`, `libusb`, `winusb`"},
                      Case{"backend", "{}", "error: invalid value: map, expected map with a single key"},
                      Case{"backend", "{\"auto\":null,\"libusb\":null}", "error: invalid value: map, expected map with a single key"},
                      Case{"backend", "1", "error: invalid type: integer `1`, expected string or map"},
                      Case{"arch", "\"risc_v32\"", "9"}, Case{"arch", "\"system_z\"", "12"},
                      Case{"arch", "\"riscv\"",
                           "error: unknown variant `riscv`, expected one of `arm`, `arm_thumb`, `arm64`, `x86`, `x86_64`, `mips`, "
                           "`mips64`, `ppc`, `ppc64`, `risc_v32`, `risc_v64`, `sparc`, `system_z`"},
                      Case{"arch", "\"ARM\"",
                           "error: unknown variant `ARM`, expected one of `arm`, `arm_thumb`, `arm64`, `x86`, `x86_64`, `mips`, "
                           "`mips64`, `ppc`, `ppc64`, `risc_v32`, `risc_v64`, `sparc`, `system_z`"}));

}  // namespace
}  // namespace quorvane::bridge
