/*
 * Decides whether a caller from a given window, webview and origin may run a command, and which
 * paths and URLs it may then touch. PermissionTable::check matches the caller against the denied
 * and then the allowed grants for a command key, and call_scope merges the scopes named by the
 * matching grants. path_allowed and url_allowed test a target against those merged call scopes and
 * an optional plugin-wide scope, with deny entries always checked before allow entries. A
 * RuntimeAllowance holds paths picked at run time; a lock guards it. All pattern tests go through
 * one glob matcher.
 */
#include "webshell/acl.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace webshell {
namespace {

// Any one matching pattern is enough; an empty list matches nothing.
bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
    for (const auto& p : patterns) {
        if (glob_match(p, label)) return true;
    }
    return false;
}

// Local grants match only local callers. Remote grants match only remote callers whose URL fits
// remote_url, with "*" allowed to cross "/" so one star can cover a whole URL path. After that, a
// match on either the window label or the webview label admits the caller.
bool grant_matches(const Grant& grant, const Caller& caller) {
    if (grant.local ? !caller.local : (caller.local || !glob_match(grant.remote_url, caller.url, true))) return false;
    return any_matches(grant.windows, caller.window) || any_matches(grant.webviews, caller.webview);
}

// Keeps every grant that fits, in table order, because call_scope needs all their scopes and not
// just the first.
std::vector<Grant> matching(const std::vector<Grant>& grants, const Caller& caller) {
    std::vector<Grant> out;
    for (const auto& g : grants) {
        if (grant_matches(g, caller)) out.push_back(g);
    }
    return out;
}

// Dynamic programming over (pattern position, text position): linear in their product,
// so no pattern can make a check slow, and "**" and "*" mix correctly.
bool glob_impl(std::string_view p, std::string_view t, bool star_crosses_slash) {
    // Each pass consumes one pattern token and turns the set of text positions reachable so far
    // into the next set. Example: pattern "a*" on "ab/c" without crossing gives {1} after "a";
    // then "*" adds 2 but stops at "/", so position 4 is never reached and the match fails. With
    // "**", positions 3 and 4 are reached as well, and it matches.
    const std::size_t n = t.size();
    // reach[j]: the pattern consumed so far can end exactly at text position j
    std::vector<char> reach(n + 1, 0), next(n + 1, 0);
    reach[0] = 1;
    std::size_t pi = 0;
    while (pi < p.size()) {
        std::fill(next.begin(), next.end(), 0);
        if (p[pi] == '*') {
            // A star crosses "/" when it is written "**", or when the caller asks for crossing
            // stars.
            bool any = (pi + 1 < p.size() && p[pi + 1] == '*') || star_crosses_slash;
            pi += (pi + 1 < p.size() && p[pi + 1] == '*') ? 2 : 1;
            for (std::size_t j = 0; j <= n; ++j) {
                // The star may match nothing, so every position already reached stays reached. A
                // position also becomes reached when the one before it is, and the character
                // between them may be matched by this star.
                if (reach[j]) next[j] = 1;
                else if (j > 0 && next[j - 1] && (any || t[j - 1] != '/')) next[j] = 1;
            }
        } else {
            for (std::size_t j = 0; j < n; ++j) {
                // "?" stands for one character that is not "/"; every other character, "*" apart,
                // must match itself.
                if (reach[j] && (p[pi] == t[j] || (p[pi] == '?' && t[j] != '/'))) next[j + 1] = 1;
            }
            ++pi;
        }
        reach.swap(next);
    }
    return reach[n] != 0;
}

// Only object entries whose key names a string take part; other entries are skipped. With a
// resolver the text is treated as a path: "$" folders are expanded, and "*" stays within one
// segment. Without one it is treated as a URL, and "*" crosses "/".
bool pattern_list_matches(const std::vector<ScopeValue>& values, const char* key, std::string_view text,
                          const FolderResolver* resolve) {
    for (const auto& v : values) {
        if (!v.is_object() || !v.contains(key) || !v[key].is_string()) continue;
        std::string pattern = v[key].get<std::string>();
        if (resolve != nullptr) {
            auto expanded = expand_pattern(pattern, *resolve);
            // An entry whose folder cannot be resolved is skipped, whether it sits in a deny list
            // or an allow list.
            if (!expanded) continue;
            pattern = *expanded;
        }
        if (glob_match(pattern, text, resolve == nullptr)) return true;
    }
    return false;
}

}  // namespace

std::optional<std::vector<Grant>> PermissionTable::check(std::string_view key, const Caller& caller) const {
    // A denial that matches outranks any allowance, so a caller matched by both is refused.
    if (auto d = denied.find(key); d != denied.end() && !matching(d->second, caller).empty()) return std::nullopt;
    auto a = allowed.find(key);
    if (a == allowed.end()) return std::nullopt;
    auto grants = matching(a->second, caller);
    if (grants.empty()) return std::nullopt;
    // The matching grants are returned so that call_scope can merge the scopes they name.
    return grants;
}

