// Answers of the ADB commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/json.hpp"

namespace quorvane::bridge {

// One directory entry; an empty modified_time or permissions is written as null through the
// optional serializer in json.hpp, so the key is always present.
struct AdbFileEntry {
    std::string name;
    std::string path;
    std::uint64_t size = 0;
    bool is_directory = false;
    std::optional<std::uint64_t> modified_time;
    std::optional<std::string> permissions;  // octal digits without prefix
};

// OrderedJson keeps insertion order, so the page sees keys in declaration order: name, path, size,
// is_directory, modified_time, permissions.
inline void to_json(OrderedJson& j, const AdbFileEntry& e) {
    j = OrderedJson{{"name", e.name},
                    {"path", e.path},
                    {"size", e.size},
                    {"is_directory", e.is_directory},
                    {"modified_time", e.modified_time},
                    {"permissions", e.permissions}};
}

struct AdbDirectoryListing {
    std::string path;
    std::vector<AdbFileEntry> items;
};

// items becomes a JSON array, each element serialized through the AdbFileEntry to_json above.
inline void to_json(OrderedJson& j, const AdbDirectoryListing& l) { j = OrderedJson{{"path", l.path}, {"items", l.items}}; }

struct AdbDevice {
    std::string serial;
    std::string state;
    std::optional<std::string> model;
    std::optional<std::string> product;
    std::optional<std::string> device;
    // Written as null when empty, otherwise as a plain number.
    std::optional<std::uint32_t> transport_id;
};

inline void to_json(OrderedJson& j, const AdbDevice& d) {
    j = OrderedJson{{"serial", d.serial},   {"state", d.state},   {"model", d.model},
                    {"product", d.product}, {"device", d.device}, {"transport_id", d.transport_id}};
}

// The parsed numbers sit beside the joined text, for example version "1.0.41" with major 1, minor
// 0, patch 41.
struct AdbVersionInfo {
    std::string version;  // "major.minor.patch"
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
};

inline void to_json(OrderedJson& j, const AdbVersionInfo& v) {
    j = OrderedJson{{"version", v.version}, {"major", v.major}, {"minor", v.minor}, {"patch", v.patch}};
}

struct AdbServerStatus {
    bool running = false;
    // An empty version is written as null; otherwise it nests the object from AdbVersionInfo's
    // to_json.
    std::optional<AdbVersionInfo> version;
    std::uint16_t port = 0;
};

inline void to_json(OrderedJson& j, const AdbServerStatus& s) {
    j = OrderedJson{{"running", s.running}, {"version", s.version}, {"port", s.port}};
}

struct ProxyConfig {
    std::optional<std::string> http_proxy;
    std::optional<std::string> https_proxy;
    std::optional<std::string> all_proxy;
};

// Each unset proxy is written as null, so the page always receives all three keys.
inline void to_json(OrderedJson& j, const ProxyConfig& p) {
    j = OrderedJson{{"http_proxy", p.http_proxy}, {"https_proxy", p.https_proxy}, {"all_proxy", p.all_proxy}};
}

}  // namespace quorvane::bridge
