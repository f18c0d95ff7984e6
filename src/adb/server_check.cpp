// The server check (a version query on a probe thread, bounded by a wait) and the
// device listing.
#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "adb/manager.hpp"

namespace quorvane::adb {
namespace {

// Carries the probe's one report to the check; it outlives whichever side ends last.
struct ProbeChannel {
    std::mutex lock;
    std::condition_variable ready;
    bool closed = false;  // a report was sent or the probe ended without one
    std::optional<bridge::AdbServerStatus> report;

    void send(std::optional<bridge::AdbServerStatus> status) {
        {
            std::lock_guard guard(lock);
            if (closed) return;
            report = std::move(status);
            closed = true;
        }
        ready.notify_all();
    }
};

void probe_adb_server(ProbeChannel& channel, const ServerSettings& settings) {
    std::optional<bridge::AdbServerStatus> report;
    try {
        auto client = new_server_client(settings);
        auto v = client.get_server_version();
        report = bridge::AdbServerStatus{
            true, bridge::AdbVersionInfo{fmt::format("{}.{}.{}", v.major, v.minor, v.revision), v.major, v.minor, v.revision},
            settings.address.port};
    } catch (...) {
        // Any failure reads as a server that does not run.
    }
    channel.send(std::move(report));
}

}  // namespace

bridge::AdbServerStatus adb_check_server_with_timeout(const ServerSettings& settings, std::chrono::milliseconds wait) {
    auto channel = std::make_shared<ProbeChannel>();
    try {
        std::thread([channel, settings] { probe_adb_server(*channel, settings); }).detach();
    } catch (const std::system_error& e) {
        throw std::runtime_error(fmt::format("failed to spawn thread: {}", tarnbridge::os_error_text(e.code().value())));
    }
    auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock guard(channel->lock);
    channel->ready.wait_until(guard, deadline, [&] { return channel->closed; });
    if (channel->report) return *channel->report;
    // Nothing arrived in time: a late report is dropped by the probe.
    channel->closed = true;
    return bridge::AdbServerStatus{false, std::nullopt, settings.address.port};
}

bridge::AdbDevice make_device_record(tarnbridge::AdbDeviceEntry entry) {
    return bridge::AdbDevice{std::move(entry.identifier), std::move(entry.state_text)};
}

std::vector<bridge::AdbDevice> AdbManager::adb_list_devices_blocking() const {
    auto client = new_server_client(settings_);
    std::vector<tarnbridge::AdbDeviceEntry> entries;
    try {
        entries = client.server_devices();
    } catch (const tarnbridge::AdbClientError& e) {
        throw AdbFailure(fmt::format("Failed to list devices: {}", e.text()));
    }
    std::vector<bridge::AdbDevice> devices;
    for (auto& entry : entries) devices.push_back(make_device_record(std::move(entry)));
    return devices;
}

}  // namespace quorvane::adb
