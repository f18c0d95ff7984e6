/*
 * Parses and orders semantic versions and checks that a URL is a plain http or https address.
 * SemVer::parse accepts an optional "v", drops build metadata, and requires exactly three numeric
 * fields plus an optional pre-release. operator< then orders versions by those fields and the
 * pre-release rules.
 */
#include "webshell/context.hpp"

#include <charconv>

namespace webshell {
namespace {

// Rejects empty text, leading zeros ("0" passes, "01" fails), signs, trailing characters and
// values that overflow 64 bits.
bool parse_number(std::string_view text, std::uint64_t& out) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
    text = text.substr(0, text.find('+'));
    SemVer v;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        if (v.pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = text.find('.');
        // The first two fields must end in a dot and the third must not, which fixes the count at
        // three.
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        if (!parse_number(text.substr(0, dot), *parts[i])) return std::nullopt;
        text = i < 2 ? text.substr(dot + 1) : std::string_view();
    }
    return v;
}

// The "v" prefix and build metadata read by parse are not written back.
std::string SemVer::to_string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) out += "-" + pre;
    return out;
}

bool operator<(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    if (a.patch != b.patch) return a.patch < b.patch;
    // A version without a pre-release ranks above the same version with one, so "1.0.0-rc" <
    // "1.0.0".
    if (a.pre.empty() != b.pre.empty()) return !a.pre.empty();
    // Pre-release identifiers compare field by field, numbers numerically.
    std::string_view x = a.pre, y = b.pre;
    while (!x.empty() && !y.empty()) {
        std::string_view fx = x.substr(0, x.find('.')), fy = y.substr(0, y.find('.'));
        std::uint64_t nx = 0, ny = 0;
        // Numeric fields rank below text fields. "beta.2" < "beta.11" numerically, while "01"
        // fails parse_number and is compared as text.
        bool num_x = parse_number(fx, nx), num_y = parse_number(fy, ny);
        if (num_x && num_y) {
            if (nx != ny) return nx < ny;
        } else if (num_x != num_y) {
            return num_x;
        } else if (fx != fy) {
            return fx < fy;
        }
        x = fx.size() < x.size() ? x.substr(fx.size() + 1) : std::string_view();
        y = fy.size() < y.size() ? y.substr(fy.size() + 1) : std::string_view();
    }
    // When every shared field is equal, the shorter list is the lesser, so "alpha" < "alpha.1".
    return x.empty() && !y.empty();
}

}  // namespace webshell

namespace webshell {

bool is_http_url(std::string_view url) {
    std::string_view rest;
    if (url.starts_with("http://")) {
        rest = url.substr(7);
    } else if (url.starts_with("https://")) {
        rest = url.substr(8);
    } else {
        return false;
    }
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        std::string_view port = host.substr(colon + 1);
        // The port is taken after the last ":" of the host part and must be 1 to 5 digits; its
        // numeric range is not checked.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
        host = host.substr(0, colon);
    }
    return !host.empty() && host.find_first_of(" @\\") == std::string_view::npos;
}

}  // namespace webshell
