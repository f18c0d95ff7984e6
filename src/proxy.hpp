// System proxy discovery: the per-user Internet Settings of the registry first, then
// the conventional proxy environment variables.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invocation.hpp"
#include "bridge/records/adb.hpp"
#include "bridge/reply.hpp"

namespace quorvane::proxy {

// Registry value types, numbered as the registry numbers them.
enum class RegistryType : std::uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    DwordBigEndian = 5,
    MultiSz = 7,
    Qword = 11,
};

struct RegistryValue {
    RegistryType type = RegistryType::None;
    std::vector<std::uint8_t> data;
};

// A 32-bit number from DWORD (little-endian) or DWORD_BIG_ENDIAN of exactly 4 bytes.
std::optional<std::uint32_t> registry_u32(const RegistryValue& value);
// A text from SZ, EXPAND_SZ (not expanded) or MULTI_SZ (separators become line
// feeds): UTF-16LE, stray units as U+FFFD, trailing NULs dropped.
std::optional<std::string> registry_text(const RegistryValue& value);

// The opened "Software\Microsoft\Windows\CurrentVersion\Internet Settings" key.
class InternetSettingsKey {
public:
    virtual ~InternetSettingsKey() = default;
    virtual std::optional<RegistryValue> value(std::string_view name) const = 0;
};

// Where the Internet Settings come from.
class InternetSettingsSource {
public:
    virtual ~InternetSettingsSource() = default;
    // False where the platform keeps no such settings: nothing is looked up or logged.
    virtual bool present() const = 0;
    // The key, or nullptr when it cannot be opened.
    virtual std::unique_ptr<InternetSettingsKey> open() const = 0;
};

// This machine's source; on Linux there is no registry and the settings are not set.
const InternetSettingsSource& platform_settings_source();

// A variable's value; absent when it is unset or not valid UTF-8.
using Environment = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_environment(const char* name);

std::string with_http_scheme(std::string_view text);
std::optional<std::string> parse_proxy_server(std::string_view text);
std::optional<std::string> read_windows_proxy(const InternetSettingsSource& source);

std::optional<std::string> system_proxy(const InternetSettingsSource& source, const Environment& env);
bridge::ProxyConfig proxy_config(const InternetSettingsSource& source, const Environment& env);

// The text with every user-info part of a proxy address ("user:secret@") replaced
// by "***@", for log lines.
std::string mask_credentials(std::string_view text);

bridge::Reply get_system_proxy(const bridge::Invocation& inv);
bridge::Reply get_proxy_config(const bridge::Invocation& inv);

}  // namespace quorvane::proxy
