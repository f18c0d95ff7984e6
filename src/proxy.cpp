#include "proxy.hpp"

#include <cstdlib>

#include <spdlog/spdlog.h>

#include <tarnbridge/utf8.hpp>

namespace quorvane::proxy {
namespace {

// A named logger is cloned from the default one on first use. If another thread registers the same
// name first, registration throws and that thread's logger is used instead.
std::shared_ptr<spdlog::logger> logger() {
    static const std::string target = "quorvane_app_lib::proxy";
    if (auto existing = spdlog::get(target)) return existing;
    auto made = spdlog::default_logger()->clone(target);
    try {
        spdlog::register_logger(made);
    } catch (const spdlog::spdlog_ex&) {
        if (auto existing = spdlog::get(target)) return existing;
    }
    return made;
}

// Encodes one code point as 1 to 4 UTF-8 bytes. Example: U+00E9 takes the two-byte branch:
// 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Unicode white space beyond ASCII, as UTF-8.
constexpr std::string_view kMultiByteSpace[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                                "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
                                                "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

// The space character, plus the control range from tab to carriage return (0x09 to 0x0D).
bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the white-space character that ends at `end` (0 if none).
std::size_t white_space_before(std::string_view s, std::size_t end) {
    // Tests the one ASCII byte first, then each multi-byte form as a suffix ending at end.
    // Answering a byte count lets trim remove whole characters.
    if (end == 0) return 0;
    if (ascii_space(s[end - 1])) return 1;
    for (auto w : kMultiByteSpace) {
        if (end >= w.size() && s.substr(end - w.size(), w.size()) == w) return w.size();
    }
    return 0;
}

// The same test, reading forward from start. substr stops at the end of s, so a tail shorter than
// a form simply fails to match.
std::size_t white_space_at(std::string_view s, std::size_t start) {
    if (start >= s.size()) return 0;
    if (ascii_space(s[start])) return 1;
    for (auto w : kMultiByteSpace) {
        if (s.substr(start, w.size()) == w) return w.size();
    }
    return 0;
}

// Strips ASCII and Unicode white space from both ends, one character at a time. Example: a leading
// U+00A0 is removed as 2 bytes and a following space as 1.
std::string_view trim(std::string_view s) {
    while (std::size_t n = white_space_at(s, 0)) s.remove_prefix(n);
    while (std::size_t n = white_space_before(s, s.size())) s.remove_suffix(n);
    return s;
}

// The first non-empty address of an entry starting with one of the two prefixes.
std::optional<std::string_view> protocol_entry(std::string_view text, std::string_view lower, std::string_view upper) {
    // Splits on ';', trims each entry and matches either spelling of the prefix, case-sensitively.
    // Example: "http=a:80; https=b:443" with the https prefixes yields "b:443". An entry with an
    // empty address is passed over. The loop ends once start moves past the text's end.
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view entry = trim(text.substr(start, end - start));
        if (entry.starts_with(lower) || entry.starts_with(upper)) {
            std::string_view rest = entry.substr(entry.find('=') + 1);
            // A second '=' in the entry cuts the address there.
            std::string_view candidate = trim(rest.substr(0, rest.find('=')));
            if (!candidate.empty()) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// The first of two variables that is present.
std::optional<std::string> either(const Environment& env, const char* first, const char* second) {
    // The first name wins whenever it is present, even with an empty value; only an absent first
    // name falls through to the second.
    if (auto value = env(first)) return value;
    return env(second);
}

// Never present and opens nothing, so read_windows_proxy stops right after its first log line.
class NoRegistry : public InternetSettingsSource {
public:
    bool present() const override { return false; }
    std::unique_ptr<InternetSettingsKey> open() const override { return nullptr; }
};

}  // namespace

// Assembles the four bytes in the type's byte order. Example: bytes 01 00 00 00 read as 1 for
// Dword and as 16777216 for DwordBigEndian. Any other size or type answers nothing.
std::optional<std::uint32_t> registry_u32(const RegistryValue& value) {
    const auto& d = value.data;
    if (d.size() != 4) return std::nullopt;
    if (value.type == RegistryType::Dword) {
        return static_cast<std::uint32_t>(d[0]) | static_cast<std::uint32_t>(d[1]) << 8 |
               static_cast<std::uint32_t>(d[2]) << 16 | static_cast<std::uint32_t>(d[3]) << 24;
    }
    if (value.type == RegistryType::DwordBigEndian) {
        return static_cast<std::uint32_t>(d[3]) | static_cast<std::uint32_t>(d[2]) << 8 |
               static_cast<std::uint32_t>(d[1]) << 16 | static_cast<std::uint32_t>(d[0]) << 24;
    }
    return std::nullopt;
}

std::optional<std::string> registry_text(const RegistryValue& value) {
    if (value.type != RegistryType::Sz && value.type != RegistryType::ExpandSz && value.type != RegistryType::MultiSz) {
        return std::nullopt;
    }
    std::vector<char16_t> units;
    // Each pair of bytes forms one little-endian UTF-16 unit; an odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        units.push_back(static_cast<char16_t>(value.data[i] | value.data[i + 1] << 8));
    }
    while (!units.empty() && units.back() == 0) units.pop_back();
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        // A high surrogate followed by a low one combines into one code point above 0xFFFF and
        // consumes both units. A surrogate on its own, of either kind, becomes U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            append_utf8(text, 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(text, 0xFFFD);
        } else if (u == 0 && value.type == RegistryType::MultiSz) {
            text += '\n';
        } else {
            append_utf8(text, u);
        }
    }
    return text;
}

const InternetSettingsSource& platform_settings_source() {
    static const NoRegistry source;
    return source;
}

std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || tarnbridge::find_utf8_fault(tarnbridge::as_bytes(value))) return std::nullopt;
    return std::string(value);
}

