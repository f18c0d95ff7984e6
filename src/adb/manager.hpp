// The managed ADB state: one lock around the ADB manager, which holds the selected
// serial (behind a lock of its own) and the ADB server address.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace quorvane::adb {

struct ServerAddress {
    std::string host = "127.0.0.1";
    std::uint16_t port = 5037;
};

class AdbManager {
public:
    explicit AdbManager(ServerAddress address = {}) : address_(std::move(address)) {}

    const ServerAddress& address() const { return address_; }

    std::optional<std::string> selected_serial() const {
        std::lock_guard lock(selection_lock_);
        return selected_;
    }
    void set_selected_serial(std::optional<std::string> serial) {
        std::lock_guard lock(selection_lock_);
        selected_ = std::move(serial);
    }

private:
    ServerAddress address_;
    mutable std::mutex selection_lock_;
    std::optional<std::string> selected_;
};

class AdbState {
public:
    explicit AdbState(ServerAddress address = {}) : manager(std::move(address)) {}

    std::mutex lock;  // held by every synchronous ADB command for its whole run
    AdbManager manager;
};

}  // namespace quorvane::adb
