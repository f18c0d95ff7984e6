/*
 * Turns board spec text into DeviceConfig values. A board starts from defaults, then each
 * comma-separated key=value item overrides one field, and a repeated key keeps its last value.
 * Number keys go through parse_number with a ceiling per key. The first unknown key or unreadable
 * value stops the board with a message in `error`. parse_board_specs splits boards on ';' and
 * stops at the first board that fails.
 */
#include "board_spec.hpp"

#include <charconv>
#include <cstdint>

namespace quorvane::sim {

// Help text for the keys; parse_board_spec below is what enforces them.
const char* const kBoardSpecKeys =
    "  mode     fel, srv or a number (default fel)\n"
    "  chip     chip version, decimal or 0x hex (default 0x1681)\n"
    "  bus      USB bus (default 1)\n"
    "  port     USB port (default 1 + the board's index)\n"
    "  storage  capacity in bytes, with K, M or G suffix (default 64M)\n"
    "  dram     ok, fail or never: how the FES program's DRAM set-up ends (default ok)\n"
    "  verify   ok, bad, bad-data or bad-status: verification answers report failure,\n"
    "           for value checks (bad-data), tag statuses (bad-status) or both (bad)\n"
    "  vanish   N: the board leaves the bus once N bytes of partition data are written\n"
    "  delay    N: every USB transfer waits N milliseconds\n"
    "  next     N or stay: the board acts on its next mode (reboot, power off, ...) N\n"
    "           milliseconds after the tool-mode request (default 1000), or never\n"
    "  logic    N: sectors the flashing service adds to partition addresses (default 0)\n";

namespace {

// A whole number in decimal or 0x hex, within `max`.
std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t max) {
    // Takes hex only after a 0x with at least one digit, so "0x" alone is read as decimal and
    // fails at the x. Empty text, a sign, leftover characters, overflow or a value above `max` all
    // give nothing; "0x1000" gives 4096.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

// One trailing K, M or G, in either case, multiplies by 2^10, 2^20 or 2^30, so "2G" gives
// 2147483648. The ceiling UINT64_MAX / unit keeps the product from overflowing, and any other
// suffix is left for parse_number to refuse.
std::optional<std::uint64_t> parse_capacity(std::string_view text) {
    std::uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K': case 'k': unit = 1ull << 10; break;
            case 'M': case 'm': unit = 1ull << 20; break;
            case 'G': case 'g': unit = 1ull << 30; break;
            default: break;
        }
        if (unit != 1) text.remove_suffix(1);
    }
    auto count = parse_number(text, UINT64_MAX / unit);
    if (!count) return std::nullopt;
    return *count * unit;
}

// The value's place in `names`, as a number for the common check below.
template <std::size_t N>
std::optional<std::uint64_t> parse_name(std::string_view text, const std::string_view (&names)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        // Exact, case-sensitive match: "Bad" is no verify name.
        if (text == names[i]) return i;
    }
    return std::nullopt;
}

}  // namespace

std::optional<DeviceConfig> parse_board_spec(std::string_view text, std::size_t index, std::string& error) {
    DeviceConfig config;
    // Mode 1 is what "fel" maps to; fields not set here keep DeviceConfig's own values.
    config.mode = 1;
    config.chip_version = 0x1681;
    config.bus = 1;
    config.port = static_cast<std::uint8_t>(1 + index);
    config.storage_bytes = 64ull << 20;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const auto item = text.substr(0, comma);
        // The last item takes the rest of the text. A trailing comma ends the loop quietly, while
        // ",," gives an empty item whose empty key is refused as unknown.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const auto eq = item.find('=');
        const auto key = item.substr(0, eq);
        // An item with no '=' has an empty value, which every key refuses, so "mode" fails as a
        // bad value.
        const auto value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
        std::optional<std::uint64_t> number;
        if (key == "mode") {
            number = value == "fel" ? std::optional<std::uint64_t>(1)
                     : value == "srv" ? std::optional<std::uint64_t>(2)
                                      : parse_number(value, 0xFFFF);
            if (number) config.mode = static_cast<std::uint16_t>(*number);
        } else if (key == "chip") {
            number = parse_number(value, 0xFFFFFFFF);
            if (number) config.chip_version = static_cast<std::uint32_t>(*number);
        } else if (key == "bus") {
            number = parse_number(value, 0xFF);
            if (number) config.bus = static_cast<std::uint8_t>(*number);
        } else if (key == "port") {
            number = parse_number(value, 0xFF);
            if (number) config.port = static_cast<std::uint8_t>(*number);
        } else if (key == "storage") {
            number = parse_capacity(value);
            if (number) config.storage_bytes = *number;
        } else if (key == "dram") {
            static constexpr std::string_view names[] = {"ok", "fail", "never"};
            static constexpr DramOutcome outcomes[] = {DramOutcome::Ok, DramOutcome::Fail, DramOutcome::Never};
            number = parse_name(value, names);
            if (number) config.dram = outcomes[*number];
        } else if (key == "verify") {
            static constexpr std::string_view names[] = {"ok", "bad", "bad-data", "bad-status"};
            static constexpr VerifyFault faults[] = {VerifyFault::None, VerifyFault::Both, VerifyFault::Data,
                                                     VerifyFault::Status};
            number = parse_name(value, names);
            if (number) config.verify = faults[*number];
        } else if (key == "vanish") {
            number = parse_number(value, UINT64_MAX);
            if (number) config.vanish_after_storage_bytes = *number;
        } else if (key == "next") {
            // "stay" yields a dummy 0 only to pass the common check below, then clears the delay;
            // "next=0" instead keeps a zero delay, so the two stay distinct.
            number = value == "stay" ? std::optional<std::uint64_t>(0) : parse_number(value, 3'600'000);
            if (number) {
                if (value == "stay") config.next_mode_delay.reset();
                else config.next_mode_delay = std::chrono::milliseconds(*number);
            }
        } else if (key == "delay") {
            number = parse_number(value, 3'600'000);
            if (number) config.transfer_delay = std::chrono::milliseconds(*number);
        } else if (key == "logic") {
            number = parse_number(value, 0xFFFFFFFF);
            if (number) config.logic_offset = static_cast<std::uint32_t>(*number);
        } else {
            error = "unknown board key: " + std::string(key);
            return std::nullopt;
        }
        // Reached for any known key whose value did not parse.
        if (!number) {
            error = "bad board value: " + std::string(item);
            return std::nullopt;
        }
    }
    return config;
}

std::optional<std::vector<DeviceConfig>> parse_board_specs(std::string_view text, std::string& error) {
    std::vector<DeviceConfig> boards;
    while (!text.empty()) {
        const auto semicolon = text.find(';');
        const auto item = text.substr(0, semicolon);
        text = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
        if (item.empty()) continue;
        // The index is the count of boards kept so far, so skipped empty items do not shift later
        // ports.
        auto config = parse_board_spec(item, boards.size(), error);
        // One bad board fails the whole list, and `error` keeps its message.
        if (!config) return std::nullopt;
        boards.push_back(*config);
    }
    // Empty text gives an empty list, not a failure.
    return boards;
}

}  // namespace quorvane::sim