std::string with_http_scheme(std::string_view text) {
    if (text.starts_with("http://") || text.starts_with("https://")) return std::string(text);
    return "http://" + std::string(text);
}

std::optional<std::string> parse_proxy_server(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    // Without any '=', the whole text is a single address for every protocol.
    if (text.find('=') == std::string_view::npos) return with_http_scheme(text);
    // Per-protocol form: an https entry wins wherever it stands.
    if (auto address = protocol_entry(text, "https=", "HTTPS=")) return with_http_scheme(*address);
    if (auto address = protocol_entry(text, "http=", "HTTP=")) return with_http_scheme(*address);
    // Per-protocol text with neither an https nor an http entry is returned whole, with the scheme
    // added.
    return with_http_scheme(text);
}

// Stops at the first step that fails, with a warning when a value cannot be read. Only a
// ProxyEnable of exactly 1 goes on to read ProxyServer.
std::optional<std::string> read_windows_proxy(const InternetSettingsSource& source) {
    auto log = logger();
    log->info("Attempting to read Windows proxy settings from registry");
    if (!source.present()) return std::nullopt;
    auto key = source.open();
    if (!key) {
        log->warn("Failed to open registry key for proxy settings");
        return std::nullopt;
    }
    auto enable_value = key->value("ProxyEnable");
    // A missing value and a value of the wrong type or size both count as a failed read.
    auto enable = enable_value ? registry_u32(*enable_value) : std::nullopt;
    if (!enable) {
        log->warn("Failed to read ProxyEnable value");
        return std::nullopt;
    }
    log->info("ProxyEnable value: {}", *enable);
    if (*enable != 1) {
        log->info("Proxy is disabled in Windows settings");
        return std::nullopt;
    }
    auto server_value = key->value("ProxyServer");
    auto server = server_value ? registry_text(*server_value) : std::nullopt;
    if (!server) {
        log->warn("Failed to read ProxyServer value");
        return std::nullopt;
    }
    log->info("Raw ProxyServer value: {}", mask_credentials(*server));
    auto parsed = parse_proxy_server(*server);
    if (parsed) {
        log->info("Parsed proxy: {}", mask_credentials(*parsed));
    } else {
        log->warn("Failed to parse proxy server string");
    }
    return parsed;
}

// The registry wins. After it come HTTPS_PROXY, HTTP_PROXY and ALL_PROXY in that order, each tried
// upper-case then lower-case. The first present value is returned as it stands, with no scheme
// added.
std::optional<std::string> system_proxy(const InternetSettingsSource& source, const Environment& env) {
    auto log = logger();
    log->info("get_system_proxy called");
    if (auto address = read_windows_proxy(source)) {
        log->info("Using Windows proxy: {}", mask_credentials(*address));
        return address;
    }
    for (auto names : {std::pair{"HTTPS_PROXY", "https_proxy"}, std::pair{"HTTP_PROXY", "http_proxy"},
                       std::pair{"ALL_PROXY", "all_proxy"}}) {
        if (auto value = either(env, names.first, names.second)) {
            log->info("Using environment variable proxy: {}", mask_credentials(*value));
            return value;
        }
    }
    log->info("No proxy found");
    return std::nullopt;
}

bridge::ProxyConfig proxy_config(const InternetSettingsSource& source, const Environment& env) {
    // A registry proxy serves all three fields. Otherwise the fields take the HTTP, HTTPS and ALL
    // variable pairs in that order, each absent on its own, with no fallback between them.
    if (auto address = read_windows_proxy(source)) return {address, address, address};
    return {either(env, "HTTP_PROXY", "http_proxy"), either(env, "HTTPS_PROXY", "https_proxy"),
            either(env, "ALL_PROXY", "all_proxy")};
}

std::string mask_credentials(std::string_view text) {
    std::string masked;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view entry = text.substr(start, end - start);
        std::size_t at = entry.rfind('@');
        if (at != std::string_view::npos) {
            std::size_t scheme = entry.substr(0, at).rfind("://");
            std::size_t equals = entry.substr(0, at).find('=');
            std::size_t from = scheme != std::string_view::npos ? scheme + 3 : equals != std::string_view::npos ? equals + 1 : 0;
            masked.append(entry.substr(0, from)).append("***").append(entry.substr(at));
        } else {
            masked.append(entry);
        }
        // The separator is put back only between entries, so a text without ';' comes back without
        // one.
        if (end < text.size()) masked += ';';
        start = end + 1;
    }
    return masked;
}

bridge::Reply get_system_proxy(const bridge::Invocation&) {
    // Answers system_proxy's result for this machine's settings source and the process
    // environment.
    return bridge::Reply::value(system_proxy(platform_settings_source(), process_environment));
}

bridge::Reply get_proxy_config(const bridge::Invocation&) {
    return bridge::Reply::value(proxy_config(platform_settings_source(), process_environment));
}

}  // namespace quorvane::proxy
