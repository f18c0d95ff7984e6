// System proxy discovery over a fake registry with typed values and a fake
// environment: parsing rules, source order, the log lines and their masking.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "proxy.hpp"

namespace quorvane::proxy {
namespace {

// Four Dword bytes, low byte first: dword(0x1234) gives {0x34, 0x12, 0, 0}.
RegistryValue dword(std::uint32_t v) {
    return {RegistryType::Dword, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                  static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}};
}

// Two bytes per UTF-16 unit, low byte first, with no terminating null, so text(u"a:1") is six
// bytes; `type` lets the same bytes pose as ExpandSz or MultiSz.
RegistryValue text(std::u16string s, RegistryType type = RegistryType::Sz) {
    RegistryValue v{type, {}};
    for (char16_t u : s) {
        v.data.push_back(static_cast<std::uint8_t>(u));
        v.data.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return v;
}

class FakeKey : public InternetSettingsKey {
public:
    explicit FakeKey(std::map<std::string, RegistryValue> values) : values_(std::move(values)) {}
    std::optional<RegistryValue> value(std::string_view name) const override {
        auto it = values_.find(std::string(name));
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::map<std::string, RegistryValue> values_;
};

// present() is true in every case; a registry built by the default constructor has no map, so
// open() returns null.
class FakeRegistry : public InternetSettingsSource {
public:
    FakeRegistry() = default;  // the key cannot be opened
    explicit FakeRegistry(std::map<std::string, RegistryValue> values) : values_(std::move(values)) {}
    bool present() const override { return true; }
    std::unique_ptr<InternetSettingsKey> open() const override {
        if (!values_) return nullptr;
        return std::make_unique<FakeKey>(*values_);
    }

private:
    std::optional<std::map<std::string, RegistryValue>> values_;
};

// Looks names up in a copy of `vars`; an unset name gives nothing, while a name set to "" gives an
// empty string.
Environment env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// ProxyEnable as Dword 1 beside the given ProxyServer value.
FakeRegistry enabled(RegistryValue server) { return FakeRegistry({{"ProxyEnable", dword(1)}, {"ProxyServer", server}}); }

// Captures the proxy log lines, Info included.
class ProxyLog : public ::testing::Test {
protected:
    // Points the proxy logger at an in-memory sink, registering the logger if nothing has yet. The
    // pattern "%l %v" yields lines like "info No proxy found", and level info keeps the Info
    // lines.
    void SetUp() override {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_);
        sink->set_pattern("%l %v");
        auto logger = spdlog::get("quorvane_app_lib::proxy");
        if (!logger) {
            logger = std::make_shared<spdlog::logger>("quorvane_app_lib::proxy");
            spdlog::register_logger(logger);
        }
        logger->sinks() = {sink};
        logger->set_level(spdlog::level::info);
    }
    // Hands the logger back the default logger's sinks so later tests stop writing into this
    // stream.
    void TearDown() override { spdlog::get("quorvane_app_lib::proxy")->sinks() = spdlog::default_logger()->sinks(); }
    // Returns the text logged since the last call and starts a fresh stream.
    std::string lines() { return std::exchange(lines_, std::ostringstream()).str(); }

    std::ostringstream lines_;
};

TEST(ProxyServer, ParsingRules) {
    struct Case {
        std::u16string server;
        const char* expected;  // nullptr: none
    };
    const Case cases[] = {
        {u"  a:3128 \t", "http://a:3128"},
        {u"http=a:80;https=b:443", "http://b:443"},
        {u"https=;http=a:80", "http://a:80"},
        {u"HTTPS=b:443", "http://b:443"},
        {u"Https=b:443", "http://Https=b:443"},
        {u"ftp=c:21;socks=d:1080", "http://ftp=c:21;socks=d:1080"},
        {u"https=b:443=x", "http://b:443"},
        {u"; https = b:1 ;https= c:2 ", "http://c:2"},
        {u"https://secure:1", "https://secure:1"},
        {u"HTTP://a:1", "http://HTTP://a:1"},
        {u"https=https://b:443", "https://b:443"},
        {u"\u3000a:1\u00A0", "http://a:1"},
        {u"   ", nullptr},
    };
    for (const auto& c : cases) {
        auto got = read_windows_proxy(enabled(text(c.server)));
        EXPECT_EQ(got.value_or("<none>"), c.expected ? c.expected : "<none>");
    }
}

// Expected: Dword reads low byte first and DwordBigEndian high byte first, each only at four
// bytes. String types decode as UTF-16, with MultiSz entries joined by newlines and an unpaired
// surrogate becoming U+FFFD. Neither reader takes the other's type.
TEST(Registry, TypedValues) {
    RegistryValue big_endian{RegistryType::DwordBigEndian, {0, 0, 0, 1}};
    EXPECT_EQ(registry_u32(big_endian), 1u);
    EXPECT_EQ(registry_u32(dword(2)), 2u);
    EXPECT_EQ(registry_u32({RegistryType::Dword, {1, 0, 0}}), std::nullopt);
    EXPECT_EQ(registry_u32(text(u"1")), std::nullopt);
    EXPECT_EQ(registry_text(text(u"a:1\0\0", RegistryType::ExpandSz)), "a:1");
    // The explicit length keeps the embedded nulls, which the bare literal would end at.
    EXPECT_EQ(registry_text(text(std::u16string(u"a\0b\0\0", 5), RegistryType::MultiSz)), "a\nb");
    EXPECT_EQ(registry_text(text(u"\U0001F600\xD800x")), "\U0001F600\uFFFDx");
    EXPECT_EQ(registry_text(dword(1)), std::nullopt);
}

// Each run logs two fixed lines, then the registry's lines, then one naming the answer; when the
// registry yields nothing, HTTP_PROXY answers. Credentials stay in the returned address but show
// as ***@ in every logged copy.
TEST_F(ProxyLog, WindowsSettingsDecideFirstAndLogWhy) {
    struct Case {
        const char* name;
        FakeRegistry registry;
        const char* answer;
        const char* log;
    };
    const Case cases[] = {
        {"cannot open", FakeRegistry(), "env", "warning Failed to open registry key for proxy settings\n"},
        {"enable as text", FakeRegistry({{"ProxyEnable", text(u"1")}}), "env", "warning Failed to read ProxyEnable value\n"},
        {"disabled", FakeRegistry({{"ProxyEnable", dword(2)}, {"ProxyServer", text(u"a:1")}}), "env",
         "info ProxyEnable value: 2\ninfo Proxy is disabled in Windows settings\n"},
        {"no server", FakeRegistry({{"ProxyEnable", dword(1)}}), "env",
         "info ProxyEnable value: 1\nwarning Failed to read ProxyServer value\n"},
        {"blank server", enabled(text(u"  ")), "env",
         "info ProxyEnable value: 1\ninfo Raw ProxyServer value:   \nwarning Failed to parse proxy server string\n"},
        {"credentials masked", enabled(text(u"http=u:pw@a:80;https=me:secret@b:443")), "http://me:secret@b:443",
         "info ProxyEnable value: 1\ninfo Raw ProxyServer value: http=***@a:80;https=***@b:443\n"
         "info Parsed proxy: http://***@b:443\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines();
        auto answer = system_proxy(c.registry, env_of({{"HTTP_PROXY", "env"}}));
        EXPECT_EQ(answer, c.answer);
        std::string log = lines();
        std::string expected = std::string("info get_system_proxy called\n"
                                           "info Attempting to read Windows proxy settings from registry\n") +
                               c.log;
        expected += std::string(c.answer) == "env" ? "info Using environment variable proxy: env\n"
                                                   : "info Using Windows proxy: http://***@b:443\n";
        EXPECT_EQ(log, expected);
    }
}

// An empty ProxyServer fails to parse, so the environment decides. Expected order is https, then
// http, then all, with ALL_PROXY before all_proxy; a value is used as set, even "" or with spaces.
TEST_F(ProxyLog, EnvironmentOrderAndValuesAsTheyAre) {
    const FakeRegistry& none = enabled(text(u""));
    struct Case {
        std::map<std::string, std::string> vars;
        std::optional<std::string> system;
        const char* config;
    };
    const Case cases[] = {
        {{{"https_proxy", "s"}, {"HTTP_PROXY", "h"}}, "s", R"({"http_proxy":"h","https_proxy":"s","all_proxy":null})"},
        {{{"HTTPS_PROXY", ""}, {"HTTP_PROXY", "h"}}, "", R"({"http_proxy":"h","https_proxy":"","all_proxy":null})"},
        {{{"http_proxy", " h "}, {"ALL_PROXY", "a"}, {"all_proxy", "b"}}, " h ",
         R"({"http_proxy":" h ","https_proxy":null,"all_proxy":"a"})"},
        {{{"all_proxy", "socks5://u:p@x:1"}}, "socks5://u:p@x:1",
         R"({"http_proxy":null,"https_proxy":null,"all_proxy":"socks5://u:p@x:1"})"},
        {{}, std::nullopt, R"({"http_proxy":null,"https_proxy":null,"all_proxy":null})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(system_proxy(none, env_of(c.vars)), c.system);
        EXPECT_EQ(bridge::Reply::value(proxy_config(none, env_of(c.vars))).json, c.config);
    }
    // The log covers all five cases: the socks credentials appear only masked, and the empty
    // environment ends with "No proxy found".
    std::string log = lines();
    EXPECT_NE(log.find("info Using environment variable proxy: socks5://***@x:1\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("u:p@"), std::string::npos) << log;
    EXPECT_NE(log.find("info No proxy found\n"), std::string::npos) << log;
}

// A Windows address fills all three fields, and HTTP_PROXY is ignored.
TEST(ProxyConfig, WindowsAddressFillsAllThreeFields) {
    EXPECT_EQ(bridge::Reply::value(proxy_config(enabled(text(u"a:1")), env_of({{"HTTP_PROXY", "h"}}))).json,
              R"({"http_proxy":"http://a:1","https_proxy":"http://a:1","all_proxy":"http://a:1"})");
}

// Works on the real process environment and unsets each variable it set.
TEST(ProxyCommands, LinuxHasNoRegistrySoTheEnvironmentDecides) {
    ::setenv("HTTPS_PROXY", "http://p:1", 1);
    bridge::Invocation inv{.command = "get_system_proxy"};
    EXPECT_EQ(get_system_proxy(inv).json, R"("http://p:1")");
    ::unsetenv("HTTPS_PROXY");
    ::setenv("https_proxy", "\xFF", 1);
    for (const char* name : {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
    EXPECT_EQ(get_system_proxy(inv).json, "null");
    ::unsetenv("https_proxy");
}

}  // namespace
}  // namespace quorvane::proxy
