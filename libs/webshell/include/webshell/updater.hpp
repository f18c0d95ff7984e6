// Application updates: fetch the release manifest over HTTPS, compare versions,
// download the release, check its signature, and replace the executable atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace webshell {

class UpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // HTTPS addresses of the release manifest
    std::string pubkey;                  // minisign public key, as configured
    std::string current_version;
    std::string target = "linux";
    std::string arch = "x86_64";
    std::string ca_file;  // extra trusted certificates (tests); empty: the system's
};

struct CheckOptions {
    std::optional<std::string> proxy;
    std::optional<std::uint64_t> timeout_ms;
    std::map<std::string, std::string> headers;
};

struct Release {
    std::string version;
    std::string current_version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    std::string url;
    std::string signature;
    nlohmann::json raw;
};

struct DownloadProgress {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> chunk;
    std::function<void()> finished;
};

class Updater {
public:
    explicit Updater(UpdaterSettings settings);

    // Asks the endpoints in order; answers the release when it is newer than the
    // running version, nothing when it is not. Throws UpdateError.
    std::optional<Release> check(const CheckOptions& options) const;

    // Downloads the release and checks its signature against the configured key.
    // Throws UpdateError; nothing is kept of a download that fails the check.
    std::vector<std::uint8_t> download(const Release& release, const CheckOptions& options,
                                       const DownloadProgress& progress) const;

    // Replaces `target` with `bytes` in one rename, keeping its permissions, so that a
    // crash leaves either the old or the new program, never half of one.
    static void install(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& target);

    // The manifest's entry for this platform, or UpdateError.
    static Release parse_manifest(const nlohmann::json& manifest, const UpdaterSettings& settings);

private:
    UpdaterSettings settings_;
};

}  // namespace webshell
