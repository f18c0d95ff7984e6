// Lines of the server's device list.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "internal.hpp"
#include "tarnbridge/models.hpp"
#include "tarnbridge/utf8.hpp"

namespace tarnbridge {
namespace {

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// A serial without blanks, one tab, a one-word state and an optional line feed.
// Classes are Unicode-aware and never match a malformed UTF-8 sequence; `$` anchors
// at the very end only.
const pcre2_code* device_line_expression() {
    static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
        static constexpr char kPattern[] = "^(\\S+)\t(\\w+)\n?$";
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* built =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
        if (built == nullptr) {
            std::fputs("Cannot build devices regex\n", stderr);
            std::abort();
        }
        return std::unique_ptr<pcre2_code, CodeDeleter>(built);
    }();
    return code.get();
}

std::span<const std::uint8_t> group(std::span<const std::uint8_t> line, const PCRE2_SIZE* ovector, int n) {
    PCRE2_SIZE start = ovector[2 * n], end = ovector[2 * n + 1];
    if (start == PCRE2_UNSET) throw AdbClientError::of(AdbErrorKind::LineMissingField);
    return line.subspan(start, end - start);
}

bool is_blank_free(std::string_view serial) {
    for (char c : serial) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return false;
    }
    return !serial.empty();
}

// A line whose state is no single word ("no permissions (...)" on a host without
// USB access) still names its device: keep it with the server's state text.
AdbDeviceEntry entry_with_server_state(std::span<const std::uint8_t> line) {
    std::string_view text(reinterpret_cast<const char*>(line.data()), line.size());
    std::size_t tab = text.find('\t');
    if (tab == std::string_view::npos) throw AdbClientError::of(AdbErrorKind::LineMissingField);
    std::string_view serial = text.substr(0, tab), state = text.substr(tab + 1);
    if (!is_blank_free(serial) || state.empty() || find_utf8_fault(line)) {
        throw AdbClientError::of(AdbErrorKind::LineMissingField);
    }
    AdbDeviceEntry entry{std::string(serial), std::nullopt, std::string(state)};
    try {
        entry.state = parse_device_state(state);
    } catch (const AdbClientError&) {
    }
    return entry;
}

}  // namespace

AdbDeviceEntry parse_device_line(std::span<const std::uint8_t> line) {
    // A server that ends its lines with CR LF would otherwise leave the CR in the state.
    if (!line.empty() && line.back() == '\r') line = line.first(line.size() - 1);
    std::unique_ptr<pcre2_match_data, MatchDeleter> match(pcre2_match_data_create(3, nullptr));
    int rc = pcre2_match(device_line_expression(), line.data(), line.size(), 0, 0, match.get(), nullptr);
    if (rc < 0) return entry_with_server_state(line);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    AdbDeviceEntry entry;
    entry.identifier = detail::strict_utf8(group(line, ovector, 1), AdbErrorKind::FromUtf8);
    AdbDeviceState state = parse_device_state(detail::strict_utf8(group(line, ovector, 2), AdbErrorKind::FromUtf8));
    entry.state = state;
    entry.state_text = device_state_text(state);
    return entry;
}

std::vector<AdbDeviceEntry> parse_device_list(std::span<const std::uint8_t> reply) {
    std::vector<AdbDeviceEntry> entries;
    while (!reply.empty()) {
        std::size_t end = 0;
        while (end < reply.size() && reply[end] != '\n') ++end;
        if (end == 0) break;  // an empty line ends the list
        entries.push_back(parse_device_line(reply.subspan(0, end)));
        reply = reply.subspan(std::min(end + 1, reply.size()));
    }
    return entries;
}

}  // namespace tarnbridge
