// The session bus address, settled once before the window exists.
#pragma once

#include <string>
#include <thread>

namespace webshell {

// Started outside a desktop session (no DBUS_SESSION_BUS_ADDRESS), every session-bus
// lookup of the web engine spawns the autolaunch helper again before it may go on, and
// two of them lie on the way to the first page. The address is looked up once, on a
// thread of its own while start-up goes on, and exported, so that the engine's lookups
// and its helper processes reuse that same bus. Nothing changes when the address is
// already set or no bus can be found.
class SessionBusAddress {
public:
    SessionBusAddress();  // starts the lookup when the address is unset
    ~SessionBusAddress();
    SessionBusAddress(const SessionBusAddress&) = delete;
    SessionBusAddress& operator=(const SessionBusAddress&) = delete;

    // Waits for the lookup and exports what it found. Call it before any other thread
    // reads the environment.
    void settle();

private:
    std::thread lookup_;
    std::string address_;
};

}  // namespace webshell
