// The one answer of an invocation: a JSON value, or a rejection carrying a JSON value.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "bridge/json.hpp"

namespace quorvane::bridge {

struct Reply {
    bool ok = true;
    std::string json = "null";  // compact JSON text of the value or of the rejection

    static Reply null() { return {}; }
    template <class T>
    static Reply value(const T& v) {
        return {true, dump_compact(OrderedJson(v))};
    }
    static Reply raw_value(std::string json_text) { return {true, std::move(json_text)}; }
    // A rejection with one JSON string.
    static Reply error_text(std::string_view text) { return {false, dump_compact(Json(std::string(text)))}; }
    // A rejection with a JSON value (an EfexError object).
    static Reply error_value(const Json& v) { return {false, dump_compact(v)}; }

    bool operator==(const Reply&) const = default;
};

using Responder = std::function<void(Reply)>;

}  // namespace quorvane::bridge
