#include "session_bus.hpp"

#include <gio/gio.h>

namespace webshell {

SessionBusAddress::SessionBusAddress() {
    const char* set = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (set != nullptr && *set != '\0') return;
    lookup_ = std::thread([this] {
        // Without a bus the engine goes on as before; its own lookups report it.
        if (gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            address_ = address;
            g_free(address);
        }
    });
}

SessionBusAddress::~SessionBusAddress() {
    if (lookup_.joinable()) lookup_.join();
}

void SessionBusAddress::settle() {
    if (!lookup_.joinable()) return;
    lookup_.join();
    if (!address_.empty()) g_setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
}

}  // namespace webshell
