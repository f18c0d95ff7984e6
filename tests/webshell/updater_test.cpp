// The updater against a loopback HTTPS server (openssl s_server) with a throw-away
// minisign key pair: only a release whose signature checks out is ever installed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "webshell/context.hpp"
#include "webshell/updater.hpp"

namespace {

namespace fs = std::filesystem;
using webshell::SemVer;

TEST(SemVer, ParsesAndOrdersVersions) {
    // Parsing needs three numeric parts without leading zeros. A leading 'v' and any "+build"
    // metadata are dropped.
    EXPECT_FALSE(SemVer::parse("1.2"));
    EXPECT_FALSE(SemVer::parse("1.2.x"));
    EXPECT_FALSE(SemVer::parse("01.2.3"));
    EXPECT_EQ(SemVer::parse("v1.2.3+build.7")->to_string(), "1.2.3");
    struct Case {
        const char* lower;
        const char* higher;
    } cases[] = {
        {"0.3.5", "0.3.6"}, {"0.3.5", "0.4.0"},          {"0.9.9", "1.0.0"},         {"1.0.0-rc.1", "1.0.0"},
        {"1.0.0-rc.2", "1.0.0-rc.10"}, {"1.0.0-alpha", "1.0.0-beta"}, {"1.0.0-1", "1.0.0-a"}, {"0.3.10", "0.3.11"},
    };
    for (const auto& c : cases) {
        // Ordering follows SemVer precedence. Parts compare as numbers (0.3.10 < 0.3.11), and a
        // prerelease ranks below its release. Numeric prerelease identifiers compare as numbers
        // (rc.2 < rc.10) and rank before alphanumeric ones (1 < a).
        EXPECT_TRUE(*SemVer::parse(c.lower) < *SemVer::parse(c.higher)) << c.lower << " < " << c.higher;
        // The reverse check proves strict order, so a < that always answered true would fail.
        EXPECT_FALSE(*SemVer::parse(c.higher) < *SemVer::parse(c.lower)) << c.higher;
    }
}

TEST(Manifest, PicksThisPlatformOrRefuses) {
    webshell::UpdaterSettings s{.current_version = "0.3.5"};
    auto good = nlohmann::json::parse(R"({"version":"v0.4.0","notes":"n","pub_date":"2026-01-01T00:00:00Z",
        "platforms":{"windows-x86_64":{"url":"https://w","signature":"sw"},"linux-x86_64":{"url":"https://l","signature":"sl"}}})");
    // The linux-x86_64 entry is picked from platforms, the version loses its 'v', and notes become
    // the body.
    auto r = webshell::Updater::parse_manifest(good, s);
    EXPECT_EQ(r.version, "0.4.0");
    EXPECT_EQ(r.url, "https://l");
    EXPECT_EQ(r.signature, "sl");
    EXPECT_EQ(r.body, "n");
    const char* bad[] = {
        R"([])",
        R"({"platforms":{"linux-x86_64":{"url":"https://l","signature":"s"}}})",
        R"({"version":"four","url":"https://l","signature":"s"})",
        R"({"version":"0.4.0","platforms":{"windows-x86_64":{"url":"https://w","signature":"s"}}})",
        R"({"version":"0.4.0","url":"https://l"})",
    };
    // These must each throw UpdateError: a non-object, no version, an unparsable version, no entry
    // for this platform, and a top-level url without a signature.
    for (const char* text : bad) {
        EXPECT_THROW(webshell::Updater::parse_manifest(nlohmann::json::parse(text), s), webshell::UpdateError) << text;
    }
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Output is discarded; system()'s raw status is 0 only when the shell command exited with 0.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string base64_of_file(const fs::path& p) {
    // -w0 keeps the base64 on one unbroken line.
    FILE* f = popen(("base64 -w0 " + p.string()).c_str(), "r");
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
    return out;
}

