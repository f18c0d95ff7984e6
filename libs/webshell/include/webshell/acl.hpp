// The permission table of the window's page: which platform commands the page may
// invoke, from which window and which kind of page, and the paths and addresses that
// file and opener commands may touch.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace webshell {

// One scope value: {"path": pattern} or {"url": pattern}.
using ScopeValue = nlohmann::json;

struct Scope {
    std::vector<ScopeValue> allow;
    std::vector<ScopeValue> deny;
};

struct Grant {
    std::vector<std::string> windows;   // glob patterns of window labels
    std::vector<std::string> webviews;  // glob patterns of web-view labels
    bool local = true;                  // granted to the page served from the embedded files
    std::string remote_url;             // pattern of remote pages, when not local
    std::optional<std::uint64_t> scope; // id into the command-scope table
};

// Who invokes: the calling window and web view, and where its page came from.
struct Caller {
    std::string window;
    std::string webview;
    bool local = false;
    std::string url;
};

struct PermissionTable {
    std::map<std::string, std::vector<Grant>, std::less<>> allowed;
    std::map<std::string, std::vector<Grant>, std::less<>> denied;
    std::map<std::uint64_t, Scope> scopes;
    std::map<std::string, Scope, std::less<>> global;
    // False: the application defines no permissions of its own, so its own commands
    // (names without "plugin:") are not looked up.
    bool app_manifest = false;

    // The grants of `key` that match the caller; nothing when none does or a denial
    // matches.
    std::optional<std::vector<Grant>> check(std::string_view key, const Caller& caller) const;
    // The union, in grant order, of the scopes the grants refer to.
    Scope call_scope(const std::vector<Grant>& grants) const;
    const Scope* global_scope(std::string_view plugin) const;
};

std::string acl_refusal_text(std::string_view command);  // "Command {} not allowed by ACL"

// Glob matching: "**" matches any text, "*" any text without "/" (any text at all
// when `star_crosses_slash`), "?" one character other than "/". Names that begin
// with a dot match like any other.
bool glob_match(std::string_view pattern, std::string_view text, bool star_crosses_slash = false);

// Replaces a leading "$HOME", "$TEMP", ... of a path pattern; `resolve` answers the
// folder of a variable name ("HOME"), or nothing to leave the pattern unmatched.
using FolderResolver = std::function<std::optional<std::string>(std::string_view name)>;
std::optional<std::string> expand_pattern(std::string_view pattern, const FolderResolver& resolve);

// The paths that the user picked in a dialog or dropped on the window, for the rest of
// the run. Shared by every file-system call; safe from any thread.
class RuntimeAllowance {
public:
    void allow_file(const std::string& path);
    void allow_directory(const std::string& path, bool recursive);
    bool matches(std::string_view path) const;

private:
    mutable std::mutex lock_;
    std::vector<std::string> patterns_;
};

// Removes "." and ".." components and repeated "/" without touching the file system,
// so that "$HOME/.quorvane/../../etc" is judged as "/etc".
std::string lexically_normal(std::string_view path);

// The path check of a file-system call: allowed when an allow pattern of the call
// scope, the global scope or the run-time allowance matches and no deny pattern does.
bool path_allowed(std::string_view path, const Scope& call, const Scope* global, const RuntimeAllowance& allowance,
                  const FolderResolver& resolve);

// Whether the options of a file-system "open" can change a file or create one: write,
// append, truncate, create or createNew. Such an open is held to the grants of
// "write_file"; the grant of "open" for any path is there for reading images.
bool open_changes_files(const nlohmann::json& options);

// The opener's check of an address: some "url" pattern of the scopes matches.
bool url_allowed(std::string_view url, const Scope& call, const Scope* global);

}  // namespace webshell
