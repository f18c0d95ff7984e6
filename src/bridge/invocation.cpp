/*
 * Reads arguments out of an Invocation. find_arg locates a key in the JSON object, each arg_*
 * helper passes that value through decode_arg with its own decoder, and the injected accessors
 * return the handle, state or window carried beside the arguments. A raw byte body serves only
 * arg_bytes; any other lookup on it is refused with an ArgError naming the key.
 */
#include "bridge/invocation.hpp"

namespace quorvane::bridge {

const Json* find_arg(const Invocation& inv, std::string_view key) {
    if (std::holds_alternative<RawBody>(inv.args)) {
        throw ArgError(std::string(key), "command " + inv.command + " expected a value for key " + std::string(key) +
                                             " but the IPC call used a bytes payload");
    }
    const Json& args = std::get<Json>(inv.args);
    // A JSON body that is not an object, such as an array or null, reads as every key absent, so
    // required keys report as missing rather than as a type error.
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

std::uint8_t arg_u8(const Invocation& inv, std::string_view key) { return decode_arg(inv, key, decode_u8); }
std::uint32_t arg_u32(const Invocation& inv, std::string_view key) { return decode_arg(inv, key, decode_u32); }
std::uint64_t arg_u64(const Invocation& inv, std::string_view key) { return decode_arg(inv, key, decode_u64); }
std::uint64_t arg_size(const Invocation& inv, std::string_view key) { return decode_arg(inv, key, decode_size); }
bool arg_bool(const Invocation& inv, std::string_view key) { return decode_arg(inv, key, decode_bool); }
std::string arg_text(const Invocation& inv, std::string_view key) { return decode_arg(inv, key, decode_text); }

std::optional<std::string> arg_opt_text(const Invocation& inv, std::string_view key) {
    // For an absent key the decoder is handed a null Json instead of the call being refused with
    // ArgError.
    return decode_arg(inv, key, decode_opt_text, true);
}

std::optional<std::uint64_t> arg_opt_u64(const Invocation& inv, std::string_view key) {
    return decode_arg(inv, key, decode_opt_u64, true);
}

std::vector<std::uint8_t> arg_bytes(const Invocation& inv, std::string_view key) {
    // A raw body is returned as it is, whatever the key, before find_arg could reject it.
    if (const auto* raw = std::get_if<RawBody>(&inv.args)) return raw->bytes;
    return decode_arg(inv, key, decode_bytes);
}

AppHandle& arg_app(const Invocation& inv) {
    // A missing handle or state throws logic_error, which run_command reports as "command {}
    // failed"; a missing window instead throws RejectText, answered with the shell's own text.
    if (!inv.app) throw std::logic_error("invocation without application handle");
    return *inv.app;
}

adb::AdbState& arg_state(const Invocation& inv) {
    if (!inv.state) throw std::logic_error("invocation without managed AdbState");
    return *inv.state;
}

Window& arg_window(const Invocation& inv) {
    if (!inv.window) throw RejectText(std::string(kNoWindowText));
    return *inv.window;
}

}  // namespace quorvane::bridge