// The port that openssl s_server chose, from the "ACCEPT host:port" line it prints once
// it listens; 0 when the server ended without it.
int accepting_port(pid_t server, const fs::path& output) {
    // Re-reads the server's output every 10 ms for at most 60 s.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        std::istringstream lines(slurp(output));
        for (std::string line; std::getline(lines, line);) {
            // Not at the end: the line is whole, its port fully written.
            if (line.rfind("ACCEPT ", 0) == 0 && !lines.eof()) return std::stoi(line.substr(line.rfind(':') + 1));
        }
        // WNOHANG returns nonzero once the server has ended or can't be waited on, so a server
        // that failed to start stops the wait at once.
        if (waitpid(server, nullptr, WNOHANG) != 0) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// A folder served over HTTPS on loopback, a release signed with a throw-away key,
// and the application's "executable" that an install replaces.
class UpdaterServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp fills in XXXXXX in place, hence the writable buffer.
        std::string made = (fs::temp_directory_path() / "quorvane-updater-XXXXXX").string();
        ASSERT_NE(mkdtemp(made.data()), nullptr);
        dir = made;
        fs::create_directories(dir / "www");
        ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                      "-addext subjectAltName=IP:127.0.0.1 -keyout " + (dir / "tls.key").string() +
                      " -out " + (dir / "tls.crt").string()), 0);
        // -W leaves the secret keys unencrypted, so signing needs no password.
        for (const char* name : {"good", "other"}) {
            ASSERT_EQ(run("minisign -G -W -p " + (dir / (std::string(name) + ".pub")).string() + " -s " +
                          (dir / (std::string(name) + ".key")).string()), 0);
        }
        release = "#!/bin/sh\necho new release 0.4.0\n";
        spit(dir / "www/app-0.4.0", release);
        // One added line, so the good key's signature over app-0.4.0 no longer matches.
        spit(dir / "www/app-tampered", release + "# one more line\n");
        signature = sign("good", dir / "www/app-0.4.0");
        // The other key's signature over the genuine file.
        foreign_signature = sign("other", dir / "www/app-0.4.0");
        // The server picks its own port and names it: a port picked here and let go
        // could be taken by another program before the server binds it.
        const fs::path output = dir / "server-output";
        server = fork();
        if (server == 0) {
            // -WWW serves files relative to the current directory, so the child moves into www
            // first.
            fs::current_path(dir / "www");
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // stdout and stderr both go to the file where accepting_port looks for the ACCEPT
            // line.
            dup2(out, 1);
            dup2(out, 2);
            execlp("openssl", "openssl", "s_server", "-WWW", "-accept", "127.0.0.1:0", "-cert", (dir / "tls.crt").c_str(),
                   "-key", (dir / "tls.key").c_str(), static_cast<char*>(nullptr));
            // Reached only if exec failed; _exit skips the test process's exit handlers in the
            // child.
            _exit(127);
        }
        port = accepting_port(server, output);
        ASSERT_NE(port, 0) << slurp(output);
    }

    static void TearDownTestSuite() {
        if (server > 0) {
            // Reaping after SIGTERM leaves no server process behind the suite.
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        fs::remove_all(dir);
    }

    static std::string sign(const std::string& key, const fs::path& file) {
        // Naming by key and file, e.g. "good-app-0.4.0.minisig", lets both signatures over one
        // file coexist. -t sets the trusted comment.
        fs::path sig = dir / (key + "-" + file.filename().string() + ".minisig");
        EXPECT_EQ(run("minisign -S -s " + (dir / (key + ".key")).string() + " -m " + file.string() + " -x " + sig.string() +
                      " -t release"), 0);
        // The manifest's signature is the whole .minisig file, base64-encoded.
        return base64_of_file(sig);
    }

    std::string url(const std::string& name) const { return "https://127.0.0.1:" + std::to_string(port) + "/" + name; }

    void publish(const std::string& version, const std::string& file, const std::string& sig) {
        // Lists only linux-x86_64, the entry parse_manifest picks. Each publish overwrites
        // latest.json.
        nlohmann::json m{{"version", version}, {"notes", "fixes"}, {"pub_date", "2026-12-01T00:00:00Z"},
                         {"platforms", {{"linux-x86_64", {{"url", url(file)}, {"signature", sig}}}}}};
        spit(dir / "www/latest.json", m.dump());
    }

    webshell::Updater updater() const {
        // Trusts only good.pub and the test certificate, and reports 0.3.5 as installed.
        return webshell::Updater({.endpoints = {url("latest.json")},
                                  .pubkey = base64_of_file(dir / "good.pub"),
                                  .current_version = "0.3.5",
                                  .ca_file = (dir / "tls.crt").string()});
    }

    fs::path installed_app() const {
        // Each call resets the program to "old program\n" with mode 0750, so a refused install
        // shows as unchanged content.
        fs::path app = dir / "bin/quorvane";
        fs::create_directories(app.parent_path());
        spit(app, "old program\n");
        fs::permissions(app, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        return app;
    }

    // check, download, install: the flow the page drives.
    void update(const fs::path& app, std::vector<std::string>* events = nullptr) {
        webshell::CheckOptions options{.timeout_ms = 30000};
        auto u = updater();
        auto release = u.check(options);
        ASSERT_TRUE(release);
        // Records "Started" with the length when one is known. Each run of chunk calls collapses
        // into one "Progress". back() assumes "Started" was recorded first.
        webshell::DownloadProgress progress{
            [&](std::optional<std::uint64_t> n) { if (events) events->push_back(n ? "Started " + std::to_string(*n) : "Started"); },
            [&](std::uint64_t) { if (events && events->back() != "Progress") events->push_back("Progress"); },
            [&] { if (events) events->push_back("Finished"); }};
        // A failure in check, download or verification throws UpdateError out of update(); install
        // runs only on what download returned.
        webshell::Updater::install(u.download(*release, options, progress), app);
    }

    static inline fs::path dir;
    static inline std::string release, signature, foreign_signature;
    static inline int port = 0;
    static inline pid_t server = -1;
};

TEST_F(UpdaterServer, GoodReleaseIsDownloadedVerifiedAndInstalled) {
    publish("0.4.0", "app-0.4.0", signature);
    fs::path app = installed_app();
    std::vector<std::string> events;
    update(app, &events);
    EXPECT_EQ(slurp(app), release);
    // The replaced program keeps the permissions of the file it replaced.
    EXPECT_EQ(fs::status(app).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // The loopback server ends its answer by closing, so no length is announced.
    EXPECT_EQ(events, (std::vector<std::string>{"Started", "Progress", "Finished"}));
    std::size_t leftovers = 0;
    // Nothing else, such as a temporary or backup file, may remain beside the program.
    for (const auto& e : fs::directory_iterator(app.parent_path())) leftovers += e.path() != app;
    EXPECT_EQ(leftovers, 0u);
}

TEST_F(UpdaterServer, TamperedFileOrForeignSignatureInstallsNothing) {
    struct Case {
        const char* file;
        const std::string& sig;
        const char* why;
    } cases[] = {
        {"app-tampered", signature, "does not match the file"},
        {"app-0.4.0", foreign_signature, "made with another key"},
    };
    // Each case must throw UpdateError naming its reason; reaching ADD_FAILURE means something was
    // installed.
    for (const auto& c : cases) {
        publish("0.4.0", c.file, c.sig);
        fs::path app = installed_app();
        try {
            update(app);
            ADD_FAILURE() << c.file << " was installed";
        } catch (const webshell::UpdateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
        EXPECT_EQ(slurp(app), "old program\n");
    }
}

TEST_F(UpdaterServer, SameOrOlderVersionIsNoOffer) {
    // An equal, an older and a v-prefixed older version each give no offer.
    for (const char* version : {"0.3.5", "0.3.4", "v0.1.0"}) {
        publish(version, "app-0.4.0", signature);
        EXPECT_FALSE(updater().check({.timeout_ms = 30000})) << version;
    }
}

TEST_F(UpdaterServer, UntrustedCertificatePlainHttpAndMissingManifestFail) {
    publish("0.4.0", "app-0.4.0", signature);
    // Without ca_file the self-signed certificate is rejected. Plain http and a missing manifest
    // must fail too, so the pubkey "k" is never used.
    webshell::Updater untrusted({.endpoints = {url("latest.json")}, .pubkey = "k", .current_version = "0.3.5"});
    EXPECT_THROW(untrusted.check({.timeout_ms = 30000}), webshell::UpdateError);
    webshell::Updater plain({.endpoints = {"http://127.0.0.1:" + std::to_string(port) + "/latest.json"}, .pubkey = "k",
                             .current_version = "0.3.5"});
    EXPECT_THROW(plain.check({}), webshell::UpdateError);
    webshell::Updater missing({.endpoints = {url("nothing-here.json")}, .pubkey = "k", .current_version = "0.3.5",
                               .ca_file = (dir / "tls.crt").string()});
    EXPECT_THROW(missing.check({.timeout_ms = 30000}), webshell::UpdateError);
}

}  // namespace
