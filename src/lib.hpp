#pragma once

namespace quorvane {

// Starts the application; returns only when start-up fails.
void run();

}  // namespace quorvane
