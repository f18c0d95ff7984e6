// One command invocation from the page, as the shell hands it to the dispatcher,
// and the argument decoders that commands use to read it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/decode.hpp"
#include "bridge/json.hpp"

namespace quorvane::adb {
class AdbState;
}

namespace quorvane::bridge {

// Events go to every page; a failed emission is ignored by the emitter.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual void emit(std::string_view event, const OrderedJson& payload) = 0;
};

// The window whose web view made the call.
class Window {
public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    // Asks the event loop to open the developer tools; the outcome is not awaited.
    virtual void open_devtools() = 0;
};

// The page sent a raw byte body instead of a JSON object of arguments.
struct RawBody {
    std::vector<std::uint8_t> bytes;
};

struct Invocation {
    std::string command;
    std::variant<Json, RawBody> args = Json::object();
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<Window> window;  // empty when the calling web view belongs to no window
    std::shared_ptr<adb::AdbState> state;
};

// A key that could not be decoded; the dispatcher turns it into
// "invalid args `{key}` for command `{command}`: {reason}".
class ArgError : public std::runtime_error {
public:
    ArgError(std::string key, std::string reason) : std::runtime_error(reason), key_(std::move(key)) {}
    const std::string& key() const { return key_; }

private:
    std::string key_;
};

// A plain-text rejection raised while reading an argument (not a decoding error).
class RejectText : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value under `key`, or null-pointer when the key is absent.
// Throws ArgError for a raw byte body.
const Json* find_arg(const Invocation& inv, std::string_view key);

// Runs `decode` on the value under `key`; a missing key is refused unless `optional`.
template <class F>
auto decode_arg(const Invocation& inv, std::string_view key, F decode, bool optional = false) -> decltype(decode(Json())) {
    const Json* value = find_arg(inv, key);
    if (value == nullptr) {
        if (optional) return decode(Json());
        throw ArgError(std::string(key), "command " + inv.command + " missing required key " + std::string(key));
    }
    try {
        return decode(*value);
    } catch (const DecodeError& e) {
        throw ArgError(std::string(key), e.what());
    }
}

std::uint8_t arg_u8(const Invocation& inv, std::string_view key);
std::uint32_t arg_u32(const Invocation& inv, std::string_view key);
std::uint64_t arg_u64(const Invocation& inv, std::string_view key);
std::uint64_t arg_size(const Invocation& inv, std::string_view key);
bool arg_bool(const Invocation& inv, std::string_view key);
std::string arg_text(const Invocation& inv, std::string_view key);
std::optional<std::string> arg_opt_text(const Invocation& inv, std::string_view key);
std::optional<std::uint64_t> arg_opt_u64(const Invocation& inv, std::string_view key);
// A JSON array of numbers 0-255, or the raw byte body.
std::vector<std::uint8_t> arg_bytes(const Invocation& inv, std::string_view key);

// Injected values: never read from the JSON.
AppHandle& arg_app(const Invocation& inv);
adb::AdbState& arg_state(const Invocation& inv);
Window& arg_window(const Invocation& inv);  // RejectText when there is none

// The shell's text for a call from a web view that belongs to no window.
inline constexpr std::string_view kNoWindowText = "current webview is not a webview window";

}  // namespace quorvane::bridge
