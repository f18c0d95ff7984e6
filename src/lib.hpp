#pragma once

#include <memory>

#include "webshell/dialogs.hpp"

namespace quorvane {

// Starts the application; returns only when start-up fails.
void run();

// Supplied by each executable: the program's GTK dialogs, or a test build's scripted
// ones.
std::unique_ptr<webshell::DialogBackend> dialog_backend();

}  // namespace quorvane
