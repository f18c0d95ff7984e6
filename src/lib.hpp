#pragma once

#include <memory>

#include "webshell/dialogs.hpp"

namespace webshell {
class Builder;
}

namespace quorvane {

namespace adb {
struct ServerSettings;
}

// Starts the application; returns only when start-up fails.
void run();

// Supplied by each executable: the program's GTK dialogs, or a test build's scripted
// ones.
std::unique_ptr<webshell::DialogBackend> dialog_backend();

// Supplied by each executable, called once before the shell starts: the product does
// nothing; a test build attaches its simulated boards, adds its test-only plug-in and
// points the ADB state at its own server.
void install_test_seams(webshell::Builder& builder, adb::ServerSettings& adb);

}  // namespace quorvane
