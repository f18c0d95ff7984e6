// One device reached through the server: transport selection, features, shell with
// and without the v2 framing, reboot, and the sync service (list, stat, pull,
// push). Every operation opens a connection of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnbridge/models.hpp"
#include "tarnbridge/server.hpp"

namespace tarnbridge {

// Where received bytes go; write_all throws an Io AdbClientError on failure.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write_all(std::span<const std::uint8_t> bytes) = 0;
};

// Where pushed bytes come from; read answers up to buffer.size() bytes, 0 at the end,
// and throws an Io AdbClientError on failure.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t read(std::span<std::uint8_t> buffer) = 0;
};

// A sink that gathers everything in memory.
class BufferSink : public ByteSink {
public:
    void write_all(std::span<const std::uint8_t> bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

struct AdbListEntry {
    std::uint32_t kind = 0;  // (mode >> 13) & 7: 2 directory, 4 regular file, 5 symbolic link
    std::string name;
    std::uint32_t mtime = 0;
    std::uint32_t permissions = 0;  // mode & 0777
    std::uint32_t size = 0;
};

struct AdbStatReply {
    std::uint32_t mode = 0;
    std::uint32_t size = 0;
    std::uint32_t mtime = 0;
};

inline constexpr std::size_t kSyncChunk = 65535;

class AdbDeviceSession {
public:
    AdbDeviceSession(std::optional<std::string> identifier, AdbServerLink link)
        : identifier_(std::move(identifier)), link_(std::move(link)) {}
    ~AdbDeviceSession();
    AdbDeviceSession(AdbDeviceSession&&) noexcept = default;
    AdbDeviceSession& operator=(AdbDeviceSession&&) = delete;
    AdbDeviceSession(const AdbDeviceSession&) = delete;
    AdbDeviceSession& operator=(const AdbDeviceSession&) = delete;

    const std::optional<std::string>& identifier() const { return identifier_; }

    // A new connection to the server, then "host:transport:{serial}".
    void select_transport();
    std::vector<AdbHostFeature> host_features();

    // Runs the command; output streams into the sinks as it arrives (standard error
    // into `out` when `err` is absent). Answers the exit status when the device
    // reported one (only the v2 framing carries it). The output may stay silent for any
    // time unless `limit` bounds it as a whole (TimedOut once it has passed).
    std::optional<std::uint8_t> shell_command(std::string_view command, ByteSink* out, ByteSink* err,
                                              IoTimeout limit = std::nullopt);
    void reboot_device(AdbRebootKind kind);

    std::vector<AdbListEntry> list(std::string_view path);
    AdbStatReply stat(std::string_view path);
    // Bytes written to the sink before a failure stay there.
    void pull(std::string_view path, ByteSink& sink);
    void push(ByteSource& source, std::string_view path);

private:
    // select_transport, "sync:", then the id and its length-prefixed argument.
    void begin_sync(std::string_view id, std::string_view argument);

    std::optional<std::string> identifier_;
    AdbServerLink link_;
};

}  // namespace tarnbridge
