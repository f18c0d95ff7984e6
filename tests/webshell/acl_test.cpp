/*
 * Checks the generated application context against fixed expectations: the window and updater
 * settings, the command grants for different callers, the file-system path scopes, URL scopes and
 * the glob dialect. Every test reads the same context, built once from the embedded assets. A path
 * decision takes three steps: check the command key for the caller, then turn the grants into a
 * call scope, then test the path against that scope, the global fs scope, runtime allowances and a
 * folder resolver.
 */
#include <gtest/gtest.h>

#include "generated_context.hpp"
#include "webshell/acl.hpp"
#include "webshell/minisign.hpp"

namespace {

using webshell::Caller;

// The function-local static builds the context on first use and shares it across all tests.
const webshell::AppContext& context() {
    static const webshell::AppContext c = quorvane::build_generated_context(quorvane::embedded_assets());
    return c;
}

// The main window loading local content is the caller every positive decision is measured against.
const Caller kMainLocal{"main", "main", true, "app://localhost/index.html"};

// The exact counts of allowed commands and scopes pin the generated grants, so adding or removing
// a permission makes this test fail.
TEST(GeneratedContext, CarriesTheConfiguredWindowAndUpdater) {
    const auto& c = context();
    EXPECT_EQ(c.config.identifier, "com.brellmoor.quorvane");
    EXPECT_EQ(c.package.version.to_string(), "0.3.5");
    ASSERT_EQ(c.config.windows.size(), 1u);
    const auto& w = c.config.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Quorvane");
    EXPECT_FALSE(w.visible);
    EXPECT_TRUE(w.center);
    EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1280, 880));
    EXPECT_EQ(std::make_pair(*w.min_width, *w.min_height), std::make_pair(1090, 880));
    const auto& updater = c.config.plugins.at("updater");
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    EXPECT_TRUE(updater["endpoints"][0].get<std::string>().starts_with("https://"));
    EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
    EXPECT_TRUE(webshell::parse_minisign_key(updater["pubkey"].get<std::string>()));
    EXPECT_EQ(c.acl.allowed.size(), 129u);
    EXPECT_EQ(c.acl.scopes.size(), 11u);
    EXPECT_EQ(c.default_window_icon.rgba.size(), 32u * 32u * 4u);
}

