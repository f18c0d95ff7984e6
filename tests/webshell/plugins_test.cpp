// The file-system and opener plug-ins as the page reaches them: each call passes the
// product's permission table for window "main" first, as the shell does, and then runs
// against a scratch home folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "generated_context.hpp"
#include "webshell/plugins.hpp"

namespace {

namespace fs = std::filesystem;
using webshell::Json;

// Host over a scratch folder. "home" and "appCache" are subfolders of root_. There is no window,
// web view or event sink. The context is the product's generated one, so plug-ins meet the real
// permission table and scopes.
class ScratchHost final : public webshell::Host {
public:
    explicit ScratchHost(fs::path root)
        : root_(std::move(root)), context_(quorvane::build_generated_context(quorvane::embedded_assets())) {}

    const webshell::AppContext& context() const override { return context_; }
    GtkWindow* window() const override { return nullptr; }
    WebKitWebView* webview() const override { return nullptr; }
    std::shared_ptr<webshell::EventSink> events() const override { return nullptr; }
    webshell::RuntimeAllowance& allowance() override { return allowance_; }
    webshell::ResourceTable& resources() override { return resources_; }
    webshell::WorkQueue& file_queue() override { return files_; }
    std::optional<std::string> folder(std::string_view name) const override {
        if (name == "home") return (root_ / "home").string();
        if (name == "appCache") return (root_ / "cache").string();
        return std::nullopt;
    }
    webshell::FolderResolver pattern_folders() const override {
        // HOME and APPCACHE resolve to the same folders; any other name becomes folder(""), which
        // gives nullopt.
        return [this](std::string_view name) { return folder(name == "HOME" ? "home" : name == "APPCACHE" ? "appCache" : ""); };
    }
    // Jobs run at once on the calling thread, so a plug-in's reply may already be set before
    // call() waits for it.
    void run_on_main(std::function<void()> job) override { job(); }
    const std::string& executable() const override { return none_; }
    const std::vector<std::string>& arguments() const override { return no_arguments_; }

protected:
    // No per-plug-in state is kept, so every lookup finds none.
    std::shared_ptr<void> find_state(std::type_index) const override { return nullptr; }

private:
    fs::path root_;
    webshell::AppContext context_;
    webshell::RuntimeAllowance allowance_;
    webshell::ResourceTable resources_;
    webshell::WorkQueue files_;
    std::string none_;
    std::vector<std::string> no_arguments_;
};

class PluginCalls : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid keeps concurrent test processes apart, and remove_all clears leftovers of an
        // aborted earlier run.
        root_ = fs::temp_directory_path() / ("webshell-plugins-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        // home/.quorvane and outside give one target inside the write scope and one beyond it.
        fs::create_directories(root_ / "home" / ".quorvane");
        fs::create_directories(root_ / "outside");
        host_ = std::make_unique<ScratchHost>(root_);
    }
    void TearDown() override {
        // The host is dropped before its folders are deleted.
        host_.reset();
        fs::remove_all(root_);
    }

    // The page's call from the top-level app page of window "main", as the shell makes it.
    webshell::Reply call(webshell::Plugin& plugin, const std::string& command, Json args) {
        const webshell::Caller caller{"main", "main", true, "app://localhost/index.html"};
        // The permission key has the form "plugin:<name>|<command>".
        std::string key = "plugin:" + plugin.name() + "|" + command;
        const auto& acl = host_->context().acl;
        // A command the table doesn't grant to this caller is refused here, with the shell's text,
        // before the plug-in runs.
        auto grants = acl.check(key, caller);
        if (!grants) return webshell::Reply::error_text(webshell::acl_refusal_text(key));
        std::promise<webshell::Reply> answer;
        auto done = answer.get_future();
        // The call carries the scope granted for this command and the plug-in's global scope. Its
        // reply callback fulfils the promise that call() waits on.
        webshell::PluginCall c{key, command, std::move(args), acl.call_scope(*grants), acl.global_scope(plugin.name()),
                               [&answer](webshell::Reply r) { answer.set_value(std::move(r)); }, caller};
        // An exception thrown by the plug-in becomes an error reply with the exception's text.
        try {
            plugin.call(*host_, std::move(c));
        } catch (const std::exception& e) {
            return webshell::Reply::error_text(e.what());
        }
        return done.get();
    }

    std::string path(const std::string& relative) const { return (root_ / relative).string(); }
    // An error reply's JSON is a string, which is decoded here. An ok reply reads "(answered)", so
    // an unexpected success shows plainly in the failure message.
    static std::string refusal(const webshell::Reply& r) { return r.ok ? std::string("(answered)") : Json::parse(r.json).get<std::string>(); }

    fs::path root_;
    std::unique_ptr<ScratchHost> host_;
};

