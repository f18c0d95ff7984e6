/*
 * Turns JSON argument values into C++ values, throwing DecodeError with texts of the form "invalid
 * type: <what was found>, expected <what was wanted>". Every unsigned decoder shares one range
 * check, the optional decoders map null to nullopt, decode_choice maps a variant name to its
 * index, and decode_struct hands each element or key to its field's read callback. The found value
 * in any message is rendered by describe_unexpected, which uses float_text and debug_string so
 * that floats and strings appear in a fixed, readable form.
 */
#include "bridge/decode.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace quorvane::bridge {
namespace {

// A float as the JSON reader prints it: the shortest digits that read back to the
// same value, in plain positional notation, with ".0" when there is no fraction.
std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // fmt prints the shortest round-trip digits, and the rest of the function moves any exponent
    // into the digits. Example: 1e+20 has mantissa "1", exponent 20 and point 21, giving "1"
    // followed by twenty zeros and ".0"; 1.5e-07 gives point -6 and "0.00000015".
    std::string text = fmt::format("{}", value);  // shortest digits, maybe with an exponent
    // The sign is removed first so that the point arithmetic sees only digits and the dot, and it
    // is put back at the end.
    bool negative = text[0] == '-';
    if (negative) text.erase(0, 1);
    auto e = text.find('e');
    if (e == std::string::npos) {
        // Example: 3.0 prints as "3" and becomes "3.0".
        if (text.find('.') == std::string::npos) text += ".0";
        return negative ? "-" + text : text;
    }
    std::string mantissa = text.substr(0, e);
    int exponent = std::stoi(text.substr(e + 1));
    auto dot = mantissa.find('.');
    int point = static_cast<int>(dot == std::string::npos ? mantissa.size() : dot) + exponent;  // digits before the point
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits.push_back(c);
    }
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return negative ? "-" + out : out;
}

std::string debug_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += fmt::format("\\u{{{:x}}}", c);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out += "\"";
    return out;
}

// A non-negative integer may arrive stored as unsigned or as signed, so both forms are
// range-checked. An integer out of range is an invalid value; anything else, including a float
// such as 3.0, is an invalid type. Example: 300 for u8 gives "invalid value: integer `300`,
// expected u8".
template <class T>
T decode_unsigned(const Json& value, std::string_view expected) {
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > std::numeric_limits<T>::max()) throw_invalid_value(value, expected);
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) throw_invalid_value(value, expected);
        return static_cast<T>(v);
    }
    throw_invalid_type(value, expected);
}

}  // namespace

std::string describe_unexpected(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string: return "string " + debug_string(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    // discarded breaks out to the final return, so it reads as a unit value.
    case Json::value_t::discarded: break;
    }
    return "unit value";
}

void throw_invalid_type(const Json& value, std::string_view expected) {
    throw DecodeError(fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected));
}

void throw_invalid_value(const Json& value, std::string_view expected) {
    throw DecodeError(fmt::format("invalid value: {}, expected {}", describe_unexpected(value), expected));
}

std::uint8_t decode_u8(const Json& value) { return decode_unsigned<std::uint8_t>(value, "u8"); }
std::uint16_t decode_u16(const Json& value) { return decode_unsigned<std::uint16_t>(value, "u16"); }
std::uint32_t decode_u32(const Json& value) { return decode_unsigned<std::uint32_t>(value, "u32"); }
std::uint64_t decode_u64(const Json& value) { return decode_unsigned<std::uint64_t>(value, "u64"); }
// Decoded like u64, but named usize in error texts.
std::uint64_t decode_size(const Json& value) { return decode_unsigned<std::uint64_t>(value, "usize"); }

bool decode_bool(const Json& value) {
    if (!value.is_boolean()) throw_invalid_type(value, "a boolean");
    return value.get<bool>();
}

std::string decode_text(const Json& value) {
    if (!value.is_string()) throw_invalid_type(value, "a string");
    return value.get<std::string>();
}

std::optional<std::string> decode_opt_text(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return decode_text(value);
}

std::optional<std::uint64_t> decode_opt_u64(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return decode_u64(value);
}

std::vector<std::uint8_t> decode_bytes(const Json& value) {
    if (!value.is_array()) throw_invalid_type(value, "a sequence");
    std::vector<std::uint8_t> out;
    out.reserve(value.size());
    // Every element must itself be a u8, so [1, 256] fails at the second element with an invalid
    // value.
    for (const auto& element : value) out.push_back(decode_u8(element));
    return out;
}

// Returns the index of the matching name. Accepts "name" or a one-key map {"name": null}; the key
// is checked first, so an unknown key fails as an unknown variant even when its value is not null.
// Example with names a and b: "c" gives "unknown variant `c`, expected one of `a`, `b`".
std::size_t decode_choice(const Json& value, std::span<const std::string_view> names) {
    auto by_name = [&](const std::string& name) -> std::size_t {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return i;
        }
        std::string list;
        for (std::size_t i = 0; i < names.size(); ++i) {
            list += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
        }
        throw DecodeError(fmt::format("unknown variant `{}`, expected one of {}", name, list));
    };
    if (value.is_string()) return by_name(value.get<std::string>());
    if (value.is_object()) {
        if (value.size() != 1) throw DecodeError("invalid value: map, expected map with a single key");
        auto it = value.begin();
        std::size_t index = by_name(it.key());
        if (!it.value().is_null()) throw_invalid_type(it.value(), "unit variant");
        return index;
    }
    throw_invalid_type(value, "string or map");
}

void decode_struct(const Json& value, std::string_view name, std::initializer_list<StructField> fields) {
    const std::size_t count = fields.size();
    // The array form is positional and ignores required, so every field needs an element. Fields
    // are read in order before the extra-length check, so a too-long array has read every field
    // before it fails.
    if (value.is_array()) {
        std::size_t i = 0;
        for (const auto& field : fields) {
            if (i >= value.size()) {
                throw DecodeError(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), name, count));
            }
            field.read(value[i]);
            ++i;
        }
        if (value.size() > count) {
            throw DecodeError(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
        }
        return;
    }
    if (!value.is_object()) throw_invalid_type(value, fmt::format("struct {}", name));

    // The object form reads each key that names a field and ignores keys that name none. A field
    // whose key is absent is not read at all, and only a missing required field fails, after all
    // present keys have been read.
    std::vector<bool> seen(count, false);
    for (auto it = value.begin(); it != value.end(); ++it) {
        std::size_t i = 0;
        for (const auto& field : fields) {
            if (field.key == it.key()) {
                field.read(it.value());
                seen[i] = true;
                break;
            }
            ++i;
        }
    }
    std::size_t i = 0;
    for (const auto& field : fields) {
        if (!seen[i] && field.required) throw DecodeError(fmt::format("missing field `{}`", field.key));
        ++i;
    }
}

}  // namespace quorvane::bridge
