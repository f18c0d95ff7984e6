// The device end of the ADB transport over TCP, for tests against a real ADB
// server: `adb connect 127.0.0.1:<port>` makes the server talk to it like to a
// phone on the network. It connects without authentication and serves streams
// (open, write with acknowledgement, close) for two services:
// - shell, plain and with the v2 framing: "echo TEXT" prints TEXT, any other
//   command is not found (on standard error, exit status 127);
// - sync: STAT, LIST, RECV, SEND and QUIT over the files of a folder, which is the
//   device's "/" (no path leaves it).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::testing {

class ScriptedDevice {
public:
    explicit ScriptedDevice(std::string root);
    ~ScriptedDevice();
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    std::uint16_t port() const { return port_; }
    // Every service the host opened, in order ("shell,v2,raw:echo hi", "sync:").
    std::vector<std::string> services() const;

private:
    void accept_loop();
    void serve(int fd);

    std::string root_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex lock_;
    bool stopping_ = false;
    std::vector<std::string> services_;
    std::vector<int> connections_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace quorvane::testing
