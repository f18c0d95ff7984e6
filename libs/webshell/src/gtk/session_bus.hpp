// The session bus address, settled once before the window exists.
#pragma once

namespace webshell {

// Started outside a desktop session (no DBUS_SESSION_BUS_ADDRESS), every session-bus
// lookup of the web engine spawns the autolaunch helper again before it may go on, and
// two of them lie on the way to the first page. Looked up here once and exported, the
// later lookups and the engine's helper processes reuse that same bus. Does nothing when
// the address is already set or no bus can be found. Call it before any other thread
// reads the environment.
void settle_session_bus_address();

}  // namespace webshell