TEST(Permissions, CommandDecisions) {
    const Caller other_window{"settings", "settings", true, "app://localhost/index.html"};
    // Same window label as main but not local content, so any rule that needs a local origin must
    // refuse it.
    const Caller remote{"main", "main", false, "https://example.org/"};
    struct Case {
        const char* key;
        const Caller& caller;
        bool allowed;
    } cases[] = {
        {"plugin:window|show", kMainLocal, true},
        {"plugin:window|close", kMainLocal, false},
        {"plugin:window|set_title", kMainLocal, false},
        {"plugin:window|hide", kMainLocal, false},
        {"plugin:webview|create_webview", kMainLocal, false},
        {"plugin:fs|size", kMainLocal, false},
        {"plugin:shell|execute", kMainLocal, false},
        {"plugin:shell|open", kMainLocal, true},
        {"plugin:updater|download_and_install", kMainLocal, true},
        {"plugin:window|show", other_window, false},
        {"plugin:window|show", remote, false},
        {"plugin:fs|read_file", remote, false},
        {"plugin:window|Show", kMainLocal, false},
        {"plugin:nosuch|thing", kMainLocal, false},
    };
    // check gives grants only when the command is allowed for this caller. Command names are
    // matched case-sensitively, as the "Show" case shows, and unknown plugins are refused.
    for (const auto& c : cases) EXPECT_EQ(context().acl.check(c.key, c.caller).has_value(), c.allowed) << c.key;
    // The refusal text is compared word for word, so callers that display it get this exact
    // sentence.
    EXPECT_EQ(webshell::acl_refusal_text("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
}

TEST(Permissions, FileSystemPathDecisions) {
    const auto& acl = context().acl;
    // Only HOME resolves; a scope that names any other folder cannot match in this test.
    webshell::FolderResolver resolve = [](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return "/home/u";
        return std::nullopt;
    };
    // Paths allowed at runtime: one exact file, one folder with its subfolders, and one folder
    // holding only its direct children.
    webshell::RuntimeAllowance picked;
    picked.allow_file("/mnt/disk/picked.img");
    picked.allow_directory("/srv/dropped", true);
    picked.allow_directory("/srv/flat", false);
    struct Case {
        const char* command;
        const char* path;
        bool allowed;
    } cases[] = {
        {"read_file", "/mnt/disk/other.img", true},   // "**"
        {"open", "/mnt/disk/other.img", true},
        {"exists", "/etc/hostname", true},
        {"stat", "/mnt/disk/other.img", false},       // home only
        {"stat", "/mnt/disk/picked.img", true},       // picked in a dialog
        {"stat", "/mnt/disk/picked.img.bak", false},
        {"stat", "/home/u/.quorvane/settings.json", true},
        {"stat", "/home/u", true},
        {"stat", "/home/user2/x", false},
        {"write_text_file", "/home/u/.quorvane/settings.json", true},
        {"write_text_file", "/tmp/settings.json", false},
        {"write_file", "/srv/dropped/a/b.bin", true},   // dropped folder, recursive
        {"write_file", "/srv/flat/b.bin", true},
        {"write_file", "/srv/flat/sub/b.bin", false},
        {"mkdir", "/home/u/.quorvane", true},
        {"remove", "/var/lib/x", false},
    };
    for (const auto& c : cases) {
        std::string key = std::string("plugin:fs|") + c.command;
        auto grants = acl.check(key, kMainLocal);
        ASSERT_TRUE(grants) << key;
        // Paths are normalized before the check, as the call site does, so ".." segments cannot
        // get past a scope.
        std::string path = webshell::lexically_normal(c.path);
        EXPECT_EQ(webshell::path_allowed(path, acl.call_scope(*grants), acl.global_scope("fs"), picked, resolve), c.allowed)
            << c.command << " " << c.path;
    }
    // ".." cannot climb out of an allowed folder.
    EXPECT_EQ(webshell::lexically_normal("/home/u/.quorvane/../../../etc/passwd"), "/etc/passwd");
    EXPECT_EQ(webshell::lexically_normal("a/./b/../c"), "a/c");
}

// The cache of device files opened from the ADB explorer: exactly its folder in the
// application's cache folder, which here lies outside the home folder so that the home grant
// cannot hide a wrong decision.
TEST(Permissions, DeviceFileCacheFolderAlone) {
    const auto& acl = context().acl;
    webshell::FolderResolver resolve = [](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return "/home/u";
        // The resolved cache folder ends in a slash, which checks that scope joining does not
        // produce a doubled separator that breaks matching.
        if (name == "APPCACHE") return "/var/cache/u/com.brellmoor.quorvane/";
        if (name == "TEMP") return "/tmp";
        return std::nullopt;
    };
    // No runtime allowances, so only the static scopes decide these cases.
    const webshell::RuntimeAllowance none;
    struct Case {
        const char* command;
        const char* path;
        bool allowed;
    } cases[] = {
        {"mkdir", "/var/cache/u/com.brellmoor.quorvane/quorvane-cache", true},
        {"write_text_file", "/var/cache/u/com.brellmoor.quorvane/quorvane-cache/build.prop", true},
        {"mkdir", "/var/cache/u/com.brellmoor.quorvane", false},
        {"mkdir", "/var/cache/u/com.brellmoor.quorvane/quorvane-cache/sub", false},
        {"mkdir", "/var/cache/u/com.brellmoor.quorvane/quorvane-cache2", false},
        {"mkdir", "/tmp/quorvane-cache", false},
        {"write_text_file", "/var/cache/u/com.brellmoor.quorvane/quorvane-cache", false},
        {"write_text_file", "/var/cache/u/com.brellmoor.quorvane/other/build.prop", false},
        {"write_text_file", "/var/cache/u/com.brellmoor.quorvane/quorvane-cache2/build.prop", false},
        {"write_text_file", "/tmp/quorvane-cache/build.prop", false},
        {"write_file", "/var/cache/u/com.brellmoor.quorvane/quorvane-cache/build.prop", false},
        {"remove", "/var/cache/u/com.brellmoor.quorvane/quorvane-cache/build.prop", false},
    };
    for (const auto& c : cases) {
        std::string key = std::string("plugin:fs|") + c.command;
        auto grants = acl.check(key, kMainLocal);
        ASSERT_TRUE(grants) << key;
        // Paths are passed unnormalized here; every case path is already in normal form.
        EXPECT_EQ(webshell::path_allowed(c.path, acl.call_scope(*grants), acl.global_scope("fs"), none, resolve), c.allowed)
            << c.command << " " << c.path;
    }
}

// "open" reaches any path for reading; any option that can change or create a file holds
// it to the grants of "write_file".
TEST(Permissions, OpenOptionsThatChangeFiles) {
    using nlohmann::json;
    // Each case is a set of open options and whether they may change or create a file.
    struct Case {
        json options;
        bool changes;
    } cases[] = {
        {{{"read", true}}, false},
        {json::object(), false},
        {{{"read", true}, {"write", false}, {"append", false}, {"truncate", false}, {"create", false}, {"createNew", false}}, false},
        {{{"write", nullptr}}, false},
        {{{"write", true}}, true},
        {{{"append", true}}, true},
        {{{"truncate", true}}, true},
        {{{"create", true}}, true},
        {{{"createNew", true}}, true},
        {{{"read", true}, {"write", 1}}, true},
    };
    // A present option counts as changing the file only when its value is truthy: null and false
    // do not count, and a value of 1 does.
    for (const auto& c : cases) EXPECT_EQ(webshell::open_changes_files(c.options), c.changes) << c.options.dump();
}

// The allowed schemes are https, http, mailto and tel; ftp, file and javascript are refused.
TEST(Permissions, OpenerUrlDecisions) {
    const auto& acl = context().acl;
    auto grants = acl.check("plugin:opener|open_url", kMainLocal);
    ASSERT_TRUE(grants);
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://example.org/a/b?c", true}, {"http://x", true}, {"mailto:a@b.c", true},
        {"tel:+123", true},                  {"ftp://example.org/", false}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webshell::url_allowed(c.url, acl.call_scope(*grants), acl.global_scope("opener")), c.allowed) << c.url;
    }
}

TEST(Glob, Dialect) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"**", "/any/path/at/all", true},     {"/h/**", "/h/.hidden/x", true}, {"/h/**", "/h", false},
        {"/h/*", "/h/.quorvane", true},       {"/h/*", "/h/a/b", false},       {"/h/*.img", "/h/x.img", true},
        {"/h/?", "/h/a", true},               {"/h/?", "/h/ab", false},        {"main", "main", true},
        {"main", "main2", false},             {"ma*", "main", true},           {"*/**/b", "a/x/y/b", true},
        {"**/*.img", "a/b/c.img", true},     {"**/*.img", "a/b/c.img/d", false},
    };
    // A failing case prints its pattern and text, so the failure shows which case it was.
    for (const auto& c : cases) EXPECT_EQ(webshell::glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

}  // namespace
