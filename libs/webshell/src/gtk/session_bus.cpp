#include "session_bus.hpp"

#include <gio/gio.h>

namespace webshell {

void settle_session_bus_address() {
    const char* set = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (set != nullptr && *set != '\0') return;
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address != nullptr) g_setenv("DBUS_SESSION_BUS_ADDRESS", address, TRUE);
    // Without a bus the engine goes on as before; its own lookups report it.
    g_clear_error(&error);
    g_free(address);
}

}  // namespace webshell