// Scope ids that are absent from the table are skipped. Entries from several grants are appended
// side by side without removing duplicates.
Scope PermissionTable::call_scope(const std::vector<Grant>& grants) const {
    Scope out;
    for (const auto& g : grants) {
        if (!g.scope) continue;
        auto s = scopes.find(*g.scope);
        if (s == scopes.end()) continue;
        out.allow.insert(out.allow.end(), s->second.allow.begin(), s->second.allow.end());
        out.deny.insert(out.deny.end(), s->second.deny.begin(), s->second.deny.end());
    }
    return out;
}

const Scope* PermissionTable::global_scope(std::string_view plugin) const {
    auto g = global.find(plugin);
    // The pointer leads into the table's own map and stays usable only while that map is not
    // changed.
    return g == global.end() ? nullptr : &g->second;
}

std::string acl_refusal_text(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

bool glob_match(std::string_view pattern, std::string_view text, bool star_crosses_slash) {
    return glob_impl(pattern, text, star_crosses_slash);
}

std::optional<std::string> expand_pattern(std::string_view pattern, const FolderResolver& resolve) {
    if (pattern.empty() || pattern[0] != '$') return std::string(pattern);
    std::size_t end = pattern.find('/');
    std::string_view name = pattern.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    auto folder = resolve(name);
    if (!folder) return std::nullopt;
    std::string out = *folder;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (end != std::string_view::npos) out += pattern.substr(end);
    return out;
}

void RuntimeAllowance::allow_file(const std::string& path) {
    std::lock_guard lock(lock_);
    // Stored in normalized form, so later path checks compare against one spelling.
    patterns_.push_back(lexically_normal(path));
}

void RuntimeAllowance::allow_directory(const std::string& path, bool recursive) {
    std::string dir = lexically_normal(path);
    std::lock_guard lock(lock_);
    patterns_.push_back(dir);
    // A plain folder pick admits the folder and its direct entries; a recursive one
    // everything below it.
    patterns_.push_back(dir + (dir == "/" ? "" : "/") + (recursive ? "**" : "*"));
}

bool RuntimeAllowance::matches(std::string_view path) const {
    std::lock_guard lock(lock_);
    for (const auto& p : patterns_) {
        // Picked names are literal: a "*" in a picked file name is no wildcard.
        if (p == path) return true;
        if (p.ends_with("/*") || p.ends_with("/**")) {
            std::size_t slash = p.rfind('/');
            std::string_view base(p.data(), slash + 1);
            if (path.size() > base.size() && path.starts_with(base)) {
                if (p.ends_with("/**") || path.substr(base.size()).find('/') == std::string_view::npos) return true;
            }
        }
    }
    return false;
}

// Purely textual, with no file-system access. Example: "/a/./b/../c//" becomes "/a/c". A ".." at
// the root of an absolute path is dropped, so "/.." gives "/". Leading ".." parts of a relative
// path are kept, as in "../x". An empty result becomes ".".
std::string lexically_normal(std::string_view path) {
    bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The bound uses "<=" so that the part after the last slash is also read. The final part sets
    // end to size, and start then passes it.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    return out.empty() ? "." : out;
}

bool path_allowed(std::string_view path, const Scope& call, const Scope* global, const RuntimeAllowance& allowance,
                  const FolderResolver& resolve) {
    // Deny lists come first, from both scopes, so neither a scope allowance nor a runtime
    // allowance can bring back a denied path.
    if (pattern_list_matches(call.deny, "path", path, &resolve)) return false;
    if (global != nullptr && pattern_list_matches(global->deny, "path", path, &resolve)) return false;
    return pattern_list_matches(call.allow, "path", path, &resolve) ||
           (global != nullptr && pattern_list_matches(global->allow, "path", path, &resolve)) || allowance.matches(path);
}

// A listed key counts as changing files unless its value is false or null, so any other value, 0
// for instance, counts. Options that are not an object count as read-only.
bool open_changes_files(const nlohmann::json& options) {
    if (!options.is_object()) return false;
    for (const char* key : {"write", "append", "truncate", "create", "createNew"}) {
        auto it = options.find(key);
        if (it != options.end() && !(it->is_boolean() && !it->get<bool>()) && !it->is_null()) return true;
    }
    return false;
}

// Works like path_allowed but with no folder expansion and no runtime allowances, and with stars
// that cross "/".
bool url_allowed(std::string_view url, const Scope& call, const Scope* global) {
    if (pattern_list_matches(call.deny, "url", url, nullptr)) return false;
    if (global != nullptr && pattern_list_matches(global->deny, "url", url, nullptr)) return false;
    return pattern_list_matches(call.allow, "url", url, nullptr) ||
           (global != nullptr && pattern_list_matches(global->allow, "url", url, nullptr));
}

}  // namespace webshell
