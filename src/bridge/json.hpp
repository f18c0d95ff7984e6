// JSON types that cross the bridge.
//
// Arguments from the page are parsed into `Json`, whose objects keep their keys in
// sorted byte order (record decoding walks them in that order). Records written to
// the page are built as `OrderedJson`, which keeps fields in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvane::bridge {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact text with invalid UTF-8 replaced, so that every answer is valid JSON.
template <class J>
std::string dump_compact(const J& value) {
    return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

}  // namespace quorvane::bridge

// Absent optional values are written as null.
namespace nlohmann {
template <class T>
struct adl_serializer<std::optional<T>> {
    template <class J>
    static void to_json(J& j, const std::optional<T>& value) {
        if (value) {
            j = *value;
        } else {
            j = nullptr;
        }
    }
};
}  // namespace nlohmann
