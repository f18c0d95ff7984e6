// Value decoders with the JSON reader's standard error wording
// ("invalid type: {}, expected {}", "invalid value: {}, expected {}",
// "missing field `{}`", "invalid length {}, expected {}", "unknown variant ...").
//
// Every decoder throws DecodeError carrying that text; the dispatcher wraps it into
// the bridge's "invalid args" rejection.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/json.hpp"

namespace quorvane::bridge {

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the JSON reader names a value it did not expect: "null", "boolean `true`",
// "integer `5`", "floating point `1.0`", "string \"x\"", "sequence", "map".
std::string describe_unexpected(const Json& value);

[[noreturn]] void throw_invalid_type(const Json& value, std::string_view expected);
[[noreturn]] void throw_invalid_value(const Json& value, std::string_view expected);

std::uint8_t decode_u8(const Json& value);
std::uint16_t decode_u16(const Json& value);
std::uint32_t decode_u32(const Json& value);
std::uint64_t decode_u64(const Json& value);
std::uint64_t decode_size(const Json& value);  // expectation "usize"
bool decode_bool(const Json& value);
std::string decode_text(const Json& value);
std::optional<std::string> decode_opt_text(const Json& value);
std::optional<std::uint64_t> decode_opt_u64(const Json& value);
std::vector<std::uint8_t> decode_bytes(const Json& value);

// A choice: a case-sensitive variant name as a string, or a one-key object whose
// value is null. Answers the variant's index in `names`.
std::size_t decode_choice(const Json& value, std::span<const std::string_view> names);

// One field of a record, for decode_struct. `read` decodes the field's value and
// stores it; it is called at most once per field.
struct StructField {
    std::string_view key;
    bool required;
    std::function<void(const Json&)> read;
};

// Decodes a record given as an object (keys in sorted order, unknown keys skipped,
// the first missing required field in declaration order reported) or as an array of
// exactly its field values in declaration order. `name` is the record's type name,
// for example "PartitionInfo".
void decode_struct(const Json& value, std::string_view name, std::initializer_list<StructField> fields);

}  // namespace quorvane::bridge
