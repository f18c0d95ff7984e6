// The download cancel flag, shared by all downloads of the process.
#pragma once

#include <optional>

#include "bridge/records/device.hpp"

namespace quorvane::workers {

// Asks the running download to stop at its next check point.
void request_cancel();

// Drops a request made before the download started.
void clear_cancel_request();

// Takes a pending request: answers the "Cancelled" error and clears the flag, or
// nothing when no cancel was asked for.
std::optional<bridge::EfexError> take_cancel_request();

bridge::EfexError cancelled_error();

}  // namespace quorvane::workers