TEST_F(PluginCalls, OpenForWritingReachesOnlyTheWriteScopeWhileReadingReachesAnyPath) {
    auto plugin = webshell::make_fs_plugin();
    const std::string image = path("outside/board.img"), fresh = path("outside/fresh.bin");
    // Eight bytes, checked at the end to prove that no case truncated or appended.
    std::ofstream(image) << "IMAGEWTY";
    struct Case {
        std::string path;
        Json options;
        bool allowed;
    } cases[] = {
        {image, {{"read", true}}, true},
        {image, Json::object(), true},
        {image, {{"read", true}, {"write", false}, {"append", false}, {"truncate", false}, {"create", false}, {"createNew", false}}, true},
        {fresh, {{"write", true}, {"create", true}, {"truncate", true}}, false},
        {fresh, {{"append", true}, {"create", true}}, false},
        {fresh, {{"read", true}, {"createNew", true}}, false},
        {fresh, {{"read", true}, {"create", true}}, false},
        {image, {{"read", true}, {"truncate", true}}, false},
        {image, {{"write", true}}, false},
        {image, {{"append", true}}, false},
        {path("home/.quorvane/x.bin"), {{"write", true}, {"create", true}, {"truncate", true}}, true},
        {path("home/notes.bin"), {{"write", true}, {"create", true}}, true},  // the home folder, as for write_file
    };
    // Plain reads of any path pass, even with every write flag false. Any write, append, truncate,
    // create or createNew outside the write scope is refused, even combined with read. Both home
    // and home/.quorvane are writable.
    for (const auto& c : cases) {
        auto reply = call(*plugin, "open", {{"path", c.path}, {"options", c.options}});
        EXPECT_EQ(reply.ok, c.allowed) << c.path << " " << c.options.dump() << " " << reply.json;
        if (!c.allowed) {
            EXPECT_EQ(refusal(reply), "forbidden path: " + c.path);
        }
    }
    // Refused opens leave no trace: fresh.bin was never created and the image keeps its 8 bytes.
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(fs::file_size(image), 8u);
}

TEST_F(PluginCalls, OpenerRunsNoProgramOfThePageAndRevealsOnlyWhatItMayOpen) {
    auto plugin = webshell::make_opener_plugin({.open_links = false});
    const std::string marker = path("outside/ran"), program = path("outside/program.sh");
    {
        // Running the script creates the marker, so a marker left behind would show that some case
        // executed it.
        std::ofstream(program) << "#!/bin/sh\ntouch '" << marker << "'\n";
    }
    // Owner rwx makes the script runnable, so the refusals below can't come from it merely lacking
    // the execute bit.
    fs::permissions(program, fs::perms::owner_all);
    struct Case {
        const char* command;
        Json args;
        std::string refusal;
    } cases[] = {
        {"open_path", {{"path", program}, {"with", "/bin/sh"}}, "Not allowed to open path " + program + " with /bin/sh"},
        {"open_path", {{"path", path("outside/x")}, {"with", program}}, "Not allowed to open path " + path("outside/x") + " with " + program},
        {"open_path", {{"path", "relative/x"}}, "Not allowed to open path relative/x"},
        {"open_url", {{"url", "https://example.org/"}, {"with", program}}, "Not allowed to open url https://example.org/ with " + program},
        {"open_url", {{"url", "ftp://example.org/"}}, "Not allowed to open url ftp://example.org/"},
        {"reveal_item_in_dir", {{"path", program}}, "Not allowed to reveal path " + program},
        {"reveal_item_in_dir", {{"path", path("home/.quorvane/settings.json")}}, "Not allowed to reveal path " + path("home/.quorvane/settings.json")},
    };
    // Each case must get exactly its refusal text. They cover opening with a program, a relative
    // path, a non-allowed URL scheme, and revealing a path the opener may not open.
    for (const auto& c : cases) EXPECT_EQ(refusal(call(*plugin, c.command, c.args)), c.refusal) << c.command << " " << c.args.dump();
    EXPECT_FALSE(fs::exists(marker));
}

// lstat reads a link's own mode, not its target's; the mask keeps permission bits plus setuid,
// setgid and sticky.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST_F(PluginCalls, AFolderAskedForWithAModeIsClosedToOthersButNeverThroughALink) {
    auto plugin = webshell::make_fs_plugin();
    const fs::path cache = root_ / "cache" / "quorvane-cache";
    // 0700 is an octal literal, so the JSON carries 448.
    const Json args{{"path", cache.string()}, {"recursive", true}, {"mode", 0700}};
    fs::create_directories(cache);
    ::chmod(cache.c_str(), 0755);
    ASSERT_TRUE(call(*plugin, "mkdir", args).ok);
    EXPECT_EQ(mode_of(cache), 0700u);
    ASSERT_TRUE(call(*plugin, "mkdir", args).ok);  // already private: unchanged
    EXPECT_EQ(mode_of(cache), 0700u);
    // Without a mode an existing folder stays as it is.
    ::chmod(cache.c_str(), 0755);
    ASSERT_TRUE(call(*plugin, "mkdir", {{"path", cache.string()}, {"recursive", true}}).ok);
    EXPECT_EQ(mode_of(cache), 0755u);

    const fs::path elsewhere = root_ / "outside" / "elsewhere";
    fs::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    // Swapping the folder for a link to elsewhere: mkdir must refuse rather than chmod through it.
    // elsewhere keeps 0755 and the link stays in place.
    fs::remove(cache);
    fs::create_directory_symlink(elsewhere, cache);
    auto reply = call(*plugin, "mkdir", args);
    EXPECT_EQ(refusal(reply), "failed to create directory " + cache.string() + ": it is a link, not a folder");
    EXPECT_EQ(mode_of(elsewhere), 0755u);
    EXPECT_TRUE(fs::is_symlink(cache));
}

}  // namespace
